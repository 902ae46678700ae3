/*
 * Converts between the component state's bytes and a list of entries, one for each row of the two
 * parameter tables. defaultEntries walks the tables and so fixes the order; componentState writes
 * entries in the order given; readComponentState starts from the default entries and replaces
 * their values while it compares each row's IDs and type with the bytes. The tables are thus the
 * only description of the layout, and a change to them changes which states are accepted.
 */
#include "PresetValues.h"

#include "params/ParamRows.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace ambrel::presets {

namespace AS = Steinberg::Vst::AmbrelSynth;

namespace {

// The processor's state framing.
constexpr std::int32_t kStateHeader = 65796;
constexpr std::int32_t kStateEnd = -1;

// Appends the word lowest byte first, whatever the machine's own byte order: kStateHeader,
// 0x00010104, becomes 04 01 01 00.
void put(std::vector<std::uint8_t>& out, std::uint32_t word)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
}

// Reads back what put wrote. It does not check bounds, so the caller must know that four bytes
// follow `at`.
std::uint32_t get(std::span<const std::uint8_t> bytes, std::size_t at)
{
    std::uint32_t word = 0;
    for (int i = 0; i < 4; ++i)
        word |= static_cast<std::uint32_t>(bytes[at + static_cast<std::size_t>(i)]) << (8 * i);
    return word;
}

} // namespace

std::string StateEntry::text() const
{
    if (type == AS::ParamInfo::kInt) {
        const AS::rowdata::Processor& table = processorId == 0 ? AS::rowdata::kSynthesis : AS::rowdata::kPerformance;
        const AS::rowdata::Row& row = table.modules[static_cast<std::size_t>(moduleId)]
                                          .rows[static_cast<std::size_t>(paramId)];
        // An integer with a label is written as that label. A negative value, or one past the last
        // label, falls through to its number, which keeps the index inside the array.
        if (!row.labels.empty() && intValue >= 0 && static_cast<std::size_t>(intValue) < row.labels.size())
            return std::string(row.labels[static_cast<std::size_t>(intValue)]);
        return std::to_string(intValue);
    }
    // Nine significant digits are enough for any float to be read back as the same value.
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(floatValue));
    return text;
}

std::vector<StateEntry> defaultEntries()
{
    std::vector<StateEntry> entries;
    for (const AS::rowdata::Processor* table : {&AS::rowdata::kSynthesis, &AS::rowdata::kPerformance}) {
        for (const AS::rowdata::Module& module : table->modules) {
            for (const AS::rowdata::Row& row : module.rows) {
                // A row without a value still gets an entry, because its IDs and type take up
                // space in the state.
                StateEntry e;
                e.processorId = table->id;
                e.moduleId = module.id;
                e.paramId = row.id;
                e.type = row.type;
                e.module = std::string(module.name);
                e.name = std::string(row.name);
                e.floatValue = row.defaultFloat;
                e.intValue = row.defaultInt;
                entries.push_back(std::move(e));
            }
        }
    }
    return entries;
}

std::vector<std::uint8_t> componentState(std::span<const StateEntry> entries)
{
    std::vector<std::uint8_t> out;
    put(out, static_cast<std::uint32_t>(kStateHeader));
    for (const StateEntry& e : entries) {
        put(out, static_cast<std::uint32_t>(e.processorId));
        put(out, static_cast<std::uint32_t>(e.moduleId));
        put(out, static_cast<std::uint32_t>(e.paramId));
        put(out, static_cast<std::uint32_t>(e.type));
        // A kNone row ends after its four words (16 bytes); a float or integer row adds one value
        // word (20 bytes). A float is stored as its bit pattern, so nothing is rounded.
        if (e.type == AS::ParamInfo::kFloat)
            put(out, std::bit_cast<std::uint32_t>(e.floatValue));
        else if (e.type == AS::ParamInfo::kInt)
            put(out, static_cast<std::uint32_t>(e.intValue));
    }
    put(out, static_cast<std::uint32_t>(kStateEnd));
    return out;
}

std::optional<std::vector<StateEntry>> readComponentState(std::span<const std::uint8_t> bytes, std::string& why)
{
    std::vector<StateEntry> entries = defaultEntries();
    // The size depends only on the number and types of the rows, not on their values, so the
    // defaults give the size of every acceptable state. As the loop below advances by the table's
    // types and not by types read from the bytes, this one comparison keeps all its reads inside
    // the span.
    const std::size_t expected = componentState(entries).size();
    if (bytes.size() != expected) {
        why = "the component state has " + std::to_string(bytes.size()) + " bytes, not " + std::to_string(expected);
        return std::nullopt;
    }
    std::size_t at = 0;
    if (static_cast<std::int32_t>(get(bytes, at)) != kStateHeader) {
        why = "the component state does not start with this plug-in's header";
        return std::nullopt;
    }
    at += 4;
    for (StateEntry& e : entries) {
        // The four words must match the entry before its value is read. `at` still points at the
        // start of the row here, and that is the byte the message names.
        if (static_cast<std::int32_t>(get(bytes, at)) != e.processorId ||
            static_cast<std::int32_t>(get(bytes, at + 4)) != e.moduleId ||
            static_cast<std::int32_t>(get(bytes, at + 8)) != e.paramId ||
            static_cast<std::int32_t>(get(bytes, at + 12)) != e.type) {
            why = "the component state is not laid out as this plug-in writes it (at byte " + std::to_string(at) + ")";
            return std::nullopt;
        }
        at += 16;
        if (e.type == AS::ParamInfo::kNone)
            continue;
        const AS::rowdata::Processor& table = e.processorId == 0 ? AS::rowdata::kSynthesis : AS::rowdata::kPerformance;
        // IDs serve as indexes here, so a module's ID must equal its position in the table, and a
        // row's ID its position in the module.
        const AS::rowdata::Row& row =
            table.modules[static_cast<std::size_t>(e.moduleId)].rows[static_cast<std::size_t>(e.paramId)];
        const std::uint32_t raw = get(bytes, at);
        at += 4;
        bool inRange = false;
        if (e.type == AS::ParamInfo::kFloat) {
            e.floatValue = std::bit_cast<float>(raw);
            // Both limits are themselves allowed. NaN and the infinities are refused by isfinite.
            inRange = std::isfinite(e.floatValue) && e.floatValue >= row.minFloat && e.floatValue <= row.maxFloat;
        } else {
            e.intValue = static_cast<std::int32_t>(raw);
            inRange = e.intValue >= row.minInt && e.intValue <= row.maxInt;
        }
        if (!inRange) {
            why = "the component state holds a value out of range for " + e.module + "/" + e.name;
            return std::nullopt;
        }
    }
    // The size matched and every row has been consumed, so `at` is now at the last four bytes.
    if (static_cast<std::int32_t>(get(bytes, at)) != kStateEnd) {
        why = "the component state does not end with this plug-in's end mark";
        return std::nullopt;
    }
    return entries;
}

} // namespace ambrel::presets
