#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ambrel::editor {

// What the browser needs of the edit controller: a parameter's normalized
// value, and setting one as an edit the host sees (beginEdit, the controller's
// own value, performEdit, endEdit), so that automation and undo record it.
class PresetParameters {
public:
    virtual double normalizedValue(std::uint32_t tag) const = 0;
    virtual void editParameter(std::uint32_t tag, double normalized) = 0;

protected:
    ~PresetParameters() = default;
};

// One parameter value of a preset, as the host's normalized value.
struct PresetValue {
    std::uint32_t tag;
    double normalized;
};

// The values a .vstpreset file of this plug-in sets, in state order, after
// checking the whole file; false with a one-line reason otherwise.
bool readPresetValues(const std::filesystem::path& path, std::vector<PresetValue>& values, std::string& why);

struct PresetEntry {
    std::string category;
    std::string name;
    std::filesystem::path path;
    bool user = false;
};

// The presets the editor offers: the factory set in the bundle and the user's
// own in the per-user folder, both laid out as <category>/<name>.vstpreset.
// The per-user folder also holds the installed copy of the factory set; a
// file there with a factory preset's name is that copy and is not listed
// again. Factory presets come first (by category, then name), then the user's.
//
// The browser remembers which preset was loaded last and the values it set;
// the sound counts as modified while any parameter differs from them.
// Everything here runs on the UI thread; files are read and written there.
class PresetBrowser {
public:
    PresetBrowser(PresetParameters& parameters, std::filesystem::path factoryFolder,
                  std::filesystem::path userFolder);

    // Lists both folders again. The current preset stays current if it is
    // still listed; without one, a listed preset whose values are the
    // current ones becomes current (a project reopened on a preset's sound).
    void rescan();

    const std::vector<PresetEntry>& entries() const { return list; }
    const std::filesystem::path& userFolder() const { return userRoot; }
    // Index into entries(), or -1 when no listed preset is loaded.
    int currentIndex() const { return current; }
    const PresetEntry* currentEntry() const;
    bool isModified() const { return current >= 0 && differing > 0; }

    // Loads a preset: the file is checked in full first (a file that does not
    // load changes nothing and gives a one-line reason in `message`), then
    // every parameter is set through PresetParameters::editParameter.
    bool load(int index, std::string& message);
    // The next (direction +1) or previous (-1) preset, wrapping around; from
    // no current preset, the first or the last. A preset that did not load
    // is stepped past.
    bool step(int direction, std::string& message);

    // A parameter changed, whoever changed it (the controller reports all).
    void parameterChanged(std::uint32_t tag, double normalized);
    // The host set a whole new sound (its own preset browser, a project, undo):
    // while the current preset no longer matches, a listed preset whose
    // values these are becomes current.
    void soundReplaced();

    enum class NameCheck {
        kNew,      // a valid name no preset has
        kReplaces, // the name of a user preset, which saving replaces
        kInvalid,  // not usable as a preset name
        kFactory,  // a factory preset's name (factory presets are never overwritten)
    };
    NameCheck checkName(const std::string& name) const;
    // Why a name of that check cannot be saved, as one line (empty for kNew and kReplaces).
    static std::string refusal(NameCheck check, const std::string& name);

    // Writes the current sound as a user preset: a new one goes into the
    // current preset's category (else "User"), a user preset of the same name
    // is replaced where it is. The saved preset becomes current, unmodified.
    bool save(const std::string& name, std::string& message);
    // Removes a user preset's file (never a factory preset).
    bool remove(int index, std::string& message);

    // The component state of the current parameter values, as the processor
    // writes it.
    std::vector<std::uint8_t> currentState() const;

private:
    struct Value {
        std::uint32_t tag;
        double normalized;
        bool differs;
    };

    PresetParameters& parameters;
    std::filesystem::path factoryRoot;
    std::filesystem::path userRoot;
    std::vector<PresetEntry> list;
    int current = -1;
    int position = -1; // where stepping goes on from: the current preset, or the last one tried
    std::vector<Value> loaded; // the values of the current preset
    std::size_t differing = 0;

    void makeCurrent(int index, std::vector<Value> values);
    void compareWithParameters();
    void relist();
    void adoptMatchingPreset();
    static std::vector<Value> asLoaded(const std::vector<PresetValue>& values);
    int find(bool user, const std::string& category, const std::string& name) const;
    int identify(std::vector<PresetValue>& values) const;
};

} // namespace ambrel::editor
