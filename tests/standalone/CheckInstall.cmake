# `cmake --install` into a fresh prefix puts the program, its .desktop file,
# icon and man page where the install layout says, and the installed program
# finds the installed bundle (its editor resources and presets) relative to
# itself. Arguments: BUILD, DEST, BIN_DIR, DATA_DIR, VST3_DIR, BUNDLE_NAME.
file(REMOVE_RECURSE "${DEST}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${DEST}"
                RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${errors}")
endif()

foreach(file
    "${BIN_DIR}/ambrel"
    "${DATA_DIR}/applications/ambrel.desktop"
    "${DATA_DIR}/icons/hicolor/scalable/apps/ambrel.svg"
    "${DATA_DIR}/man/man1/ambrel.1.gz"
    "${VST3_DIR}/${BUNDLE_NAME}.vst3/Contents/Resources/ambrelvst3.uidesc")
  if(NOT EXISTS "${DEST}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

execute_process(COMMAND gzip -dc "${DEST}/${DATA_DIR}/man/man1/ambrel.1.gz" OUTPUT_VARIABLE man RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT man MATCHES "^\\.TH AMBREL")
  message(FATAL_ERROR "the man page is not a gzipped page")
endif()
if(man MATCHES "@")
  message(FATAL_ERROR "the man page was installed unconfigured")
endif()

# An empty home: the program must not fall back on ~/.vst3 (nor on a bundle
# in the machine's system folders: --help names the one it uses).
set(home "${DEST}/empty-home")
file(MAKE_DIRECTORY "${home}")
set(bundle "${DEST}/${VST3_DIR}/${BUNDLE_NAME}.vst3")
cmake_path(NORMAL_PATH bundle)
file(REAL_PATH "${bundle}" realBundle)
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "HOME=${home}" "${DEST}/${BIN_DIR}/ambrel" --help
                RESULT_VARIABLE result OUTPUT_VARIABLE help ERROR_VARIABLE errors)
string(FIND "${help}" "presets: ${bundle}\n" at)
string(FIND "${help}" "presets: ${realBundle}\n" realAt)
if(NOT result EQUAL 0 OR (at EQUAL -1 AND realAt EQUAL -1))
  message(FATAL_ERROR "the installed program does not use the installed bundle ${bundle}: ${help}${errors}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "HOME=${home}" "${DEST}/${BIN_DIR}/ambrel" --list-presets
                RESULT_VARIABLE result OUTPUT_VARIABLE listed ERROR_VARIABLE errors)
if(NOT result EQUAL 0 OR NOT listed MATCHES "Pad/Glass Pad\n")
  message(FATAL_ERROR "the installed program did not list the installed presets (${result}): ${errors}")
endif()
file(REMOVE_RECURSE "${DEST}")
