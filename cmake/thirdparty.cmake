# The image libraries the image layer links, built from Debian's source
# packages by scripts/thirdparty.sh when this tree has none of
# cmake/thirdparty.versions' versions, and offered as thirdparty::png, ::jpeg,
# ::tiff, ::gif, ::z. ENGRAVE_THIRDPARTY_TARGET names the build: i686 (the
# Windows build's), native or native-fuzz (the native build's, native/).
if(NOT DEFINED ENGRAVE_THIRDPARTY_TARGET)
  set(ENGRAVE_THIRDPARTY_TARGET i686)
endif()
get_filename_component(engrave_thirdparty_root ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(ENGRAVE_THIRDPARTY_DIR ${CMAKE_BINARY_DIR}/thirdparty CACHE PATH
    "Where the image libraries are fetched and built")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${engrave_thirdparty_root}/cmake/thirdparty.versions
             ${engrave_thirdparty_root}/scripts/thirdparty.sh)
execute_process(COMMAND bash ${engrave_thirdparty_root}/scripts/thirdparty.sh
                        ${ENGRAVE_THIRDPARTY_DIR} ${ENGRAVE_THIRDPARTY_TARGET}
                RESULT_VARIABLE thirdparty_status)
if(NOT thirdparty_status EQUAL 0)
  message(FATAL_ERROR "The image libraries could not be built (scripts/thirdparty.sh)")
endif()

set(ENGRAVE_THIRDPARTY_PREFIX ${ENGRAVE_THIRDPARTY_DIR}/${ENGRAVE_THIRDPARTY_TARGET})
function(engrave_thirdparty name file)
  add_library(thirdparty::${name} STATIC IMPORTED GLOBAL)
  set_target_properties(thirdparty::${name} PROPERTIES
    IMPORTED_LOCATION ${file}
    INTERFACE_INCLUDE_DIRECTORIES ${ENGRAVE_THIRDPARTY_PREFIX}/include
    INTERFACE_LINK_LIBRARIES "${ARGN}")
endfunction()
# zlib is Debian's build: the mingw one (static, since libz.dll.a sits beside
# it), or zlib1g-dev's.
if(ENGRAVE_THIRDPARTY_TARGET STREQUAL i686)
  engrave_thirdparty(z ${CMAKE_FIND_ROOT_PATH}/lib/libz.a)
  set(engrave_libm "")
else()
  engrave_thirdparty(z /usr/lib/x86_64-linux-gnu/libz.a)
  set(engrave_libm m)
endif()
engrave_thirdparty(jpeg ${ENGRAVE_THIRDPARTY_PREFIX}/lib/libjpeg.a)
engrave_thirdparty(png ${ENGRAVE_THIRDPARTY_PREFIX}/lib/libpng16.a thirdparty::z ${engrave_libm})
engrave_thirdparty(tiff ${ENGRAVE_THIRDPARTY_PREFIX}/lib/libtiff.a thirdparty::jpeg thirdparty::z
                   ${engrave_libm})
engrave_thirdparty(gif ${ENGRAVE_THIRDPARTY_PREFIX}/lib/libgif.a)
