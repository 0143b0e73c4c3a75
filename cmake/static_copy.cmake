# A shared build that is to be packaged also installs the static libraries, as a distribution's
# development package holds both: SLOTPACK_INSTALL_STATIC compiles each library's sources once
# more into an archive of the same name (libslotpack.a beside libslotpack.so). The archives are
# installed for pkg-config --static and for linking by hand; the CMake package names the shared
# libraries, which the archives could not replace under the same target names.
function(slotpack_add_static_copy target)
  set(copy ${target}_static)
  get_target_property(sources ${target} SOURCES)
  add_library(${copy} STATIC ${sources})
  foreach(property INCLUDE_DIRECTORIES COMPILE_OPTIONS COMPILE_FEATURES LINK_LIBRARIES
                   CXX_VISIBILITY_PRESET VISIBILITY_INLINES_HIDDEN POSITION_INDEPENDENT_CODE)
    get_target_property(value ${target} ${property})
    if(value)
      set_target_properties(${copy} PROPERTIES ${property} "${value}")
    endif()
  endforeach()
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  set_target_properties(${copy} PROPERTIES OUTPUT_NAME ${name})
  get_target_property(dependencies ${target} MANUALLY_ADDED_DEPENDENCIES)
  if(dependencies)
    add_dependencies(${copy} ${dependencies})
  endif()
  install(TARGETS ${copy} ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
endfunction()
