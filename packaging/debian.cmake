# Debian packages through CPack, one a component, in a shared build configured for /usr:
#
#   cmake --workflow --preset debian      # the .deb files in build/debian
#
# (the preset: a shared build with the static libraries too, for the prefix /usr, without the
# tests and benchmarks, SLOTPACK_DEBIAN on.)
# libslotpackMAJOR (libraries, libslotpack0 for 0.x): the shared block and frame libraries;
# libslotpack-dev (development): headers, static libraries, the CMake package, the .pc files;
# slotpack (tool): the tool, unslotpack and slotpackcat, the manual page, the completions;
# python3-slotpack (python): the Python package, when it is built;
# hdf5-plugin-slotpack (hdf5): the HDF5 filter plugin, when it is built.
# The package versions are the project's; each package states what it needs: the libraries of
# the others by exact version, those of the system through dpkg-shlibdeps.
get_cmake_property(_slotpack_components COMPONENTS)
set(_slotpack_packaged)
foreach(_component libraries development tool python hdf5)
  if(_component IN_LIST _slotpack_components)
    list(APPEND _slotpack_packaged ${_component})
  endif()
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME slotpack)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Each package's description starts with its own summary line.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
# A placeholder address in the domain kept for examples: the project names no maintainer.
set(CPACK_PACKAGE_CONTACT "slotpack developers <slotpack@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_COMPONENTS_ALL ${_slotpack_packaged})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# libslotpack0's shlibs file: a program built against this version needs this version or later.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "")
# dpkg-shlibdeps finds the project's own libraries in the staging tree.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_BINARY_DIR}/compression;${CMAKE_BINARY_DIR}/frame")
# The library package is named after the soname (libslotpack.so.MAJOR), as Debian names them.
set(_slotpack_library_package libslotpack${PROJECT_VERSION_MAJOR})
set(_slotpack_exact "${_slotpack_library_package} (= ${PROJECT_VERSION}-1)")

set(CPACK_DEBIAN_LIBRARIES_PACKAGE_NAME ${_slotpack_library_package})
set(CPACK_DEBIAN_LIBRARIES_PACKAGE_SECTION libs)
# ldconfig runs once after all packages of a transaction are in, through its trigger.
file(WRITE ${CMAKE_BINARY_DIR}/packaging/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_LIBRARIES_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaging/triggers)
set(CPACK_DEBIAN_LIBRARIES_DESCRIPTION "slotpack block and frame compression libraries
slotpack compresses blocks of bytes with matches that name one of 4096
hash slots instead of a distance. This package holds the shared block
library and the frame library: streaming on worker threads, one-shot
calls, and random access through a seek index.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libslotpack-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${_slotpack_exact}, libxxhash-dev")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "slotpack compression libraries (development files)
The C and C++ headers, the static libraries, the CMake package
(find_package(slotpack COMPONENTS frame)) and the pkg-config files
(slotpack, slotpack-frame) of the slotpack block and frame libraries.")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME slotpack)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "${_slotpack_exact}")
set(CPACK_DEBIAN_TOOL_DESCRIPTION "multi-threaded compressor of files in slotpack frames
The slotpack command compresses, decompresses, tests and lists files in
slotpack frames on every CPU, and decodes byte ranges through the seek
index; unslotpack and slotpackcat decompress. With its manual page and
bash and zsh completions.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-slotpack)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
# The module is built for one Python version.
math(EXPR _slotpack_next_minor "${Python3_VERSION_MINOR} + 1")
set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "python3-numcodecs, python3-zarr, python3-h5py")
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "${_slotpack_exact}, python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}~), python3 (<< ${Python3_VERSION_MAJOR}.${_slotpack_next_minor})")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "slotpack compression for Python 3
The slotpack module: whole buffers, streams, files with random access,
and a numcodecs codec for Zarr arrays, over the slotpack frame library.")

set(CPACK_DEBIAN_HDF5_PACKAGE_NAME hdf5-plugin-slotpack)
set(CPACK_DEBIAN_HDF5_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_HDF5_PACKAGE_DEPENDS "${_slotpack_exact}")
set(CPACK_DEBIAN_HDF5_PACKAGE_SUGGESTS "hdf5-tools, python3-h5py")
set(CPACK_DEBIAN_HDF5_DESCRIPTION "slotpack filter plugin for HDF5
The HDF5 filter plugin that compresses and decompresses datasets in
slotpack frames.")

# The copyright file and the changelog that every Debian package carries.
string(TIMESTAMP _slotpack_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
foreach(_component IN LISTS _slotpack_packaged)
  string(TOUPPER ${_component} _upper)
  set(_package ${CPACK_DEBIAN_${_upper}_PACKAGE_NAME})
  set(_doc ${CMAKE_BINARY_DIR}/packaging/${_package})
  file(WRITE ${_doc}/changelog.Debian
    "${_package} (${PROJECT_VERSION}-1) unstable; urgency=medium\n\n"
    "  * Built from the slotpack source tree.\n\n"
    " -- ${CPACK_PACKAGE_CONTACT}  ${_slotpack_date}\n")
  execute_process(COMMAND gzip -9nf ${_doc}/changelog.Debian COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${_doc}/changelog.Debian.gz ${PROJECT_SOURCE_DIR}/packaging/copyright
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${_package} COMPONENT ${_component})
endforeach()

include(CPack)
