# Where `cmake --install` puts each part, as folders relative to the install
# prefix. Two layouts:
#   user    the per-user folders hosts scan; the prefix is $HOME. This is the
#           default when no prefix was given at configure time.
#             .vst3/<bundle>.vst3            .vst3/presets/<vendor>/<plug-in>/
#             .lv2/<bundle>.lv2              .local/bin, .local/share/...
#   system  the system folders, for a package (prefix /usr) or /usr/local.
#             lib/vst3/<bundle>.vst3         share/vst3/presets/<vendor>/<plug-in>/
#             lib/lv2/<bundle>.lv2           bin, share/applications, share/man, ...
# Each folder is a cache setting of its own and may also be set to an
# absolute path (scripts/demo does so for $VST3_DIR).
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT AND DEFINED ENV{HOME})
  set(CMAKE_INSTALL_PREFIX "$ENV{HOME}" CACHE PATH "Install prefix" FORCE)
  set(_ambrel_default_layout user)
else()
  set(_ambrel_default_layout system)
endif()
set(AMBREL_INSTALL_LAYOUT "${_ambrel_default_layout}" CACHE STRING "Install layout: user (folders under \$HOME) or system (lib/vst3, lib/lv2, bin, share under the prefix)")
set_property(CACHE AMBREL_INSTALL_LAYOUT PROPERTY STRINGS user system)
if(NOT AMBREL_INSTALL_LAYOUT MATCHES "^(user|system)$")
  message(FATAL_ERROR "AMBREL_INSTALL_LAYOUT must be user or system, not '${AMBREL_INSTALL_LAYOUT}'")
endif()

if(AMBREL_INSTALL_LAYOUT STREQUAL "user")
  set(_vst3 ".vst3")
  set(_vst3_presets ".vst3/presets")
  set(_lv2 ".lv2")
  set(_bin ".local/bin")
  set(_data ".local/share")
else()
  set(_vst3 "lib/vst3")
  set(_vst3_presets "share/vst3/presets")
  set(_lv2 "lib/lv2")
  set(_bin "bin")
  set(_data "share")
endif()
set(AMBREL_INSTALL_VST3_DIR "${_vst3}" CACHE STRING "Folder that receives the VST 3 bundle")
set(AMBREL_INSTALL_VST3_PRESET_DIR "${_vst3_presets}" CACHE STRING "Folder that receives <vendor>/<plug-in>/<category>/<name>.vstpreset")
set(AMBREL_INSTALL_LV2_DIR "${_lv2}" CACHE STRING "Folder that receives the LV2 bundle")
set(AMBREL_INSTALL_BIN_DIR "${_bin}" CACHE STRING "Folder that receives the programs")
set(AMBREL_INSTALL_DATA_DIR "${_data}" CACHE STRING "Folder that receives applications/, icons/, man/ and doc/")
