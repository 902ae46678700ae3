# The documents that come with an install, and the Debian package of
# everything the project installs:
#   cmake --build <dir> --target package   ->  <dir>/ambrel-synth_<version>_<arch>.deb
# (scripts/package makes the release build for it). The package takes whatever
# the install rules install, laid out by the "system" layout under the prefix
# (/usr): the VST 3 bundle in lib/vst3/, its presets in share/vst3/presets/,
# the programs in bin/, their man pages, this package's README, copyright and
# changelog in share/doc/ambrel-synth/. Included last, so that its install steps
# run after every other one.

set(AMBREL_PACKAGE_NAME "ambrel-synth")
set(AMBREL_PACKAGE_MAINTAINER "Ambrel Audio Works <packages@ambrel-audio.example>"
    CACHE STRING "Maintainer of the Debian package (Name <address>)")
set(AMBREL_INSTALL_DOC_DIR "${AMBREL_INSTALL_DATA_DIR}/doc/${AMBREL_PACKAGE_NAME}")
set(AMBREL_INSTALL_MAN1_DIR "${AMBREL_INSTALL_DATA_DIR}/man/man1")

# The release date in the changelog and the man pages: SOURCE_DATE_EPOCH when
# it is set (scripts/package sets it to the time of the last commit, so that
# the same sources give the same package), else today.
string(TIMESTAMP AMBREL_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP AMBREL_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP _year "%Y" UTC)
set(AMBREL_COPYRIGHT_YEARS "2026-${_year}")

set(_docs "${CMAKE_BINARY_DIR}/packaging")
file(MAKE_DIRECTORY "${_docs}")

# Man pages and the changelog are installed compressed (gzip -9n: no name or
# time in the header, so the bytes depend on the text only). Made at configure
# time, so that an install needs no build target for them.
function(_ambrel_gzip source target)
  execute_process(COMMAND gzip -9nc "${source}" OUTPUT_FILE "${target}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip failed on ${source}")
  endif()
endfunction()

# One page per program the build makes: docs/man/<program>.1.in.
foreach(_program IN ITEMS ambrel-render ambrel)
  if(TARGET ${_program})
    configure_file("${PROJECT_SOURCE_DIR}/docs/man/${_program}.1.in" "${_docs}/${_program}.1" @ONLY)
    _ambrel_gzip("${_docs}/${_program}.1" "${_docs}/${_program}.1.gz")
    install(FILES "${_docs}/${_program}.1.gz" DESTINATION "${AMBREL_INSTALL_MAN1_DIR}")
  endif()
endforeach()

# The copyright file in Debian's machine-readable format; the font's licence
# text is taken from the bundle's copy of it.
file(READ "${PROJECT_SOURCE_DIR}/src/resources/Montserrat-OFL.txt" _ofl)
if(NOT _ofl MATCHES "^Copyright +([^\n]*)\n(.*)$")
  message(FATAL_ERROR "src/resources/Montserrat-OFL.txt does not start with its copyright line")
endif()
set(AMBREL_FONT_COPYRIGHT "${CMAKE_MATCH_1}")
# The licence text as a field: every line indented by one space, an empty line
# written " .".
string(REGEX REPLACE "[ \t\r]+\n" "\n" _ofl "${CMAKE_MATCH_2}\n")
string(STRIP "${_ofl}" _ofl)
string(REPLACE "\n" "\n " _ofl " ${_ofl}")
# Twice: of two empty lines in a row, the first replacement takes the second's start.
string(REPLACE "\n \n" "\n .\n" _ofl "${_ofl}")
string(REPLACE "\n \n" "\n .\n" AMBREL_FONT_LICENSE "${_ofl}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/resources/Montserrat-OFL.txt")
configure_file("${PROJECT_SOURCE_DIR}/packaging/copyright.in" "${_docs}/copyright" @ONLY)
configure_file("${PROJECT_SOURCE_DIR}/packaging/changelog.in" "${_docs}/changelog" @ONLY)
_ambrel_gzip("${_docs}/changelog" "${_docs}/changelog.gz")

# The documents of the system layout (the user layout has no doc folder).
if(AMBREL_INSTALL_LAYOUT STREQUAL "system")
  install(FILES "${PROJECT_SOURCE_DIR}/README.md" "${_docs}/copyright" DESTINATION "${AMBREL_INSTALL_DOC_DIR}")
  install(FILES "${_docs}/changelog.gz" DESTINATION "${AMBREL_INSTALL_DOC_DIR}")
endif()

# `cmake --install --strip` (and the package) strip every ELF file installed,
# the modules inside the plug-in bundles too, which are installed as folders:
# symbols not needed for linking, and the compiler's notes, as Debian's own
# packages are stripped. The install manifest so far holds the installed files
# (without DESTDIR).
set(_strip_installed [[
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(_installed IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
      set(_file "$ENV{DESTDIR}${_installed}")
      if(NOT IS_SYMLINK "${_file}" AND EXISTS "${_file}" AND NOT IS_DIRECTORY "${_file}")
        file(READ "${_file}" _magic LIMIT 4 HEX)
        if(_magic STREQUAL "7f454c46")
          execute_process(COMMAND "@CMAKE_STRIP@" --strip-unneeded --remove-section=.comment
                                  --remove-section=.note "${_file}" RESULT_VARIABLE _failed)
          if(_failed)
            message(FATAL_ERROR "cannot strip ${_file}")
          endif()
        endif()
      endif()
    endforeach()
  endif()
]])
string(REPLACE "@CMAKE_STRIP@" "${CMAKE_STRIP}" _strip_installed "${_strip_installed}")
install(CODE "${_strip_installed}")

# The package.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "${AMBREL_PACKAGE_NAME}")
set(CPACK_PACKAGE_VENDOR "Ambrel Audio Works")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${AMBREL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "four-voice polyphonic analogue-modelling synthesizer plug-in")
set(CPACK_PACKAGE_DESCRIPTION [[
Ambrel Synth is a four-voice polyphonic, analogue-modelling synthesizer. Each
voice has two band-limited oscillators with a sub-oscillator, hard sync and
pulse-width modulation, white noise and ring modulation, state-variable and
transistor-ladder filters, three envelopes and two tempo-synced LFOs; an
arpeggiator, a chorus or phaser and a stereo delay complete it.

This package installs the VST 3 and LV2 plug-ins and their 48 factory presets
into the system folders that hosts scan; ambrel, the same instrument as a
standalone JACK application with its editor; and ambrel-render, which plays
MIDI files through the plug-in into WAV files.]])
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_NAME "${AMBREL_PACKAGE_NAME}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_COMPRESSION_TYPE "xz")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The dependencies are those of the shared libraries the programs and modules
# link, as dpkg-shlibdeps finds them, and nothing else.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A package only from the system layout with folders under the prefix: the
# user layout would put ~/.vst3 as /usr/.vst3.
set(CPACK_AMBREL_INSTALL_LAYOUT "${AMBREL_INSTALL_LAYOUT}")
set(CPACK_AMBREL_INSTALL_DIRS
    "${AMBREL_INSTALL_VST3_DIR};${AMBREL_INSTALL_VST3_PRESET_DIR};${AMBREL_INSTALL_LV2_DIR};${AMBREL_INSTALL_BIN_DIR};${AMBREL_INSTALL_DATA_DIR}")
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/PackagingCheck.cmake")
include(CPack)
