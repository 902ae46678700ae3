#pragma once

// The LV2 identity of the plug-in: every URI the bundle, the plug-in, its UI
// and its presets are known by. Hosts store these with their sessions, so
// they never change.
namespace ambrel::lv2 {

#define AMBREL_LV2_URI "https://ambrel-audio-works.example/lv2/ambrel-synth"

inline constexpr const char* kPluginUri = AMBREL_LV2_URI;
inline constexpr const char* kUiUri = AMBREL_LV2_URI "#ui";
// The key under which the state extension stores the component state.
inline constexpr const char* kStateKey = AMBREL_LV2_URI "#state";
// Port groups: <kGroupPrefix><symbol of the module>.
inline constexpr const char* kGroupPrefix = AMBREL_LV2_URI "#group-";
// Factory presets: <kPresetPrefix><file name of the preset>; banks by category.
inline constexpr const char* kPresetPrefix = AMBREL_LV2_URI "/preset/";
inline constexpr const char* kBankPrefix = AMBREL_LV2_URI "/bank/";

inline constexpr const char* kBundleName = "Ambrel Synth.lv2";
inline constexpr const char* kBinaryName = "ambrel_synth_lv2.so";
inline constexpr const char* kUiBinaryName = "ambrel_synth_lv2_ui.so";
inline constexpr const char* kName = "Ambrel Synth";
inline constexpr const char* kVendor = "Ambrel Audio Works";
inline constexpr const char* kVendorHome = "https://ambrel-audio-works.example";

#undef AMBREL_LV2_URI

} // namespace ambrel::lv2
