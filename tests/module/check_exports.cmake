# The shared object exports the fourteen calls, unmangled, and nothing else, and carries a
# versioned SONAME. Run with -DNM=... -DREADELF=... -DLIBRARY=... -DMAJOR=...
set(expected
  OutputClose OutputComplete OutputCompleteThree OutputFlush OutputFlushThree OutputFormFeed
  OutputFormFeedThree OutputInit OutputInitPart OutputInitTwo OutputOpen OutputProduce
  OutputProduceThree OutputProduceTwo)

execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(found)
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) (.+)$")
    set(kind ${CMAKE_MATCH_1})
    set(name ${CMAKE_MATCH_2})
    string(REGEX REPLACE "@.*" "" name "${name}")
    if(NOT kind STREQUAL "T")
      message(SEND_ERROR "exported symbol ${name} is of kind ${kind}, not code")
    endif()
    list(APPEND found ${name})
  endif()
endforeach()
list(SORT found)
if(NOT found STREQUAL expected)
  string(REPLACE ";" " " found_text "${found}")
  message(FATAL_ERROR "exported: ${found_text}\nexpected exactly the fourteen calls")
endif()

execute_process(COMMAND ${READELF} -d ${LIBRARY} OUTPUT_VARIABLE dynamic RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${LIBRARY}")
endif()
if(NOT dynamic MATCHES "\\(SONAME\\)[^\n]*\\[libbandjet\\.so\\.${MAJOR}\\]")
  message(FATAL_ERROR "SONAME is not libbandjet.so.${MAJOR}:\n${dynamic}")
endif()
message(STATUS "fourteen calls exported, SONAME libbandjet.so.${MAJOR}")
