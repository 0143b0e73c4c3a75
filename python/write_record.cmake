# Run at install time, after the package's files: writes the RECORD of the dist-info folder, the
# files installed below the site folder, one path a line relative to it, as pip reads it when it
# uninstalls. The install code before this script sets SLOTPACK_RECORD_SITE (relative to the
# prefix or absolute) and SLOTPACK_RECORD_DIST_INFO.
set(_site "${SLOTPACK_RECORD_SITE}")
if(NOT IS_ABSOLUTE "${_site}")
  set(_site "${CMAKE_INSTALL_PREFIX}/${_site}")
endif()
cmake_path(NORMAL_PATH _site)
set(_root "$ENV{DESTDIR}")
set(_record "${SLOTPACK_RECORD_DIST_INFO}/RECORD,,\n")
foreach(_file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
  # The manifest names the files as written, below DESTDIR when it is set.
  if(_root AND _file MATCHES "^${_root}")
    string(LENGTH "${_root}" _length)
    string(SUBSTRING "${_file}" ${_length} -1 _file)
  endif()
  cmake_path(IS_PREFIX _site "${_file}" NORMALIZE _inside)
  if(_inside)
    cmake_path(RELATIVE_PATH _file BASE_DIRECTORY "${_site}")
    string(APPEND _record "${_file},,\n")
  endif()
endforeach()
file(WRITE "${_root}${_site}/${SLOTPACK_RECORD_DIST_INFO}/RECORD" "${_record}")
