# The parts of the Windows build that exist so far, included by the top CMakeLists.txt.
add_compile_options(-Wall -Wextra)
if(QP_WERROR)
  add_compile_options(-Werror)
endif()

add_subdirectory(platform)
include(cmake/windows-toolkit.cmake)

include(CTest)
if(BUILD_TESTING)
  add_subdirectory(tests/windows)
endif()
