# Run by the install step after the filter and the PPD are copied: says where they went and
# whether this system's CUPS finds them there, and if not, what makes it. Takes _cups_serverbin
# (CUPS's server-bin folder), _filter_dir and _ppd_dir (relative to the prefix, or absolute).
foreach(_name _filter_dir _ppd_dir)
  if(NOT IS_ABSOLUTE "${${_name}}")
    set(${_name} "${CMAKE_INSTALL_PREFIX}/${${_name}}")
  endif()
endforeach()
set(_staged "")
if(DEFINED ENV{DESTDIR} AND NOT "$ENV{DESTDIR}" STREQUAL "")
  set(_staged " (staged under DESTDIR $ENV{DESTDIR})")
endif()
message(STATUS "CUPS filter: ${_filter_dir}/rastertobandjet${_staged}")
message(STATUS "PPD: ${_ppd_dir}/bandjet.ppd${_staged}")

get_filename_component(_filter_real "${_filter_dir}" REALPATH)
get_filename_component(_cups_filter_real "${_cups_serverbin}/filter" REALPATH)
if(_filter_real STREQUAL _cups_filter_real)
  message(STATUS "CUPS finds the filter: it is in CUPS's filter folder ${_cups_serverbin}/filter")
else()
  message(STATUS "CUPS does not find the filter: CUPS runs filters from ${_cups_serverbin}/filter. "
    "Install with --prefix /usr (or -DBANDJET_CUPS_SERVERBIN=${_cups_serverbin}), or for cupsfilter "
    "make a server-bin folder whose filter/ links CUPS's filters and this one, and name it in a "
    "cups-files.conf (ServerBin FOLDER; cupsfilter -c FILE) or in CUPS_SERVERBIN")
endif()

set(_found_ppd FALSE)
foreach(_searched /usr/share/ppd /usr/local/share/ppd /opt/share/ppd)
  string(FIND "${_ppd_dir}/" "${_searched}/" _at)
  if(_at EQUAL 0)
    set(_found_ppd TRUE)
  endif()
endforeach()
if(_found_ppd)
  message(STATUS "CUPS lists the PPD (lpinfo -m); lpadmin -P ${_ppd_dir}/bandjet.ppd adds a queue with it")
else()
  message(STATUS "CUPS does not list the PPD: it searches /usr/share/ppd, /usr/local/share/ppd and "
    "/opt/share/ppd; lpadmin -P ${_ppd_dir}/bandjet.ppd still adds a queue with it")
endif()
