/*
 * Turns preset texts into complete lists of parameter values. Each file is read whole and parsed
 * line by line: a [Name] line opens a preset filled with the defaults, and each setting line after
 * it overwrites one entry of the preset opened last. The parameter tables decide which values an
 * entry accepts. A refused value starts as std::invalid_argument, without a position, and becomes
 * a PresetTextError with file and line on its way out, so the first mistake ends the whole read.
 */
#include "PresetText.h"

#include "SettingText.h"

#include "params/ParamRows.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace ambrel::presets {

namespace AS = Steinberg::Vst::AmbrelSynth;

namespace {

std::string numberText(double value)
{
    char text[32];
    // %g keeps six significant digits and drops trailing zeros, so a bound of 0.5 reads "0.5" in a
    // message, not "0.500000".
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Finds the table row that describes an entry. Processor 0 selects the synthesis table and any
// other id the performance table; the module and parameter ids are then used directly as indexes,
// unchecked, so the entry must carry ids that match the tables.
const AS::rowdata::Row& rowOf(const StateEntry& e)
{
    const AS::rowdata::Processor& table = e.processorId == 0 ? AS::rowdata::kSynthesis : AS::rowdata::kPerformance;
    return table.modules[static_cast<std::size_t>(e.moduleId)].rows[static_cast<std::size_t>(e.paramId)];
}

} // namespace

void applySetting(std::vector<StateEntry>& entries, std::string_view module, std::string_view name,
                  std::string_view value)
{
    bool moduleKnown = false;
    for (StateEntry& e : entries) {
        if (e.module != module)
            continue;
        // Noted before the name is compared, so the errors after the loop can tell an unknown
        // module from an unknown name in a known module.
        moduleKnown = true;
        if (e.type == AS::ParamInfo::kNone || e.name != name)
            continue;
        const AS::rowdata::Row& row = rowOf(e);
        const std::string where = e.module + "/" + e.name;
        const std::optional<double> number = parseNumber(value);
        if (e.type == AS::ParamInfo::kInt) {
            // Labels are tried before numbers, so a label made of digits wins over the index it
            // spells. The match is exact, including case, and the position is what gets stored:
            // the third label gives 2.
            if (!row.labels.empty()) {
                for (std::size_t i = 0; i < row.labels.size(); ++i) {
                    if (row.labels[i] == value) {
                        e.intValue = static_cast<std::int32_t>(i);
                        return;
                    }
                }
            }
            // The range is tested on the double, before the cast below, because converting a
            // double that does not fit an int32 is undefined. 2.5 is refused since its floor is 2.
            if (!number || std::floor(*number) != *number || *number < row.minInt || *number > row.maxInt) {
                std::string accepted = "a whole number from " + std::to_string(row.minInt) + " to " +
                                       std::to_string(row.maxInt);
                if (!row.labels.empty()) {
                    accepted = "one of ";
                    for (std::size_t i = 0; i < row.labels.size(); ++i)
                        accepted += (i ? ", \"" : "\"") + std::string(row.labels[i]) + "\"";
                }
                throw std::invalid_argument("\"" + std::string(value) + "\" is not accepted by " + where + " (" +
                                            accepted + ")");
            }
            e.intValue = static_cast<std::int32_t>(*number);
            return;
        }
        if (!number)
            throw std::invalid_argument(where + " takes a number, not \"" + std::string(value) + "\"");
        if (*number < static_cast<double>(row.minFloat) || *number > static_cast<double>(row.maxFloat))
            throw std::invalid_argument(where + "=" + std::string(value) + " is out of range (" +
                                        numberText(static_cast<double>(row.minFloat)) + " to " + numberText(static_cast<double>(row.maxFloat)) + ")");
        e.floatValue = static_cast<float>(*number);
        return;
    }
    if (!moduleKnown)
        throw std::invalid_argument("unknown module \"" + std::string(module) + "\"");
    throw std::invalid_argument("module \"" + std::string(module) + "\" has no parameter \"" + std::string(name) +
                                "\"");
}

std::vector<Preset> parsePresetText(std::string_view text, const std::string& category, const std::string& fileName)
{
    if (!validPresetName(category))
        throw PresetTextError(fileName + ": \"" + category + "\" cannot be a category name");
    std::vector<Preset> presets;
    std::set<std::string> setHere;
    int lineNumber = 0;
    // Captures lineNumber by reference, so a message carries the line being read at the time of
    // the call. It throws in every case, and the code after each call relies on that.
    const auto fail = [&](const std::string& message) {
        throw PresetTextError(fileName + ":" + std::to_string(lineNumber) + ": " + message);
    };
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        // The last line may lack a newline: find then gives npos, substr above takes the rest, and
        // the empty view ends the loop.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++lineNumber;
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            // A lone "[" fails here, as its last character is also '['. Past this test the line
            // has at least two characters, so size() - 2 below cannot wrap around.
            if (line.back() != ']')
                fail("a preset name is written as [Name]");
            const std::string name(line.substr(1, line.size() - 2));
            if (!validPresetName(name))
                fail("\"" + name + "\" cannot be a preset name (1 to 31 printable characters, no / \\ :)");
            presets.push_back(Preset{name, category, defaultEntries()});
            // Duplicates are tracked per preset, so the next one may set the same parameters
            // again.
            setHere.clear();
            continue;
        }
        if (presets.empty())
            fail("a setting before the first [Name]");
        const std::optional<SettingText> setting = splitSetting(line);
        if (!setting)
            fail("expected MODULE/NAME = VALUE, not \"" + std::string(line) + "\"");
        // Rebuilt from the split parts, so "VCF/Cutoff=0.4" and "VCF / Cutoff = 0.5" count as the
        // same parameter.
        const std::string key = setting->module + "/" + setting->name;
        if (!setHere.insert(key).second)
            fail(key + " is set twice in \"" + presets.back().name + "\"");
        try {
            applySetting(presets.back().entries, setting->module, setting->name, setting->value);
        } catch (const std::invalid_argument& e) {
            fail(e.what());
        }
    }
    return presets;
}

std::vector<Preset> readPresetFiles(const std::vector<std::filesystem::path>& files)
{
    std::vector<Preset> all;
    std::map<std::string, std::string> seen; // name -> file
    for (const std::filesystem::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in)
            throw PresetTextError(file.string() + ": cannot be read");
        std::ostringstream text;
        // An empty file sets the fail bit of text, but str() still returns an empty string, so the
        // file simply yields no presets.
        text << in.rdbuf();
        for (Preset& preset : parsePresetText(text.str(), file.stem().string(), file.string())) {
            // The map spans all files, and this is also where a name used twice within one file is
            // caught, since parsePresetText does not compare names.
            const auto [it, fresh] = seen.emplace(preset.name, file.string());
            if (!fresh)
                throw PresetTextError(file.string() + ": the name \"" + preset.name + "\" is also used in " +
                                      it->second);
            all.push_back(std::move(preset));
        }
    }
    return all;
}

} // namespace ambrel::presets
