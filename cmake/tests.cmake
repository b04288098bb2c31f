# qp_add_test(NAME [SOURCES file...] [LIBS lib...] [QTEST | OWN_MAIN] [COMMAND arg...]
#             [TIMEOUT seconds] [DESKTOP] [OWN_DISPLAY] [OPENER log] [PROPERTIES prop value...])
# Registers one test of either build and gives it the environment it runs in:
# - SOURCES builds the program NAME, a GoogleTest suite with GoogleTest's main unless QTEST
#   (a QtTest suite over the Linux fakes) or OWN_MAIN (GoogleTest with a main of its own);
# - COMMAND runs that instead of the program (a script that starts it, or another check);
# - on Windows every test runs under Wine in the build's own prefix, which scripts/windows.sh
#   boots before CTest starts, with the variables of scripts/wine.env;
# - on Linux every test runs on Qt's offscreen platform unless OWN_DISPLAY (it starts an X
#   server of its own), and under QP_SANITIZE with the sanitizers' options;
# - DESKTOP: it shows windows that must come to the front of the one display, never two such
#   tests at the same time;
# - OPENER: a stand-in of the desktop's web opener, first on its PATH, writes down in LOG how
#   it was started;
# - TIMEOUT: 60 seconds unless given.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/googletest.cmake)
if(WIN32)
  # NAME=VALUE lines, in the one file that the Wine scripts read too.
  file(STRINGS ${PROJECT_SOURCE_DIR}/scripts/wine.env QP_WINE_ENVIRONMENT REGEX "^[A-Z_]+=")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${PROJECT_SOURCE_DIR}/scripts/wine.env)
else()
  include(${CMAKE_CURRENT_LIST_DIR}/sanitizers.cmake)
endif()

# Wine hands a web address to the desktop's opener on the Linux PATH: a stand-in of ours, first
# on it, writes down how it was started.
set(QP_OPENER_DIR ${PROJECT_BINARY_DIR}/tests/opener)
file(MAKE_DIRECTORY ${QP_OPENER_DIR})
file(WRITE ${QP_OPENER_DIR}/xdg-open
     "#!/bin/sh\n"
     "# The test's own opener: the number of arguments, then each on a line of its own.\n"
     "printf '%s\\n' \"$#\" \"$@\" > \"$QP_OPENER_LOG.part\" && mv \"$QP_OPENER_LOG.part\" \"$QP_OPENER_LOG\"\n")
file(CHMOD ${QP_OPENER_DIR}/xdg-open PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
     GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

function(qp_add_test name)
  cmake_parse_arguments(T "QTEST;OWN_MAIN;DESKTOP;OWN_DISPLAY" "TIMEOUT;OPENER"
                        "SOURCES;LIBS;COMMAND;PROPERTIES" ${ARGN})
  if(T_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "qp_add_test(${name}): unknown arguments ${T_UNPARSED_ARGUMENTS}")
  endif()
  if(T_SOURCES)
    add_executable(${name} ${T_SOURCES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    if(T_QTEST)
      set(framework qp_fakes Qt6::Test)
    elseif(T_OWN_MAIN)
      set(framework GTest::gtest)
    else()
      set(framework GTest::gtest_main)
    endif()
    target_link_libraries(${name} PRIVATE qp_options ${framework} ${T_LIBS})
  endif()
  if(NOT T_COMMAND)
    set(T_COMMAND ${name})
  endif()
  add_test(NAME ${name} COMMAND ${T_COMMAND})

  if(WIN32)
    set(env "WINEPREFIX=${PROJECT_BINARY_DIR}/wineprefix" ${QP_WINE_ENVIRONMENT})
  else()
    set(env "")
    if(NOT T_OWN_DISPLAY)
      list(APPEND env "QT_QPA_PLATFORM=offscreen")
    endif()
    if(QP_SANITIZE)
      list(APPEND env ${QP_SANITIZER_ENVIRONMENT})
    endif()
  endif()
  if(T_OPENER)
    list(APPEND env "QP_OPENER_LOG=${T_OPENER}")
    set_property(TEST ${name} PROPERTY ENVIRONMENT_MODIFICATION
                 "PATH=path_list_prepend:${QP_OPENER_DIR}")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}")
  if(T_DESKTOP)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK desktop)
  endif()
  if(T_PROPERTIES)
    set_tests_properties(${name} PROPERTIES ${T_PROPERTIES})
  endif()
endfunction()
