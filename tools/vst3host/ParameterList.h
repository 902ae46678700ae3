#pragma once

#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <string>
#include <string_view>
#include <vector>

namespace ambrel::host {

// One parameter of an edit controller with its title and the name of its unit.
struct ParameterEntry {
    Steinberg::Vst::ParameterInfo info{};
    std::string title;
    std::string unit; // empty for the root unit or without IUnitInfo

    bool isList() const { return (info.flags & Steinberg::Vst::ParameterInfo::kIsList) != 0; }
};

// The parameters an edit controller publishes, read once, in the controller's order.
class ParameterList {
public:
    explicit ParameterList(Steinberg::Vst::IEditController& controller);

    const std::vector<ParameterEntry>& entries() const { return entries_; }
    // The parameter with this title in the unit with this name (both exact), or nullptr.
    const ParameterEntry* find(std::string_view unit, std::string_view title) const;
    const ParameterEntry* find(Steinberg::Vst::ParamID id) const;
    // Whether any parameter's unit has this name.
    bool hasUnit(std::string_view unit) const;

private:
    std::vector<ParameterEntry> entries_;
};

} // namespace ambrel::host
