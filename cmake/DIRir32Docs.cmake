# SPDX-FileCopyrightText: the DIRir32 contributors
# SPDX-License-Identifier: MIT
# The reference, written once in include/DIRir32.h: a section-3 man page per
# export (build/<dir>/man/man3/<export>.3.gz, made by dirir_man3.py whenever
# the header changes, installed with the header), and the HTML reference
# (`./dev docs`, Doxygen; target dirir_html when doxygen is found).
find_package(Python3 COMPONENTS Interpreter)
if(NOT Python3_Interpreter_FOUND)
  message(STATUS "python3 not found: no section-3 man pages")
  return()
endif()

set(DIRIR_MAN3_DIR ${PROJECT_BINARY_DIR}/man/man3)
set(DIRIR_MAN3_STAMP ${PROJECT_BINARY_DIR}/man/man3.stamp)
set(DIRIR_MAN3_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/dirir_man3.py)
add_custom_command(OUTPUT ${DIRIR_MAN3_STAMP}
  COMMAND Python3::Interpreter ${DIRIR_MAN3_SCRIPT} ${PROJECT_SOURCE_DIR}/include/DIRir32.h
          ${PROJECT_SOURCE_DIR}/exports/DIRir32.def ${DIRIR_MAN3_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${DIRIR_MAN3_STAMP}
  DEPENDS ${DIRIR_MAN3_SCRIPT} ${PROJECT_SOURCE_DIR}/include/DIRir32.h
          ${PROJECT_SOURCE_DIR}/exports/DIRir32.def
  COMMENT "section-3 man pages from DIRir32.h")
add_custom_target(dirir_man3 ALL DEPENDS ${DIRIR_MAN3_STAMP})
if(DIRIR_INSTALL)
  install(DIRECTORY ${DIRIR_MAN3_DIR}/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man3
    COMPONENT development FILES_MATCHING PATTERN "*.3.gz")
endif()

find_program(DIRIR_DOXYGEN doxygen)
if(DIRIR_DOXYGEN)
  add_custom_target(dirir_html
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/reference
    COMMAND ${CMAKE_COMMAND} -E env DIRIR_SOURCE=${PROJECT_SOURCE_DIR}
            DIRIR_REFERENCE=${PROJECT_BINARY_DIR}/reference ${DIRIR_DOXYGEN} ${PROJECT_SOURCE_DIR}/doc/Doxyfile
    COMMENT "HTML reference in ${PROJECT_BINARY_DIR}/reference/html"
    VERBATIM)
endif()
