// ambrel-lv2ttl OUTDIR [--no-ui] SOURCE...
//
// Writes the Turtle of the LV2 bundle into OUTDIR: manifest.ttl, the
// plug-in's description (ports from the parameter tables) and presets.ttl
// (the factory presets from their text sources, one category a file).

#include "lv2/Lv2Ports.h"
#include "lv2/Lv2Turtle.h"

#include "PresetText.h"

#include "AmbrelVersion.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {
bool write(const fs::path& file, const std::string& text) {
    // Binary mode writes the text byte for byte, with no newline translation.
    std::ofstream out(file, std::ios::binary);
    out << text;
    // A failed open or write leaves the stream in an error state, so this one test covers both.
    // Without the flush, an error on the last buffered bytes would surface in the destructor,
    // which reports nothing.
    if (out.flush()) return true;
    std::fprintf(stderr, "ambrel-lv2ttl: cannot write %s\n", file.c_str());
    return false;
}

// "1.0.10.0" -> minor 0, micro 10.
void versionParts(int& minor, int& micro) {
    int major = 0;
    // sscanf may have filled minor before it stopped, so anything short of three numbers puts both
    // back to 0: "1.2" would otherwise give minor 2.
    if (std::sscanf(ambrel::kVersion, "%d.%d.%d", &major, &minor, &micro) != 3) minor = micro = 0;
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: ambrel-lv2ttl OUTDIR [--no-ui] SOURCE...\n");
        return 2;
    }
    try {
        const fs::path out = argv[1];
        ambrel::lv2::TurtleOptions options;
        versionParts(options.minorVersion, options.microVersion);
        std::vector<fs::path> sources;
        for (int i = 2; i < argc; ++i) {
            // OUTDIR is taken by position, so the flag is recognised from the second argument on,
            // before, between or after the sources.
            if (std::strcmp(argv[i], "--no-ui") == 0)
                options.withUi = false;
            else
                sources.emplace_back(argv[i]);
        }
        // The sources are parsed before OUTDIR is created, so a mistake in a preset text ends the
        // run with nothing written.
        const auto presets = ambrel::presets::readPresetFiles(sources);
        fs::create_directories(out);
        // The chain stops at the first file that fails; those written before it stay in OUTDIR.
        if (!write(out / "manifest.ttl", ambrel::lv2::manifestTtl(options, presets)) ||
            !write(out / ambrel::lv2::kPluginTtl, ambrel::lv2::pluginTtl(options)) ||
            !write(out / ambrel::lv2::kPresetsTtl, ambrel::lv2::presetsTtl(presets)))
            return 1;
        std::printf("ambrel-lv2ttl: %zu ports and %zu presets in %s\n", ambrel::lv2::paramPorts().size() + 3,
                    presets.size(), out.c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
