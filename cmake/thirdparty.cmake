# The image libraries fxhost.exe links, built from Debian's source packages by
# scripts/thirdparty.sh when this tree has none of cmake/thirdparty.versions'
# versions, and offered as thirdparty::png, ::jpeg, ::tiff, ::gif, ::exif, ::z.
set(ENGRAVE_THIRDPARTY_DIR ${CMAKE_BINARY_DIR}/thirdparty CACHE PATH
    "Where the image libraries are fetched and built")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/cmake/thirdparty.versions ${PROJECT_SOURCE_DIR}/scripts/thirdparty.sh)
execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/thirdparty.sh ${ENGRAVE_THIRDPARTY_DIR}
                RESULT_VARIABLE thirdparty_status)
if(NOT thirdparty_status EQUAL 0)
  message(FATAL_ERROR "The image libraries could not be built (scripts/thirdparty.sh)")
endif()

set(ENGRAVE_THIRDPARTY_PREFIX ${ENGRAVE_THIRDPARTY_DIR}/i686)
function(engrave_thirdparty name file)
  add_library(thirdparty::${name} STATIC IMPORTED GLOBAL)
  set_target_properties(thirdparty::${name} PROPERTIES
    IMPORTED_LOCATION ${file}
    INTERFACE_INCLUDE_DIRECTORIES ${ENGRAVE_THIRDPARTY_PREFIX}/include
    INTERFACE_LINK_LIBRARIES "${ARGN}")
endfunction()
# zlib is Debian's mingw build; the static one, since libz.dll.a sits beside it.
engrave_thirdparty(z ${CMAKE_FIND_ROOT_PATH}/lib/libz.a)
engrave_thirdparty(jpeg ${ENGRAVE_THIRDPARTY_PREFIX}/lib/libjpeg.a)
engrave_thirdparty(png ${ENGRAVE_THIRDPARTY_PREFIX}/lib/libpng16.a thirdparty::z)
engrave_thirdparty(tiff ${ENGRAVE_THIRDPARTY_PREFIX}/lib/libtiff.a thirdparty::jpeg thirdparty::z)
engrave_thirdparty(gif ${ENGRAVE_THIRDPARTY_PREFIX}/lib/libgif.a)
engrave_thirdparty(exif ${ENGRAVE_THIRDPARTY_PREFIX}/lib/libexif.a)
