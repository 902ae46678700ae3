// The factory presets: the generated .vstpreset files against their text
// sources, read with the SDK's own preset file reader and loaded into the
// built bundle; and what every preset sounds like, measured through the
// bundle as a host plays it.

#include "HostSession.h"

#include "PresetLibrary.h"
#include "PresetText.h"
#include "PresetValues.h"
#include "VstPresetFile.h"

#include "params/ParamRows.h"
#include "vst3host/Module.h"
#include "vst3host/PluginInstance.h"

#include <public.sdk/source/vst/vstpresetfile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <numeric>

namespace fs = std::filesystem;
namespace presets = ambrel::presets;
namespace Vst = Steinberg::Vst;
namespace AS = Steinberg::Vst::AmbrelSynth;
using ambrel::host::HostSession;

namespace {

std::vector<presets::Preset> textSources()
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(AMBREL_PRESET_SOURCES))
        if (entry.path().extension() == ".presets")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return presets::readPresetFiles(files);
}

const presets::StateEntry& entryOf(const presets::Preset& preset, const AS::param::Id& id)
{
    for (const presets::StateEntry& e : preset.entries)
        if (e.processorId == id.processorId && e.moduleId == id.moduleId && e.paramId == id.paramId)
            return e;
    throw std::logic_error("no such entry");
}

struct ClassCase {
    const char* className;
    fs::path folder;
};

std::vector<ClassCase> classCases()
{
    return {{"Ambrel Synth", fs::path(AMBREL_GENERATED_PRESETS) / "Ambrel Synth"},
            {"Ambrel Synth no UI", fs::path(AMBREL_GENERATED_PRESETS) / "Ambrel Synth no UI"},
            {"Ambrel Synth", presets::bundlePresetFolder(AMBREL_TEST_BUNDLE)}};
}

} // namespace

TEST(FactoryPresets, TheLibraryCoversEveryCategoryWithAHandfulEach)
{
    const std::vector<presets::Preset> all = textSources();
    EXPECT_GE(all.size(), 48u);
    std::map<std::string, int> perCategory;
    for (const presets::Preset& p : all)
        ++perCategory[p.category];
    for (const char* category : {"Arp", "Bass", "Brass & Strings", "FX", "Keys", "Lead", "Noise", "Pad"})
        EXPECT_GE(perCategory[category], 5) << category;
}

// Every generated file, of both classes and in the bundle, read with the SDK's
// reader: the class ID of its class, a component state that equals the text
// source parameter by parameter, and loaded with the SDK's loadPreset into
// the built bundle's component and controller, which give the same bytes back.
TEST(FactoryPresets, EveryFileLoadsThroughTheSdkReaderAndMatchesItsSource)
{
    const std::vector<presets::Preset> sources = textSources();
    std::string error;
    std::shared_ptr<ambrel::host::Module> module = ambrel::host::Module::load(AMBREL_TEST_BUNDLE, error);
    ASSERT_TRUE(module) << error;

    for (const ClassCase& c : classCases()) {
        SCOPED_TRACE(c.folder.string());
        std::unique_ptr<ambrel::host::PluginInstance> plugin =
            ambrel::host::PluginInstance::create(module, c.className, error);
        ASSERT_TRUE(plugin) << error;
        const Steinberg::FUID classId = Steinberg::FUID::fromTUID(plugin->classInfo().cid);

        const std::vector<presets::PresetFileEntry> files = presets::listPresetFolder(c.folder);
        ASSERT_EQ(files.size(), sources.size());
        for (const presets::Preset& source : sources) {
            SCOPED_TRACE(source.category + "/" + source.name);
            const fs::path path = c.folder / source.category / (source.name + ".vstpreset");
            ASSERT_TRUE(fs::exists(path));

            Steinberg::IBStream* stream = Vst::FileStream::open(path.c_str(), "rb");
            ASSERT_NE(stream, nullptr);
            Vst::PresetFile file(stream);
            ASSERT_TRUE(file.readChunkList());
            EXPECT_EQ(file.getClassID(), classId);
            const Vst::PresetFile::Entry* comp = file.getEntry(Vst::kComponentState);
            ASSERT_NE(comp, nullptr);
            EXPECT_FALSE(file.contains(Vst::kControllerState));
            ASSERT_TRUE(file.seekToComponentState());
            std::vector<std::uint8_t> state(static_cast<std::size_t>(comp->size));
            Steinberg::int32 read = 0;
            ASSERT_EQ(stream->read(state.data(), static_cast<Steinberg::int32>(state.size()), &read),
                      Steinberg::kResultOk);
            ASSERT_EQ(read, 1600);

            std::string why;
            const auto entries = presets::readComponentState(state, why);
            ASSERT_TRUE(entries) << why;
            ASSERT_EQ(entries->size(), source.entries.size());
            for (std::size_t i = 0; i < entries->size(); ++i)
                EXPECT_EQ((*entries)[i].text(), source.entries[i].text())
                    << source.entries[i].module << "/" << source.entries[i].name;

            stream->seek(0, Steinberg::IBStream::kIBSeekSet, nullptr);
            EXPECT_TRUE(Vst::PresetFile::loadPreset(stream, classId, &plugin->component(), &plugin->controller()));
            stream->release();

            std::vector<std::uint8_t> back;
            ASSERT_EQ(plugin->getComponentState(back), Steinberg::kResultOk);
            EXPECT_EQ(back, state);
            // And the controller shows the preset's values.
            const presets::StateEntry& cutoff = entryOf(source, AS::param::vcf::cutoff);
            EXPECT_NEAR(plugin->controller().normalizedParamToPlain(
                            AS::param::vcf::cutoff.tag, plugin->controller().getParamNormalized(AS::param::vcf::cutoff.tag)),
                        cutoff.floatValue, 1e-5);
        }
    }
}

namespace {

struct Measure {
    double peak = 0.0;
    double onsetDb = -200.0;    // mean power over the first half second
    double sustainDb = -200.0;  // mean power, 1.5 to 2.5 s after the keys went down
    double afterReleaseDb = -200.0; // the first 0.5 s after the release
    double endDb = -200.0;      // the last 0.5 s of the tail
};

double powerDb(const std::vector<float>& l, const std::vector<float>& r, std::int64_t from, std::int64_t to)
{
    double sum = 0.0;
    for (std::int64_t i = from; i < to; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const double a = static_cast<double>(l[k]);
        const double b = static_cast<double>(r[k]);
        sum += a * a + b * b;
    }
    const double mean = sum / (2.0 * static_cast<double>(to - from));
    return mean > 1e-20 ? 10.0 * std::log10(mean) : -200.0;
}

bool usesArpeggiator(const presets::Preset& p) { return entryOf(p, AS::param::arp::mode).intValue != 0; }
bool isSustained(const presets::Preset& p)
{
    return !usesArpeggiator(p) && entryOf(p, AS::param::eg3::sustain).floatValue >= 0.25f;
}

// Four keys held at velocity 1 for 2.5 s, then 6 s of tail, with the host's
// transport playing at 120 BPM.
Measure play(const presets::Preset& preset)
{
    constexpr double kRate = 48000.0;
    HostSession session(AMBREL_TEST_BUNDLE, kRate, 256, ambrel::host::Transport{120.0});
    EXPECT_TRUE(session.ready()) << session.error();
    if (!session.ready())
        return {};
    EXPECT_EQ(session.loadState(presets::componentState(preset.entries)), Steinberg::kResultOk);
    const std::int64_t hold = session.frames(2.5);
    for (const int key : {48, 55, 60, 64}) {
        session.noteOn(session.frames(0.05), key, 1.0f);
        session.noteOff(hold, key);
    }
    session.render(hold + session.frames(6.0));
    const std::vector<float>& l = session.left();
    const std::vector<float>& r = session.right();
    Measure m;
    for (std::size_t i = 0; i < l.size(); ++i)
        m.peak = std::max({m.peak, static_cast<double>(std::fabs(l[i])), static_cast<double>(std::fabs(r[i]))});
    m.onsetDb = powerDb(l, r, session.frames(0.05), session.frames(0.55));
    m.sustainDb = powerDb(l, r, session.frames(1.5), session.frames(2.5));
    m.afterReleaseDb = powerDb(l, r, hold, hold + session.frames(0.5));
    m.endDb = powerDb(l, r, static_cast<std::int64_t>(l.size()) - session.frames(0.5), static_cast<std::int64_t>(l.size()));
    return m;
}

} // namespace

// What every preset sounds like: no clipping with four keys at full velocity,
// sound while the keys are held (the arpeggiated ones with the transport
// playing), a tail that dies away after the release (the feedback effects
// included), and the sustained presets within 3 dB of their mean loudness.
TEST(FactoryPresets, EveryPresetSoundsCleanAndTheSustainedOnesMatchInLoudness)
{
    const std::vector<presets::Preset> all = textSources();
    std::vector<double> sustainedLevels;
    std::vector<const presets::Preset*> sustained;
    std::printf("%-16s %-22s %8s %9s %9s %9s\n", "category", "preset", "peak", "onset dB", "held dB", "tail dB");
    for (const presets::Preset& preset : all) {
        SCOPED_TRACE(preset.category + "/" + preset.name);
        const Measure m = play(preset);
        std::printf("%-16s %-22s %8.3f %9.1f %9.1f %9.1f%s\n", preset.category.c_str(), preset.name.c_str(), m.peak,
                    m.onsetDb, m.sustainDb, m.endDb, isSustained(preset) ? "  sustained" : "");
        EXPECT_LE(m.peak, 1.0);
        EXPECT_GT(m.peak, 0.05) << "nearly silent";
        EXPECT_GT(std::max(m.onsetDb, m.sustainDb), -40.0) << "silent while the keys are held";
        EXPECT_LT(m.endDb, -60.0) << "the tail does not die away";
        if (m.afterReleaseDb > -90.0) {
            EXPECT_LT(m.endDb, m.afterReleaseDb - 20.0) << "the tail does not die away";
        }
        if (isSustained(preset)) {
            sustainedLevels.push_back(m.sustainDb);
            sustained.push_back(&preset);
        }
    }
    ASSERT_GE(sustained.size(), 16u);
    const double mean =
        std::accumulate(sustainedLevels.begin(), sustainedLevels.end(), 0.0) / static_cast<double>(sustainedLevels.size());
    std::printf("sustained presets: %zu, mean loudness %.1f dB\n", sustained.size(), mean);
    for (std::size_t i = 0; i < sustained.size(); ++i)
        EXPECT_NEAR(sustainedLevels[i], mean, 3.0) << sustained[i]->name;
}
