# The window toolkit over Win32 and the program built on it, included by cmake/windows.cmake.
enable_language(RC)
add_library(qp_toolkit STATIC
  platform/toolkit/captions.cpp
  platform/toolkit/raise.cpp
  platform/toolkit/win32/controls.cpp
  platform/toolkit/win32/form.cpp
  platform/toolkit/win32/list.cpp
)
target_link_libraries(qp_toolkit PUBLIC qp_win32 qp_msgbox qp_text
                      PRIVATE qp_options user32 gdi32 uuid)
# The backend's header includes <windows.h>: without its min and max macros.
target_compile_definitions(qp_toolkit PUBLIC NOMINMAX)

# The icon, the banner and the version record; an object of every program that shows them
# (a resource in a static library would never be linked).
configure_file(resources/quintarel-ping.rc.in ${PROJECT_BINARY_DIR}/resources/quintarel-ping.rc @ONLY)
set(QP_WINDOWS_RESOURCES ${PROJECT_BINARY_DIR}/resources/quintarel-ping.rc)
set_source_files_properties(${QP_WINDOWS_RESOURCES} PROPERTIES OBJECT_DEPENDS
  "${PROJECT_SOURCE_DIR}/resources/icon.ico;${PROJECT_SOURCE_DIR}/resources/banner.jpg")

# The window code and the network modules over this toolkit.
set(QP_HOME_PAGE "https://quintarel.example/" CACHE STRING "The home page the banner opens")
configure_file(ui/homepage.h.in ${PROJECT_BINARY_DIR}/ui/homepage.h @ONLY)
add_library(qp_commandline STATIC ui/CommandLine.cpp)
target_include_directories(qp_commandline PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_definitions(qp_commandline PUBLIC QP_VERSION="${PROJECT_VERSION}")
target_link_libraries(qp_commandline PRIVATE qp_options)
add_library(qp_ui STATIC ui/frmPing.cpp ui/Module1.cpp ui/TimeList.cpp ui/Startup.cpp)
target_include_directories(qp_ui PUBLIC ${PROJECT_BINARY_DIR})
target_link_libraries(qp_ui PUBLIC qp_net qp_toolkit PRIVATE qp_options)

# quintarel-ping.exe: a program of the Windows subsystem (no console), linked statically like
# every program here.
add_executable(quintarel-ping WIN32 ui/main.cpp ${QP_WINDOWS_RESOURCES})
target_link_libraries(quintarel-ping PRIVATE qp_options qp_ui qp_commandline)

# The zip (cpack -G ZIP from the build folder): the program and the README, at its top.
install(TARGETS quintarel-ping RUNTIME DESTINATION .)
install(FILES README.md LICENSE DESTINATION .)
set(CPACK_PACKAGE_NAME quintarel-ping)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SYSTEM_NAME win32)
set(CPACK_GENERATOR ZIP)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
include(CPack)
