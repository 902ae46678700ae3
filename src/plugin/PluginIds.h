#pragma once

// Fixed identity of the plug-in. Hosts store the class IDs with their projects,
// so they never change.
namespace Steinberg::Vst::AmbrelSynth::ids {

constexpr const char* kVendor = "Ambrel Audio Works";
constexpr const char* kUrl = "https://ambrel-synth.example";
constexpr const char* kEmail = "mailto:support@ambrel-synth.example";
constexpr const char* kVersion = "1.0.10.0";
constexpr const char* kSdkVersion = "VST 3.6.14";

constexpr const char* kNameWithUI = "Ambrel Synth";
constexpr const char* kNameNoUI = "Ambrel Synth no UI";
constexpr const char* kSubCategories = "Instrument|Synth";

} // namespace Steinberg::Vst::AmbrelSynth::ids
