# cmake --install into a fresh prefix, then a C consumer built with find_package(bandjet) and
# another one built from pkg-config's flags; both run a one-line job.

function(run)
  execute_process(COMMAND ${ARGV} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    string(REPLACE ";" " " command "${ARGV}")
    message(FATAL_ERROR "failed (${result}): ${command}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# What the tree must hold.
file(GLOB_RECURSE libraries ${prefix}/*/libbandjet.so*)
file(GLOB_RECURSE configs ${prefix}/*/bandjetConfig.cmake)
file(GLOB_RECURSE pcfiles ${prefix}/*/bandjet.pc)
if(NOT EXISTS ${prefix}/include/bandjet/output.h)
  message(FATAL_ERROR "the header is not installed")
endif()
if(NOT libraries OR NOT configs OR NOT pcfiles)
  message(FATAL_ERROR "missing from the install tree: library '${libraries}', package '${configs}', pkg-config '${pcfiles}'")
endif()
list(GET pcfiles 0 pcfile)
get_filename_component(pcdir ${pcfile} DIRECTORY)
get_filename_component(libdir ${pcdir} DIRECTORY)

# Through the CMake package.
run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/consumer -G ${GENERATOR}
  -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_PREFIX_PATH=${prefix} -DBANDJET_VERSION=${VERSION})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
run(${WORK_DIR}/consumer/consumer)

# Through pkg-config, with nothing but the installed tree on its path.
set(ENV{PKG_CONFIG_PATH} ${pcdir})
set(ENV{PKG_CONFIG_LIBDIR} ${pcdir})
run(${PKG_CONFIG} --modversion bandjet)
string(STRIP "${run_output}" modversion)
if(NOT modversion STREQUAL VERSION)
  message(FATAL_ERROR "pkg-config reports version ${modversion}, the project is ${VERSION}")
endif()
run(${PKG_CONFIG} --cflags --libs bandjet)
string(STRIP "${run_output}" flags)
if(NOT flags MATCHES "-I${prefix}/include" OR NOT flags MATCHES "-L${libdir}")
  message(FATAL_ERROR "pkg-config flags do not point into the installed tree ${prefix}: ${flags}")
endif()
separate_arguments(flag_list UNIX_COMMAND "${flags}")
run(${C_COMPILER} -std=c99 -Wall -Wextra -Werror ${CONSUMER_DIR}/consumer.c ${flag_list} -o ${WORK_DIR}/consumer_pc)
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir} ${WORK_DIR}/consumer_pc)
message(STATUS "installed tree works through find_package and pkg-config")
