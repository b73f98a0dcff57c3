# Include roots: every library reaches headers only through a folder of links
# of its own, holding its own sources and nothing else, and through the roots
# of the libraries it links. So a header of a layer above, or of one not
# linked, is not found, and an include that points up fails to build.
#
# engrave_include_root(TARGET SCOPE PATH...): an include root of TARGET's own
# that holds only the named files and folders of the source tree, as links.
# A folder is linked whole, so files added inside it are reached as well.
# ENGRAVE_TREE is the source tree the paths are in (the native build sets it).
if(NOT DEFINED ENGRAVE_TREE)
  set(ENGRAVE_TREE ${PROJECT_SOURCE_DIR})
endif()
function(engrave_include_root target scope)
  set(root ${CMAKE_BINARY_DIR}/include-roots/${target})
  foreach(path ${ARGN})
    get_filename_component(parent ${root}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    if(NOT IS_SYMLINK ${root}/${path})
      file(CREATE_LINK ${ENGRAVE_TREE}/${path} ${root}/${path} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} ${scope} ${root})
  # What the root holds, for the check of the layers (tests/layers).
  set_property(TARGET ${target} APPEND PROPERTY ENGRAVE_ROOT_PATHS ${ARGN})
endfunction()
