# The 32-bit Windows build: cmake --toolchain cmake/toolchain-i686-w64-mingw32.cmake
# The -posix compilers, because the -win32 ones have no std::mutex or std::thread. Linked
# statically, so the programs import only system DLLs; they run under Wine here.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(QP_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${QP_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QP_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QP_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QP_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# CTest and add_custom_command run the programs through Wine.
find_program(QP_WINE wine)
if(QP_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QP_WINE})
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR wine)
endif()
