#pragma once

#include "vst3host/ParameterList.h"

#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <string>
#include <string_view>

namespace ambrel::render {

// One --set argument split into its parts: "MODULE/NAME=VALUE". The module ends at
// the first '/', the value starts after the first '=' that follows it, so names
// and labels may contain '/' ("MIX/Mix/Ring=0.2", "VCF/Slope=24dB/Oct"); blanks
// around the parts are dropped. The preset sources are read with the same split.
struct ParameterSetting {
    std::string text;
    std::string module;
    std::string name;
    std::string value;
};

// Throws ToolError for a malformed setting.
ParameterSetting parseSetting(std::string_view text);

struct ParameterValue {
    Steinberg::Vst::ParamID id = 0;
    double normalized = 0.0;
};

// Finds the parameter (module = unit name, name = title) and converts the value:
// for list parameters a label, or the index of one; otherwise a plain value in
// the range the controller reports, whole for stepped parameters. Throws
// ToolError for an unknown module or name and for a value that is not accepted.
ParameterValue resolveSetting(const ParameterSetting& setting, const host::ParameterList& parameters,
                              Steinberg::Vst::IEditController& controller);

} // namespace ambrel::render
