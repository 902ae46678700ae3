/*
 * Finds the preset files this plug-in can use and extracts the component state from their bytes.
 * Control passes through two checks in turn: readVstPreset takes the container apart, then
 * readComponentState checks the state inside it, with the class ID compared in between. The folder
 * functions only build paths, and listPresetFolder is the one that walks the disk; failures there
 * shorten the list instead of being reported.
 */
#include "PresetLibrary.h"

#include "PresetValues.h"
#include "VstPresetFile.h"

#include "plugin/PluginIds.h"

#include <algorithm>
#include <system_error>

namespace ambrel::presets {

namespace ids = Steinberg::Vst::AmbrelSynth::ids;
namespace fs = std::filesystem;

const std::vector<std::string>& ownClassIds()
{
    static const std::vector<std::string> classIds{
        classIdText(ids::kProcessorWithUI.l1, ids::kProcessorWithUI.l2, ids::kProcessorWithUI.l3,
                    ids::kProcessorWithUI.l4),
        classIdText(ids::kProcessorNoUI.l1, ids::kProcessorNoUI.l2, ids::kProcessorNoUI.l3, ids::kProcessorNoUI.l4)};
    return classIds;
}

std::optional<std::vector<std::uint8_t>> presetComponentState(std::span<const std::uint8_t> fileBytes,
                                                             std::string& why)
{
    std::optional<VstPreset> preset = readVstPreset(fileBytes, why);
    if (!preset)
        return std::nullopt;
    const std::vector<std::string>& own = ownClassIds();
    if (std::find(own.begin(), own.end(), preset->classId) == own.end()) {
        why = "the preset is for another plug-in (class ID " + preset->classId + ")";
        return std::nullopt;
    }
    // The parsed values are dropped. Only the verdict counts, and the caller gets the file's own
    // state bytes.
    if (!readComponentState(preset->componentState, why))
        return std::nullopt;
    return std::move(preset->componentState);
}

std::vector<PresetFileEntry> listPresetFolder(const fs::path& folder)
{
    std::vector<PresetFileEntry> entries;
    std::error_code ec;
    for (fs::directory_iterator category(folder, ec), end; !ec && category != end; category.increment(ec)) {
        if (!category->is_directory(ec))
            continue;
        // A separate error code, so that one unreadable category ends only its own listing and the
        // outer loop goes on.
        std::error_code inner;
        for (fs::directory_iterator file(category->path(), inner); !inner && file != end; file.increment(inner)) {
            if (file->path().extension() == ".vstpreset" && file->is_regular_file(inner))
                entries.push_back({category->path().filename().string(), file->path().stem().string(), file->path()});
        }
    }
    // Names compare byte by byte, so upper case sorts before lower case: "Zap" comes before
    // "alpha".
    std::sort(entries.begin(), entries.end(), [](const PresetFileEntry& a, const PresetFileEntry& b) {
        return a.category != b.category ? a.category < b.category : a.name < b.name;
    });
    return entries;
}

fs::path bundlePresetFolder(const fs::path& pluginPath)
{
    fs::path bundle = pluginPath;
    std::error_code ec;
    // Any path that is not a regular file, even one that does not exist, is taken as the bundle
    // folder itself.
    if (fs::is_regular_file(bundle, ec))
        bundle = bundle.parent_path().parent_path().parent_path(); // <bundle>/Contents/<arch>/<module>.so
    return bundle / "Contents" / "Resources" / "Presets";
}

fs::path userPresetFolder(const fs::path& home, const std::string& className)
{
    // Without this the result would be a relative path, resolved against the current directory.
    if (home.empty())
        return {};
    return home / ".vst3" / "presets" / ids::kVendor / className;
}

} // namespace ambrel::presets
