# Read by cpack once per generator: the installer and the archive names.
if(CPACK_GENERATOR STREQUAL "NSIS")
  set(CPACK_PACKAGE_FILE_NAME "engrave-${CPACK_PACKAGE_VERSION}-setup")
else()
  set(CPACK_PACKAGE_FILE_NAME "engrave-${CPACK_PACKAGE_VERSION}-win32")
endif()
