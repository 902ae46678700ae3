# Read by cpack before it packs: the package is made only from the system
# layout, with every install folder under the prefix.
if(NOT CPACK_AMBREL_INSTALL_LAYOUT STREQUAL "system")
  message(FATAL_ERROR "The package is made from the system layout: configure with "
                      "-DCMAKE_INSTALL_PREFIX=/usr (scripts/package does).")
endif()
foreach(_dir IN LISTS CPACK_AMBREL_INSTALL_DIRS)
  if(IS_ABSOLUTE "${_dir}")
    message(FATAL_ERROR "The package takes install folders under the prefix only, not ${_dir}.")
  endif()
endforeach()
