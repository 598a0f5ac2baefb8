# cmake --install into a fresh prefix, then a C consumer built with find_package(bandjet) and
# another one built from pkg-config's flags; both run a one-line job.

include(${CMAKE_CURRENT_LIST_DIR}/run_command.cmake)

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
set(prefix_output "${run_output}")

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
# The CUPS filter (read and execute for all, nothing more) and the PPD, under the prefix, also
# when the install is staged in DESTDIR.
if(CUPS_FILTER)
  run(${CMAKE_COMMAND} -E env DESTDIR=${WORK_DIR}/staged ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr)
  # The install says where the filter and the PPD went and whether CUPS finds them: not under a
  # private prefix, and (where CUPS's server-bin folder is /usr/lib/cups) in /usr.
  set(staged_output "${run_output}")
  foreach(wanted "CUPS filter: ${prefix}/lib/cups/filter/rastertobandjet\n"
                 "PPD: ${prefix}/share/ppd/bandjet/bandjet.ppd\n" "CUPS does not find the filter: "
                 "CUPS does not list the PPD: ")
    string(FIND "${prefix_output}" "${wanted}" at)
    if(at LESS 0)
      message(FATAL_ERROR "the install into ${prefix} does not say '${wanted}':\n${prefix_output}")
    endif()
  endforeach()
  execute_process(COMMAND cups-config --serverbin OUTPUT_VARIABLE serverbin OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET)
  if(serverbin STREQUAL "/usr/lib/cups")
    foreach(wanted "CUPS filter: /usr/lib/cups/filter/rastertobandjet (staged under DESTDIR"
                   "CUPS finds the filter: " "CUPS lists the PPD ")
      string(FIND "${staged_output}" "${wanted}" at)
      if(at LESS 0)
        message(FATAL_ERROR "the install staged for /usr does not say '${wanted}':\n${staged_output}")
      endif()
    endforeach()
  endif()
  foreach(root ${prefix} ${WORK_DIR}/staged/usr)
    set(filter ${root}/lib/cups/filter/rastertobandjet)
    if(NOT EXISTS ${filter} OR NOT EXISTS ${root}/share/ppd/bandjet/bandjet.ppd)
      message(FATAL_ERROR "the CUPS filter or its PPD is not installed under ${root}")
    endif()
    run(stat -c %a ${filter})
    string(STRIP "${run_output}" mode)
    if(NOT mode STREQUAL "555")
      message(FATAL_ERROR "${filter} has mode ${mode}, not 555")
    endif()
  endforeach()
endif()
# The command, its manual page and its bash completion, when the tools are built.
if(EXPECT_TOOL)
  foreach(file bin/bandjet share/man/man1/bandjet.1 share/bash-completion/completions/bandjet)
    if(NOT EXISTS ${prefix}/${file})
      message(FATAL_ERROR "the tool's ${file} is not installed")
    endif()
  endforeach()
  run(${prefix}/bin/bandjet --version)
  if(NOT run_output STREQUAL "bandjet ${VERSION}\n")
    message(FATAL_ERROR "the installed bandjet says '${run_output}', the project is ${VERSION}")
  endif()
  file(READ ${prefix}/share/man/man1/bandjet.1 manual)
  if(NOT manual MATCHES "bandjet ${VERSION}")
    message(FATAL_ERROR "the manual page does not carry version ${VERSION}")
  endif()
  # The completion offers subcommands, options and mode indexes from the installed command.
  run(bash ${CMAKE_CURRENT_LIST_DIR}/completion_check.sh ${prefix})
  if(NOT run_output STREQUAL "print\n--page-mode --paper\n1945 1946 1947 1949\ncolour-K colour-Kk\n")
    message(FATAL_ERROR "bash completion offers:\n${run_output}")
  endif()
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
separate_arguments(flag_list UNIX_COMMAND "${flags}")
# The .pc file finds its prefix relative to itself, so compare the folders it names, resolved.
set(found_include OFF)
set(found_lib OFF)
get_filename_component(want_include "${prefix}/include" REALPATH)
get_filename_component(want_lib "${libdir}" REALPATH)
foreach(flag IN LISTS flag_list)
  if(flag MATCHES "^-([IL])(.+)$")
    get_filename_component(folder "${CMAKE_MATCH_2}" REALPATH)
    if(CMAKE_MATCH_1 STREQUAL "I" AND folder STREQUAL want_include)
      set(found_include ON)
    elseif(CMAKE_MATCH_1 STREQUAL "L" AND folder STREQUAL want_lib)
      set(found_lib ON)
    endif()
  endif()
endforeach()
if(NOT found_include OR NOT found_lib)
  message(FATAL_ERROR "pkg-config flags do not point into the installed tree ${prefix}: ${flags}")
endif()
run(${C_COMPILER} -std=c99 -Wall -Wextra -Werror ${CONSUMER_DIR}/consumer.c ${flag_list} -o ${WORK_DIR}/consumer_pc)
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir} ${WORK_DIR}/consumer_pc)
message(STATUS "installed tree works through find_package and pkg-config")
