# qp_platform_sources(VAR [EXCLUDE file...] [TOOLKIT] pattern...): the files of one library,
# found by their names, so that a file added or renamed needs no edit here. Of the files the
# patterns (relative to the calling folder) find, those of the other platform (*_linux.cpp or
# *_windows.cpp) and of the other toolkit (qt/ or winapi/ under platform/toolkit) are left out,
# and so are the files EXCLUDE names: those that belong to another target.
include_guard(GLOBAL)
if(QP_PLATFORM STREQUAL linux)
  set(QP_OTHER_PLATFORM windows)
  set(QP_OTHER_TOOLKIT winapi)
else()
  set(QP_OTHER_PLATFORM linux)
  set(QP_OTHER_TOOLKIT qt)
endif()

function(qp_platform_sources var)
  cmake_parse_arguments(S "" "" "EXCLUDE" ${ARGN})
  file(GLOB found CONFIGURE_DEPENDS ${S_UNPARSED_ARGUMENTS})
  list(FILTER found EXCLUDE REGEX "_${QP_OTHER_PLATFORM}\\.cpp$")
  list(FILTER found EXCLUDE REGEX "/platform/toolkit/${QP_OTHER_TOOLKIT}/")
  foreach(file IN LISTS S_EXCLUDE)
    list(REMOVE_ITEM found ${CMAKE_CURRENT_SOURCE_DIR}/${file})
  endforeach()
  list(SORT found)
  set(${var} ${found} PARENT_SCOPE)
endfunction()
