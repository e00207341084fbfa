# What `cmake --install` puts under the prefix (DESTDIR is respected):
#   bin/querno
#   libexec/querno/cmdshell, libexec/querno/pkzip   (the helpers)
#   share/man/man1/querno.1.gz, cmdshell.1.gz, pkzip.1.gz
#   share/doc/querno/README.md, copyright (the license), changelog.gz
#   share/lintian/overrides/querno   (why cmdshell and pkzip are static)
# The installed querno finds its helpers by the path from bin/ to
# libexec/querno/ (services/CMakeLists.txt), so the tree can be moved whole.

# Directories the install makes are 0755, also under a umask that would let
# the group write to them (002); a narrower umask still narrows them.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS querno RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS cmdshell pkzip RUNTIME DESTINATION ${QUERNO_INSTALL_HELPERDIR})
install(FILES ${QUERNO_MANUAL_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md ${QUERNO_COPYRIGHT_FILE} ${QUERNO_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES cmake/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        RENAME querno)
