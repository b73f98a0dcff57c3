# The release of the project's version: engrave-<version>-setup.exe (NSIS) and
# engrave-<version>-win32.zip. Both hold the files of the install rules below,
# one flat folder: the plug-in, our frame library beside it (registering and
# trying the effect without the host need it), the reference host with its
# launcher and the sample photograph, the installing notes and the licence.
install(PROGRAMS $<TARGET_FILE:Engrave> $<TARGET_FILE:TQVFRM40> $<TARGET_FILE:fxhost>
                 ${PROJECT_SOURCE_DIR}/packaging/engrave ${PROJECT_SOURCE_DIR}/packaging/install-linux.sh
        DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/run-host.sh DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/samples/coffee.png ${PROJECT_SOURCE_DIR}/samples/LICENCE.md
        DESTINATION samples)
# INSTALL.txt is read on Windows: CRLF line ends.
configure_file(${PROJECT_SOURCE_DIR}/packaging/INSTALL.txt ${CMAKE_BINARY_DIR}/packaging/INSTALL.txt
               @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_BINARY_DIR}/packaging/INSTALL.txt ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION .)
# The licences of the image libraries fxhost.exe links, with their versions.
install(DIRECTORY ${ENGRAVE_THIRDPARTY_PREFIX}/share/licenses/ DESTINATION licenses)
install(FILES ${ENGRAVE_THIRDPARTY_PREFIX}/share/versions.txt DESTINATION licenses)
# The manual page (man ./engrave.1 on Linux; engrave.txt to read anywhere) and
# the bash completion (source engrave.bash); install-linux.sh puts both, and
# the launcher, where a Linux user's man and bash find them.
install(FILES ${CMAKE_BINARY_DIR}/share/engrave.1 ${CMAKE_BINARY_DIR}/share/engrave.txt
              ${CMAKE_BINARY_DIR}/share/engrave.bash
        DESTINATION .)

set(CPACK_GENERATOR NSIS ZIP)
set(CPACK_PACKAGE_NAME Engrave)
set(CPACK_PACKAGE_VENDOR "The Engrave project")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Engraving effect for 32-bit Windows paint hosts")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# One entry under Apps and features, whatever the version, and one folder.
set(CPACK_PACKAGE_INSTALL_DIRECTORY Engrave)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Engrave)
set(CPACK_NSIS_PACKAGE_NAME Engrave)
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES")
# Our own installer script (packaging/NSIS.template.in) and the file names
# of each generator (packaging/cpack_names.cmake).
set(CPACK_MODULE_PATH ${PROJECT_SOURCE_DIR}/packaging)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/cpack_names.cmake)
include(CPack)
