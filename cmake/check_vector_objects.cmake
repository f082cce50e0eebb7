# cmake -DNM=nm -DOBJECTS="a.o|b.o|..." -DSOURCES="x_256.cpp|..." -P check_vector_objects.cmake
# Fails when an object compiled from one of SOURCES (a file built with a
# wider instruction set than the baseline) defines any code the rest of the
# library could link to but its scanner entry points (scan...128, 256 or
# 512): an inline function or template of a shared header with external
# linkage, compiled there with the wider instructions, might be the copy
# the linker keeps for the baseline code too.
string(REPLACE "|" ";" objects "${OBJECTS}")
string(REPLACE "|" ";" sources "${SOURCES}")
set(checked 0)
set(offenders "")
foreach(object IN LISTS objects)
  get_filename_component(name "${object}" NAME)
  set(wanted FALSE)
  foreach(source IN LISTS sources)
    if(name MATCHES "^${source}\\.(o|obj)$")
      set(wanted TRUE)
    endif()
  endforeach()
  if(NOT wanted)
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  execute_process(COMMAND "${NM}" -C -g --defined-only "${object}"
                  OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${NM} failed on ${object}")
  endif()
  string(REPLACE "\n" ";" lines "${symbols}")
  foreach(line IN LISTS lines)
    # Code symbols only: T (text), W (weak), i (indirect function).
    if(NOT line MATCHES "^[0-9a-fA-F]* [TWi] (.*)$")
      continue()
    endif()
    set(symbol "${CMAKE_MATCH_1}")
    if(NOT symbol MATCHES "^lexivo::[a-z]+::scan[A-Za-z]*(128|256|512)\\(")
      string(APPEND offenders "\n  ${name}: ${symbol}")
    endif()
  endforeach()
endforeach()
list(LENGTH sources expected)
if(NOT checked EQUAL expected)
  message(FATAL_ERROR "found ${checked} of the ${expected} objects of ${SOURCES} in ${OBJECTS}")
endif()
if(offenders)
  message(FATAL_ERROR "code with external linkage in objects built for a wider instruction set:"
                      "${offenders}")
endif()
message(STATUS "${checked} objects define only their scanner entry points")
