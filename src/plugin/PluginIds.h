#pragma once

#include "AmbrelVersion.h"

#include "pluginterfaces/base/funknown.h"

// Fixed identity of the plug-in. Hosts store the class IDs with their projects,
// so they never change.
namespace Steinberg::Vst::AmbrelSynth::ids {

// A class ID as its four 32-bit words.
struct ClassId {
    uint32 l1, l2, l3, l4;
    FUID fuid() const { return FUID(l1, l2, l3, l4); }
};

inline constexpr ClassId kProcessorWithUI{0xC6B4DB2B, 0xF8AC6A34, 0x1DC70BA9, 0xE8C81FCD};
inline constexpr ClassId kControllerWithUI{0xF71DA9F2, 0x4D77C290, 0xF5F9881B, 0x25B5EE4B};
inline constexpr ClassId kProcessorNoUI{0x60E6DF96, 0x53191C2C, 0x87B695A0, 0xFBA95B6E};
inline constexpr ClassId kControllerNoUI{0xABA63B16, 0xC9BD395F, 0x600231B0, 0xFE84C54F};

constexpr const char* kVendor = "Ambrel Audio Works";
constexpr const char* kUrl = "https://ambrel-synth.example";
constexpr const char* kEmail = "mailto:support@ambrel-synth.example";
constexpr const char* kVersion = ambrel::kVersion; // the project's one version number
constexpr const char* kSdkVersion = "VST 3.6.14";

constexpr const char* kNameWithUI = "Ambrel Synth";
constexpr const char* kNameNoUI = "Ambrel Synth no UI";
constexpr const char* kSubCategories = "Instrument|Synth";

} // namespace Steinberg::Vst::AmbrelSynth::ids
