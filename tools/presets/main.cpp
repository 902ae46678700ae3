// ambrel-presetgen OUTDIR SOURCE...
//
// Reads the preset text sources (one file per category) and writes one
// .vstpreset file per preset and class: OUTDIR/<class name>/<category>/<name>.vstpreset.
// Any mistake in a source is reported as "FILE:LINE: message" and fails the build.

#include "PresetText.h"
#include "PresetValues.h"
#include "VstPresetFile.h"

#include "plugin/PluginIds.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
namespace ids = Steinberg::Vst::AmbrelSynth::ids;

// Reads all sources before touching any output, so an exception from readPresetFiles leaves
// earlier output in place. Then each class gets its own folder tree with the same presets. Returns
// 2 for bad usage, 1 for a caught exception or a failed write.
int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: ambrel-presetgen OUTDIR SOURCE...\n");
        return 2;
    }
    try {
        const fs::path out = argv[1];
        std::vector<fs::path> sources(argv + 2, argv + argc);
        const std::vector<ambrel::presets::Preset> presets = ambrel::presets::readPresetFiles(sources);

        struct Class {
            const char* name;
            ids::ClassId id;
        };
        for (const Class& c : {Class{ids::kNameWithUI, ids::kProcessorWithUI}, Class{ids::kNameNoUI, ids::kProcessorNoUI}}) {
            const fs::path root = out / c.name;
            // Starting from an empty tree drops the files of presets since renamed or removed from
            // the sources. Only the class's own folder is deleted, not the rest of OUTDIR.
            fs::remove_all(root);
            const std::string classId = ambrel::presets::classIdText(c.id.l1, c.id.l2, c.id.l3, c.id.l4);
            for (const ambrel::presets::Preset& preset : presets) {
                const fs::path folder = root / preset.category;
                fs::create_directories(folder);
                // The state bytes don't depend on the class; the two files of a preset differ only
                // in the header's class ID.
                const std::vector<std::uint8_t> bytes =
                    ambrel::presets::writeVstPreset(classId, ambrel::presets::componentState(preset.entries));
                std::ofstream file(folder / (preset.name + ".vstpreset"), std::ios::binary);
                file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
                // Flushing here brings out buffered write errors while they can still be reported.
                // A failed open also ends up here, since the stream then stays in its failed
                // state.
                if (!file.flush()) {
                    std::fprintf(stderr, "ambrel-presetgen: cannot write %s\n",
                                 (folder / (preset.name + ".vstpreset")).c_str());
                    return 1;
                }
            }
        }
        std::printf("ambrel-presetgen: %zu presets for 2 classes in %s\n", presets.size(), out.c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
