# SPDX-FileCopyrightText: the DIRir32 contributors
# SPDX-License-Identifier: MIT
# Writes the man page dirir.1 that the tool prints from its own command tree.
#   cmake -DTOOL=... -DOUTPUT=... -P dirir_man.cmake
execute_process(COMMAND ${TOOL} --man-page OUTPUT_FILE ${OUTPUT}.new RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE ${OUTPUT}.new)
  message(FATAL_ERROR "${TOOL} --man-page failed (${rc})")
endif()
file(RENAME ${OUTPUT}.new ${OUTPUT})
