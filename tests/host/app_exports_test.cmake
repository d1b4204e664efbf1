# libApp.so exports its two entry points and nothing else (no code of core, ui or Qt that another
# library could bind to or that could be interposed).
#   cmake -DLIBRARY=<libApp.so> -P app_exports_test.cmake
execute_process(COMMAND nm -D --defined-only --demangle ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(exported "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-fA-F]+ [A-Za-z] " "" name "${line}")
  # Markers the linker defines in every library.
  if(NOT name MATCHES "^(__bss_start|_edata|_end)$")
    list(APPEND exported "${name}")
  endif()
endforeach()
list(SORT exported)
set(expected "orva::appMain(QWidget*)" "orva::registerPlatformServices()")
if(NOT exported STREQUAL expected)
  string(REPLACE ";" "\n  " shown "${exported}")
  message(FATAL_ERROR "libApp.so exports:\n  ${shown}\nexpected only:\n  orva::appMain(QWidget*)\n  orva::registerPlatformServices()")
endif()
