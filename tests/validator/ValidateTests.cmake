# Writes OUTPUT, for CTest to include: a test per plug-in and per group of
# fxrun validate that runs at level 1, as fxrun --list-groups names them.
# SETTINGS sets FXRUN, REPORTS, ENVIRONMENT, STRICT, PLUGINS and, per
# plug-in, PLUGIN_<name> (its file) and PENDING_<name> (the groups it does
# not pass yet).
cmake_minimum_required(VERSION 3.20)
include(${SETTINGS})
execute_process(COMMAND ${FXRUN} validate --list-groups
                OUTPUT_VARIABLE listing ERROR_VARIABLE error RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "fxrun validate --list-groups failed (${result}): ${error}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(groups)
set(level1)
foreach(line IN LISTS lines)
  if(line MATCHES "^([^\t]+)\t([0-9]+)\t")
    list(APPEND groups ${CMAKE_MATCH_1})
    if(CMAKE_MATCH_2 EQUAL 1)
      list(APPEND level1 ${CMAKE_MATCH_1})
    endif()
  endif()
endforeach()
if(NOT level1)
  message(FATAL_ERROR "fxrun validate --list-groups listed no group that runs at level 1:\n${listing}")
endif()

file(MAKE_DIRECTORY ${REPORTS})
set(tests "")
foreach(plugin IN LISTS PLUGINS)
  foreach(pending IN LISTS PENDING_${plugin})
    if(NOT pending IN_LIST groups)
      message(FATAL_ERROR "FX_VALIDATE_PENDING_${plugin} names '${pending}', which is no group of fxrun validate")
    endif()
  endforeach()
  foreach(group IN LISTS level1)
    set(test validate.${plugin}.${group})
    string(APPEND tests
      "add_test([=[${test}]=] [=[${FXRUN}]=] validate [=[${PLUGIN_${plugin}}]=] --level 1 --only ${group} "
      "--report [=[${REPORTS}/${plugin}.${group}.json]=])\n"
      "set_tests_properties([=[${test}]=] PROPERTIES LABELS validate ENVIRONMENT [=[${ENVIRONMENT}]=])\n")
    if(NOT STRICT AND group IN_LIST PENDING_${plugin})
      string(APPEND tests "set_tests_properties([=[${test}]=] PROPERTIES WILL_FAIL TRUE)\n")
    endif()
  endforeach()
endforeach()
file(WRITE ${OUTPUT} "${tests}")
