# The example driver of examples/ as its readers build it: cmake --install into a fresh prefix,
# the example configured with find_package(bandjet) against it, built with warnings as errors,
# run, and its stream checked by bandjet inspect, which must find two valid pages.

include(${CMAKE_CURRENT_LIST_DIR}/run_command.cmake)

string(TIMESTAMP started "%s")
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
run(${CMAKE_COMMAND} -S ${EXAMPLE_DIR} -B ${WORK_DIR}/build -G ${GENERATOR}
  -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_FLAGS=-Werror)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)

file(GLOB_RECURSE libraries ${prefix}/*/libbandjet.so.*)
list(GET libraries 0 library)
get_filename_component(libdir ${library} DIRECTORY)
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir} ${WORK_DIR}/build/print_two_pages ${WORK_DIR}/pages.prn)
run(${INSPECT} inspect --mode 2 ${WORK_DIR}/pages.prn)
if(NOT run_output MATCHES "\nvalid: 2 pages, ")
  message(FATAL_ERROR "bandjet inspect did not find two valid pages:\n${run_output}")
endif()
string(TIMESTAMP finished "%s")
math(EXPR seconds "${finished} - ${started}")
message(STATUS "the example driver printed two valid pages (${seconds} s)")
