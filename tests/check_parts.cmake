# Fails when the test functions of BINARY are not exactly those its parts name (PARTS: the parts'
# entries, each comma-separated), so that a function added later cannot be left out of every part.
#   cmake -DBINARY=<test> -DPARTS=<entries> -P check_parts.cmake
cmake_policy(SET CMP0007 NEW)
execute_process(COMMAND ${BINARY} -functions OUTPUT_VARIABLE listed RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${BINARY} -functions ended with ${status}")
endif()
string(REPLACE "()" "" listed "${listed}")
string(REPLACE "\n" ";" listed "${listed}")
list(REMOVE_ITEM listed "")
string(REPLACE "," ";" parts "${PARTS}")
list(SORT listed)
list(SORT parts)
if(NOT listed STREQUAL parts)
  message(FATAL_ERROR "the test functions of ${BINARY}:\n  ${listed}\nare not those its parts name:\n  ${parts}")
endif()
