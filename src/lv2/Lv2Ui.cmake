# The X11 UI module and the editor's resources inside the bundle
# (<bundle>/resources: the UI description, the font, shaders and textures).
add_library(ambrel_lv2_ui MODULE Lv2Ui.cpp)
target_link_libraries(ambrel_lv2_ui PRIVATE ambrel_lv2_ports ambrel_plugin PkgConfig::AMBREL_LV2_DEPS ambrel_warnings)
set_target_properties(ambrel_lv2_ui PROPERTIES
  OUTPUT_NAME "ambrel_synth_lv2_ui"
  PREFIX ""
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  LIBRARY_OUTPUT_DIRECTORY "${AMBREL_LV2_BUNDLE_DIR}"
  LINK_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/ui-exports.map")
# As the VST 3 module: stays mapped once loaded (the X11, OpenGL, Cairo and
# fontconfig libraries keep hooks that do not survive an unload).
target_link_options(ambrel_lv2_ui PRIVATE "-Wl,--as-needed"
  "-Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/ui-exports.map" "-Wl,-z,nodelete")
if(NOT AMBREL_SANITIZE)
  target_link_options(ambrel_lv2_ui PRIVATE "-Wl,-z,defs")
endif()

file(GLOB _ui_resources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/resources/[!.]*")
add_custom_target(ambrel_lv2_resources
  COMMAND ${CMAKE_COMMAND} -E make_directory "${AMBREL_LV2_BUNDLE_DIR}/resources"
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_ui_resources} "${AMBREL_LV2_BUNDLE_DIR}/resources"
  COMMENT "Copying the editor's resources into the LV2 bundle"
  VERBATIM)
add_dependencies(ambrel_lv2_ui ambrel_lv2_resources ambrel_lv2_turtle_files)
