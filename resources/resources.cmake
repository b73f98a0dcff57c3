# The binary resources of Engrave.dll, made on the build machine by resgen
# (resgen.cpp, built with the native C++ compiler) from the text art in art/.
# Defines ENGRAVE_RC, the resource script, and ENGRAVE_RESOURCE_FILES, what it includes.
find_program(ENGRAVE_HOST_CXX NAMES g++ c++ REQUIRED
             DOC "native C++ compiler for the resource generator")

set(_res_src ${PROJECT_SOURCE_DIR}/resources)
set(_res_out ${CMAKE_BINARY_DIR}/resources)
file(MAKE_DIRECTORY ${_res_out})
set(_resgen ${_res_out}/resgen)

add_custom_command(OUTPUT ${_resgen}
  COMMAND ${ENGRAVE_HOST_CXX} -std=c++17 -O1 -I${PROJECT_SOURCE_DIR}
          -o ${_resgen} ${_res_src}/resgen.cpp
  DEPENDS ${_res_src}/resgen.cpp ${_res_src}/resource.h
  COMMENT "Building the resource generator")

add_custom_command(OUTPUT ${_res_out}/panel.dlg
  COMMAND ${_resgen} dialog ${_res_out}/panel.dlg
  DEPENDS ${_resgen}
  COMMENT "Writing the panel's dialog template")
set(ENGRAVE_RESOURCE_FILES ${_res_out}/panel.dlg)

add_custom_command(OUTPUT ${_res_out}/helpcursor.cur
  COMMAND ${_resgen} cursor ${_res_src}/art/helpcursor.txt ${_res_out}/helpcursor.cur
  DEPENDS ${_resgen} ${_res_src}/art/helpcursor.txt)
list(APPEND ENGRAVE_RESOURCE_FILES ${_res_out}/helpcursor.cur)

foreach(id RANGE 209 217)
  add_custom_command(OUTPUT ${_res_out}/face${id}.bmp
    COMMAND ${_resgen} bitmap ${_res_src}/art/face${id}.txt ${_res_out}/face${id}.bmp
    DEPENDS ${_resgen} ${_res_src}/art/face${id}.txt)
  list(APPEND ENGRAVE_RESOURCE_FILES ${_res_out}/face${id}.bmp)
endforeach()

set(ENGRAVE_RC ${_res_src}/engrave.rc)
# windres looks for the included files along its include path.
set_property(SOURCE ${ENGRAVE_RC} APPEND PROPERTY INCLUDE_DIRECTORIES ${PROJECT_SOURCE_DIR} ${_res_out})
set_property(SOURCE ${ENGRAVE_RC} APPEND PROPERTY OBJECT_DEPENDS ${ENGRAVE_RESOURCE_FILES})
set_property(SOURCE ${ENGRAVE_RC} APPEND PROPERTY OBJECT_DEPENDS ${_res_src}/resource.h ${_res_src}/version.h)
