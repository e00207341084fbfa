# Every program is position-independent (so loaded at a random address) and
# built with the hardening that Debian's dpkg-buildflags asks for: the stack
# protector, the checked forms of the C library's calls (_FORTIFY_SOURCE), and
# relocations made read-only (RELRO) and resolved at the start (BIND_NOW).
# Flags given in CPPFLAGS, CFLAGS, CXXFLAGS and LDFLAGS at the first configure
# come on top (CMakeLists.txt).
# The flags are given as such, not through CMake's POSITION_INDEPENDENT_CODE:
# that puts its -pie after a target's own options, where it would turn a
# static position-independent program (-static-pie) into a dynamic one.
add_compile_options(-fPIE -fstack-protector-strong)
add_link_options(-pie -Wl,-z,relro -Wl,-z,now)
# The checks need optimisation, and the sanitizers check those calls their own
# way; flags that already name a level keep it.
if(NOT QUERNO_SANITIZE AND NOT "${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS}" MATCHES "_FORTIFY_SOURCE")
  add_compile_definitions(
    $<$<OR:$<CONFIG:Release>,$<CONFIG:RelWithDebInfo>,$<CONFIG:MinSizeRel>>:_FORTIFY_SOURCE=2>)
endif()

# The paths of the source and build directories reach neither the debug
# information nor __FILE__: a build from another place makes the same bytes.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
