# The parts of the Windows build that exist so far, included by the top CMakeLists.txt.
add_subdirectory(platform)
add_subdirectory(net)

include(CTest)
if(BUILD_TESTING)
  add_subdirectory(tests/windows)
endif()
