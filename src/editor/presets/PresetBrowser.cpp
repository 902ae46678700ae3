/*
 * Lists preset files from a factory and a user folder, reads them into normalized parameter
 * values, and loads, matches, saves and deletes them. Entries are referred to by index, so each
 * rebuild of the list looks up the current entry and the stepping position again by user flag,
 * category and name. A load sends the file's values out as edits and keeps a copy; reported
 * parameter changes are then compared with that copy to count the values that differ. Saving turns
 * the parameters back into a component state, writes the file and makes it current.
 */
#include "editor/presets/PresetBrowser.h"

#include "PresetLibrary.h"
#include "PresetName.h"
#include "PresetValues.h"
#include "VstPresetFile.h"

#include "params/ParamInfo.h"
#include "params/ParamTables.h"
#include "plugin/PluginIds.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <set>
#include <system_error>

namespace ambrel::editor {

namespace fs = std::filesystem;
namespace AS = Steinberg::Vst::AmbrelSynth;

namespace {

// No preset file of this plug-in comes near this; anything larger is refused
// unread.
constexpr std::uintmax_t kMaxFileSize = 1 << 20;
// Values closer than this are the same setting (a knob moves them by far more).
constexpr double kSameValue = 1e-6;
constexpr const char* kUserCategory = "User";

// Processor id 0 selects the poly synth table, any other id the performance table. The result may
// be null, so callers test it before converting a value.
const AS::ParamInfo* rowOf(const presets::StateEntry& e) {
    const AS::ProcessorInfo& table = e.processorId == 0 ? AS::polySynthInfo() : AS::performanceInfo();
    return table.find(e.moduleId, e.paramId);
}

std::uint32_t tagOf(const presets::StateEntry& e) { return AS::makeTag(e.processorId, e.moduleId, e.paramId); }

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

} // namespace

// The output vector is cleared only once the whole file has parsed, so on failure the caller's
// vector keeps its earlier contents.
bool readPresetValues(const fs::path& path, std::vector<PresetValue>& values, std::string& why) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) {
        why = "the file cannot be read (" + ec.message() + ")";
        return false;
    }
    // Checked before the buffer is allocated: 1 << 20 is 1048576 bytes, and a file of exactly that
    // size still passes.
    if (size > kMaxFileSize) {
        why = "the file is far too large for a preset of this plug-in";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    // Exactly the measured number of bytes must arrive; a file that has shrunk since it was
    // measured fails here instead of being parsed with zeros at its end.
    if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
        why = "the file cannot be read";
        return false;
    }
    const auto state = presets::presetComponentState(bytes, why);
    if (!state) return false;
    const auto entries = presets::readComponentState(*state, why);
    if (!entries) return false;
    values.clear();
    for (const presets::StateEntry& e : *entries) {
        // Entries without a value type, and those with no row in the parameter tables, are left
        // out, so the result can be shorter than the stored state.
        if (e.type == AS::ParamInfo::kNone) continue;
        const AS::ParamInfo* row = rowOf(e);
        if (!row) continue;
        const double n = e.type == AS::ParamInfo::kFloat ? row->toNormalized(e.floatValue) : row->toNormalized(e.intValue);
        values.push_back({tagOf(e), n});
    }
    return true;
}

// Nothing is listed yet: until rescan has run, step reports that there are no presets and load
// refuses every index.
PresetBrowser::PresetBrowser(PresetParameters& p, fs::path factoryFolder, fs::path userFolder)
    : parameters(p), factoryRoot(std::move(factoryFolder)), userRoot(std::move(userFolder)) {}

// The pointer refers into the list and is invalid after the next relist; copy the entry if it must
// outlive one.
const PresetEntry* PresetBrowser::currentEntry() const {
    return current >= 0 ? &list[static_cast<std::size_t>(current)] : nullptr;
}

int PresetBrowser::find(bool user, const std::string& category, const std::string& name) const {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].user == user && list[i].category == category && list[i].name == name) return static_cast<int>(i);
    return -1;
}

void PresetBrowser::relist() {
    // Both entries are copied by value because clearing the list below destroys the originals and
    // makes the old indices meaningless.
    PresetEntry was;
    if (const PresetEntry* e = currentEntry()) was = *e;
    const bool hadCurrent = current >= 0;
    const bool hadPosition = position >= 0 && position < static_cast<int>(list.size());
    const PresetEntry at = hadPosition ? list[static_cast<std::size_t>(position)] : PresetEntry{};

    list.clear();
    // Holds names without categories, so a user file with a factory name is dropped even when it
    // lies in a different category folder.
    std::set<std::string> factoryNames;
    if (!factoryRoot.empty()) {
        for (presets::PresetFileEntry& f : presets::listPresetFolder(factoryRoot)) {
            factoryNames.insert(f.name);
            list.push_back({std::move(f.category), std::move(f.name), std::move(f.path), false});
        }
    }
    if (!userRoot.empty()) {
        for (presets::PresetFileEntry& f : presets::listPresetFolder(userRoot)) {
            // The installed factory set, or a file no preset name allows.
            if (factoryNames.count(f.name) || !presets::validPresetName(f.name)) continue;
            list.push_back({std::move(f.category), std::move(f.name), std::move(f.path), true});
        }
    }
    // The same preset may now have another index: if a new file sorts in ahead of it, 4 becomes 5.
    // A preset that is no longer listed gives -1, and stepping then falls back to the current
    // preset.
    current = hadCurrent ? find(was.user, was.category, was.name) : -1;
    position = hadPosition ? find(at.user, at.category, at.name) : -1;
    if (position < 0) position = current;
    if (current < 0) {
        loaded.clear();
        differing = 0;
    }
}

void PresetBrowser::rescan() {
    const bool hadCurrent = current >= 0;
    relist();
    if (!hadCurrent && current < 0) adoptMatchingPreset();
}

// Relies on the count kept by parameterChanged. A current preset that still matches is kept even
// if an earlier entry has the same values, and if nothing matches, the old one stays current and
// modified.
void PresetBrowser::soundReplaced() {
    if (current < 0 || differing > 0) adoptMatchingPreset();
}

void PresetBrowser::adoptMatchingPreset() {
    std::vector<PresetValue> values;
    const int same = identify(values);
    if (same >= 0) makeCurrent(same, asLoaded(values));
}

std::vector<PresetBrowser::Value> PresetBrowser::asLoaded(const std::vector<PresetValue>& values) {
    std::vector<Value> v;
    for (const PresetValue& f : values) v.push_back({f.tag, f.normalized, false});
    return v;
}

// Reads the files one by one until one matches, so the first in list order wins and a factory
// preset is preferred to a user preset with the same values. Unreadable files are skipped. On
// success the vector holds the matching file's values.
int PresetBrowser::identify(std::vector<PresetValue>& values) const {
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::string why;
        if (!readPresetValues(list[i].path, values, why)) continue;
        const bool same = std::all_of(values.begin(), values.end(), [this](const PresetValue& v) {
            return std::fabs(parameters.normalizedValue(v.tag) - v.normalized) <= kSameValue;
        });
        if (same) return static_cast<int>(i);
    }
    return -1;
}

void PresetBrowser::makeCurrent(int index, std::vector<Value> values) {
    current = index;
    position = index;
    loaded = std::move(values);
    compareWithParameters();
}

// Recounts from scratch, whatever flags the values came with. Afterwards the count equals the
// number of set flags, which parameterChanged maintains one change at a time.
void PresetBrowser::compareWithParameters() {
    differing = 0;
    for (Value& v : loaded) {
        v.differs = std::fabs(parameters.normalizedValue(v.tag) - v.normalized) > kSameValue;
        if (v.differs) ++differing;
    }
}

bool PresetBrowser::load(int index, std::string& message) {
    if (index < 0 || index >= static_cast<int>(list.size())) return false;
    const PresetEntry& entry = list[static_cast<std::size_t>(index)];
    std::vector<PresetValue> values;
    std::string why;
    // Stepping goes on from here even when the file does not load.
    position = index;
    if (!readPresetValues(entry.path, values, why)) {
        message = "Cannot load " + quoted(entry.name) + ": " + why;
        return false;
    }
    std::vector<Value> v = asLoaded(values);
    // Current before the edits, so that the changes they report match it.
    current = index;
    // All flags start unset and the count at 0, so a change reported during the edits is measured
    // against the new preset, not the previous one.
    loaded = v;
    differing = 0;
    for (const PresetValue& f : values) parameters.editParameter(f.tag, f.normalized);
    // Compares again with what the parameters hold after the edits; one that ended more than 1e-6
    // away from the file's value counts as modified.
    makeCurrent(index, std::move(v));
    message.clear();
    return true;
}

bool PresetBrowser::step(int direction, std::string& message) {
    const int n = static_cast<int>(list.size());
    if (n == 0) {
        message = "No presets found";
        return false;
    }
    // The remainder of a negative number is negative in C++, hence the added n. With 5 presets,
    // stepping back from 0 gives (-1 % 5 + 5) % 5 = 4, and forward from 4 gives 5 % 5 = 0.
    int next = 0;
    if (position < 0 || position >= n)
        next = direction >= 0 ? 0 : n - 1;
    else
        next = ((position + (direction >= 0 ? 1 : -1)) % n + n) % n;
    return load(next, message);
}

void PresetBrowser::parameterChanged(std::uint32_t tag, double normalized) {
    for (Value& v : loaded) {
        if (v.tag != tag) continue;
        const bool differs = std::fabs(normalized - v.normalized) > kSameValue;
        // Counts only transitions: a knob moved from a stored 0.5 to 0.6 and on to 0.7 raises the
        // count once, and returning to 0.5 lowers it again.
        if (differs != v.differs) {
            v.differs = differs;
            differs ? ++differing : --differing;
        }
        return;
    }
}

PresetBrowser::NameCheck PresetBrowser::checkName(const std::string& name) const {
    if (!presets::validPresetName(name)) return NameCheck::kInvalid;
    // A factory name in other letter case is refused too: it would read as
    // the factory preset in every list.
    const auto sameLetters = [](const std::string& a, const std::string& b) {
        // The sizes are compared first because this form of std::equal would otherwise read past
        // the end of a shorter b. The casts are needed since std::tolower is undefined for
        // negative char values.
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
               });
    };
    // Runs before the search of the user presets, so a user preset "lead" listed beside a factory
    // "Lead" still yields kFactory.
    for (const PresetEntry& e : list)
        if (!e.user && sameLetters(e.name, name)) return NameCheck::kFactory;
    for (const PresetEntry& e : list)
        if (e.user && e.name == name) return NameCheck::kReplaces;
    return NameCheck::kNew;
}

std::string PresetBrowser::refusal(NameCheck check, const std::string& name) {
    switch (check) {
    case NameCheck::kInvalid:
        return "A preset name has 1 to 31 letters, digits, blanks or marks, no / \\ : and no leading dot";
    case NameCheck::kFactory:
        return quoted(name) + " is a factory preset's name; factory presets cannot be overwritten";
    default:
        return {};
    }
}

std::vector<std::uint8_t> PresetBrowser::currentState() const {
    // Starting from the defaults keeps the full set of entries in their order; those without a
    // table row or value type keep their default contents.
    std::vector<presets::StateEntry> entries = presets::defaultEntries();
    for (presets::StateEntry& e : entries) {
        const AS::ParamInfo* row = rowOf(e);
        if (!row || e.type == AS::ParamInfo::kNone) continue;
        const double n = parameters.normalizedValue(tagOf(e));
        if (e.type == AS::ParamInfo::kFloat)
            e.floatValue = row->clampFloat(row->toPlainFloat(n));
        else
            e.intValue = row->clampInt(row->toPlainInt(n));
    }
    return presets::componentState(entries);
}

bool PresetBrowser::save(const std::string& name, std::string& message) {
    const NameCheck check = checkName(name);
    if (check == NameCheck::kInvalid || check == NameCheck::kFactory) {
        message = refusal(check, name);
        return false;
    }
    if (userRoot.empty()) {
        message = "Cannot save: there is no home folder for user presets";
        return false;
    }
    fs::path path;
    std::string category = kUserCategory;
    for (const PresetEntry& e : list)
        if (e.user && e.name == name) {
            path = e.path;
            category = e.category;
        }
    // Still empty when no user preset has this name. With a factory preset from "Bass" current,
    // the new file goes into "Bass" under the user folder.
    if (path.empty()) {
        if (const PresetEntry* e = currentEntry()) category = e->category;
        path = userRoot / category / (name + ".vstpreset");
    }
    const AS::ids::ClassId& id = AS::ids::kProcessorWithUI;
    const std::vector<std::uint8_t> bytes =
        presets::writeVstPreset(presets::classIdText(id.l1, id.l2, id.l3, id.l4), currentState());

    // Written next to its place and renamed over it: a failed write leaves
    // the old preset as it was.
    std::error_code ec;
    // An error here is not examined at once: without the folder the stream below cannot open, and
    // the flush test reports that.
    fs::create_directories(path.parent_path(), ec);
    fs::path temporary = path;
    temporary += ".saving";
    {
        // The enclosing block closes the stream before the file is renamed.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Flushing pushes out buffered bytes, so a failed open, write or flush is noticed while
        // the old preset is still in place.
        if (!out.flush()) {
            fs::remove(temporary, ec);
            message = "Cannot save " + quoted(name) + ": the user preset folder cannot be written";
            return false;
        }
    }
    fs::rename(temporary, path, ec);
    if (ec) {
        fs::remove(temporary, ec);
        message = "Cannot save " + quoted(name) + ": " + ec.message();
        return false;
    }
    // The saved file may shift the indices, so it is looked up again by identity before it becomes
    // current.
    relist();
    const int saved = find(true, category, name);
    std::vector<Value> v;
    for (const presets::StateEntry& e : presets::defaultEntries())
        if (e.type != AS::ParamInfo::kNone) v.push_back({tagOf(e), parameters.normalizedValue(tagOf(e)), false});
    if (saved >= 0) makeCurrent(saved, std::move(v));
    message = "Saved " + quoted(name);
    return true;
}

bool PresetBrowser::remove(int index, std::string& message) {
    if (index < 0 || index >= static_cast<int>(list.size())) return false;
    // A copy, because relist empties the list while the name is still needed for the message.
    const PresetEntry entry = list[static_cast<std::size_t>(index)];
    if (!entry.user) {
        message = quoted(entry.name) + " is a factory preset and cannot be deleted";
        return false;
    }
    std::error_code ec;
    // Removing a file that does not exist returns false without an error code, which gives the "it
    // is gone" message; listing again then drops the stale entry.
    if (!fs::remove(entry.path, ec) || ec) {
        message = "Cannot delete " + quoted(entry.name) + (ec ? ": " + ec.message() : std::string(": it is gone"));
        relist();
        return false;
    }
    // An emptied category folder goes too (the user folder itself stays).
    fs::remove(entry.path.parent_path(), ec);
    // Deleting the current preset leaves the sound without a preset.
    if (index == current) current = -1;
    // If the current preset was deleted, this also clears its stored values; otherwise the current
    // one is found at its new index, for example 6 instead of 7 after entry 4 is deleted.
    relist();
    message = "Deleted " + quoted(entry.name);
    return true;
}

} // namespace ambrel::editor
