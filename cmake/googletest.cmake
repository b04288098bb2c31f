# GoogleTest from Debian's sources in /usr/src/googletest, built with this build's compiler, for
# the suites that run on both builds and those only the Windows build has.
include_guard(GLOBAL)
set(QP_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's sources, built with this compiler")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${QP_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
