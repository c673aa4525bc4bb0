# Makes the man page from the help of every command (--help-all), and from
# --version when the tool answers it.
#   cmake -DHELP2MAN=... -DTOOL=... -DOUTPUT=... -DVERSION=... -P dirir_man.cmake
execute_process(COMMAND ${TOOL} --version RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(NOT rc EQUAL 0)
  set(version_string --version-string=${VERSION})
endif()
execute_process(COMMAND ${HELP2MAN} --no-info --section=1 --help-option=--help-all ${version_string}
                        "--name=drive terminal lines, radio links, XMODEM and data files with DIRir32"
                        --output=${OUTPUT} ${TOOL}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man could not make ${OUTPUT} from ${TOOL} --help")
endif()
