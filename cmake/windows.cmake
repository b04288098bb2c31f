# The parts of the Windows build that exist so far, included by the top CMakeLists.txt.
add_subdirectory(platform)
add_subdirectory(net)
include(cmake/windows-toolkit.cmake)
if(QP_BENCH)
  add_subdirectory(bench/win)
endif()

# Every test runs in the build's own prefix; scripts/windows.sh boots it before CTest starts.
set(QP_WINE_ENVIRONMENT
    "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix" "WINEDEBUG=-all" "WINEARCH=win32" "LANG=C.UTF-8")

include(CTest)
if(BUILD_TESTING)
  add_subdirectory(tests/shared)
  add_subdirectory(tests/windows)
endif()
