/*
 * Takes a snapshot of a controller's parameters and answers lookups from it. The constructor first
 * maps unit ids to names, then joins each parameter to its unit through that map, so later
 * searches make no call to the controller. Searches are linear and give the first match, and the
 * pointers they return refer to elements of entries_.
 */
#include "ParameterList.h"

#include "Strings.h"

#include <pluginterfaces/base/smartpointer.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <map>

namespace ambrel::host {

namespace Vst = Steinberg::Vst;

ParameterList::ParameterList(Vst::IEditController& controller)
{
    std::map<Vst::UnitID, std::string> unitNames;
    // Without IUnitInfo the map stays empty, and so does the unit name of each entry.
    if (Steinberg::FUnknownPtr<Vst::IUnitInfo> units(&controller); units) {
        const Steinberg::int32 count = units->getUnitCount();
        for (Steinberg::int32 i = 0; i < count; ++i) {
            Vst::UnitInfo unit{};
            if (units->getUnitInfo(i, unit) == Steinberg::kResultOk)
                unitNames[unit.id] = toUtf8(unit.name, sizeof(unit.name) / sizeof(unit.name[0]));
        }
    }

    const Steinberg::int32 count = controller.getParameterCount();
    // A negative count would become a huge size_t, so it reserves nothing.
    entries_.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
    for (Steinberg::int32 i = 0; i < count; ++i) {
        ParameterEntry entry;
        // A parameter whose info cannot be read is dropped, so a position in entries_ can differ
        // from the controller's index.
        if (controller.getParameterInfo(i, entry.info) != Steinberg::kResultOk)
            continue;
        entry.title = toUtf8(entry.info.title, sizeof(entry.info.title) / sizeof(entry.info.title[0]));
        if (auto unit = unitNames.find(entry.info.unitId); unit != unitNames.end())
            entry.unit = unit->second;
        entries_.push_back(std::move(entry));
    }
}

const ParameterEntry* ParameterList::find(std::string_view unit, std::string_view title) const
{
    for (const ParameterEntry& entry : entries_) {
        if (entry.unit == unit && entry.title == title)
            return &entry;
    }
    return nullptr;
}

const ParameterEntry* ParameterList::find(Vst::ParamID id) const
{
    for (const ParameterEntry& entry : entries_) {
        if (entry.info.id == id)
            return &entry;
    }
    return nullptr;
}

// A unit without any listed parameter is not found.
bool ParameterList::hasUnit(std::string_view unit) const
{
    for (const ParameterEntry& entry : entries_) {
        if (entry.unit == unit)
            return true;
    }
    return false;
}

} // namespace ambrel::host
