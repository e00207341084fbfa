# `cpack -G DEB` in the build directory makes the Debian package of the
# install tree (cmake/install.cmake) under /usr, with the project's version
# and the dependencies that dpkg-shlibdeps finds for the programs.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME querno)
set(CPACK_PACKAGE_VERSION ${QUERNO_VERSION})
set(CPACK_PACKAGE_VENDOR "The QUERNO developers")
set(CPACK_PACKAGE_CONTACT "${QUERNO_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "querno writes the text of one comment file into the archive comment of\n"
  "every ZIP archive in the current directory, and with /S in every\n"
  "directory below it, showing its work on a coloured text screen. Its\n"
  "archiver changes nothing in an archive but the comment at its end.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
