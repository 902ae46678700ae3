// The built bundle as a host meets it: factory, classes, buses, parameters,
// units, state, rendering.

#include "params/ParamTables.h"
#include "vst3host/Module.h"
#include "vst3host/ParameterList.h"
#include "vst3host/PluginInstance.h"
#include "vst3host/StereoRenderer.h"

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstunits.h"

#include <gtest/gtest.h>

#include <string>

#include <cmath>
#include <cstring>
#include <string>
#include <map>
#include <random>

using namespace Steinberg;
using namespace Steinberg::Vst;
using ambrel::host::Module;
using ambrel::host::PluginInstance;
using ambrel::host::StereoRenderer;
namespace tables = Steinberg::Vst::AmbrelSynth;

namespace {
// Bundle loading is shared by the tests below. A failure is recorded with EXPECT, which does not
// stop the test, so the null module still comes back and callers that need it assert on it
// themselves.
std::shared_ptr<Module> loadBundle() {
    std::string error;
    auto module = Module::load(AMBREL_TEST_BUNDLE, error);
    EXPECT_TRUE(module) << error;
    return module;
}

// Builds the named plug-in from a loaded module, by default the variant without editor. As in
// loadBundle, a failure is reported here but returned as null, so callers must assert before they
// dereference the result.
std::unique_ptr<PluginInstance> instance(const std::shared_ptr<Module>& module, const char* name = "Ambrel Synth no UI") {
    std::string error;
    auto p = PluginInstance::create(module, name, error);
    EXPECT_TRUE(p) << error;
    return p;
}

// The same setup has to go to startProcessing and to the StereoRenderer. The block argument is the
// largest block a test may then process, not the size it must use; most tests run much smaller
// blocks.
ProcessSetup setup(double rate = 48000.0, int32 block = 8192) { return ProcessSetup{kRealtime, kSample32, block, rate}; }

// Narrows each UTF-16 unit to one char, so it suits text that is plain ASCII. The bound of 128
// ends the loop even when the array holds no terminator.
std::string ascii(const String128 s) {
    std::string out;
    for (int i = 0; i < 128 && s[i]; ++i) out.push_back(static_cast<char>(s[i]));
    return out;
}

// Accepts finite samples that are either exactly zero or at least the smallest normal float, about
// 1.18e-38, in size. Zero needs its own test because it also lies below that limit.
bool clean(std::span<const float> x) {
    for (float v : x)
        if (!std::isfinite(v) || (v != 0.0f && std::fabs(v) < 1.17549435e-38f)) return false;
    return true;
}
} // namespace

TEST(BundleHost, FactoryOffersTwoPairedPlugIns) {
    auto module = loadBundle();
    ASSERT_TRUE(module);
    // An exact comparison: any further factory flag would fail here as well.
    EXPECT_EQ(module->factoryInfo().flags, PFactoryInfo::kUnicode);
    const auto& classes = module->classes();
    // The loop below indexes four entries, so a different count has to end the test at this point.
    ASSERT_EQ(classes.size(), 4u);
    const char* names[] = {"Ambrel Synth", "Ambrel Synth", "Ambrel Synth no UI", "Ambrel Synth no UI"};
    // Classes come in pairs, the component at an even index and its controller right after it.
    // Index 2, for example, is the audio effect class of the variant without UI and index 3 its
    // controller.
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(classes[i].name, names[i]);
        EXPECT_EQ(classes[i].category, i % 2 == 0 ? kVstAudioEffectClass : kVstComponentControllerClass);
        EXPECT_EQ(classes[i].subCategories, i % 2 == 0 ? "Instrument|Synth" : "");
        EXPECT_EQ(classes[i].version, AMBREL_VERSION);
        EXPECT_EQ(classes[i].cardinality, PClassInfo::kManyInstances);
    }
    for (const char* name : {"Ambrel Synth", "Ambrel Synth no UI"}) {
        auto p = instance(module, name);
        ASSERT_TRUE(p);
        TUID controller;
        ASSERT_EQ(p->component().getControllerClassId(controller), kResultOk);
        // A host finds the controller through the id that the component reports. Looking the class
        // up by name and category gives the id to compare with, so a component paired with the
        // other variant's controller would fail.
        const auto* pair = module->findClass(name, kVstComponentControllerClass);
        ASSERT_TRUE(pair);
        EXPECT_EQ(FUID::fromTUID(controller), pair->cid);
        // Only the variant with editor has a view, and only in a build with the editor.
        IPlugView* view = p->controller().createView(ViewType::kEditor);
        EXPECT_EQ(view != nullptr, AMBREL_WITH_EDITOR && std::string(name) == "Ambrel Synth") << name;
        // createView hands over a reference that the caller owns, so it is released here, before
        // the plug-in instance goes away.
        if (view) view->release();
    }
}

TEST(BundleHost, BusesAndSampleSizes) {
    auto module = loadBundle();
    auto p = instance(module);
    ASSERT_TRUE(p);
    IComponent& c = p->component();
    EXPECT_EQ(c.getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(c.getBusCount(kAudio, kInput), 0);
    EXPECT_EQ(c.getBusCount(kEvent, kInput), 1);
    EXPECT_EQ(c.getBusCount(kEvent, kOutput), 0);
    BusInfo out{};
    ASSERT_EQ(c.getBusInfo(kAudio, kOutput, 0, out), kResultOk);
    EXPECT_EQ(ascii(out.name), "Audio Output");
    EXPECT_EQ(out.channelCount, 2);
    BusInfo in{};
    ASSERT_EQ(c.getBusInfo(kEvent, kInput, 0, in), kResultOk);
    EXPECT_EQ(ascii(in.name), "Event Input");
    EXPECT_EQ(p->processor().canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(p->processor().canProcessSampleSize(kSample64), kResultFalse);
    SpeakerArrangement mono = SpeakerArr::kMono, stereo = SpeakerArr::kStereo;
    // There is no audio input, hence the null pointer with count 0. Mono must be turned down, as
    // the single output bus has two channels.
    EXPECT_EQ(p->processor().setBusArrangements(nullptr, 0, &mono, 1), kResultFalse);
    EXPECT_EQ(p->processor().setBusArrangements(nullptr, 0, &stereo, 1), kResultTrue);
}

TEST(BundleHost, ParametersAndUnitsFollowTheTables) {
    auto module = loadBundle();
    auto p = instance(module);
    ASSERT_TRUE(p);
    IEditController& controller = p->controller();
    ASSERT_EQ(controller.getParameterCount(), 78);
    FUnknownPtr<IUnitInfo> units(&controller);
    // The controller is queried for the unit interface; the pointer is null if it does not offer
    // one.
    ASSERT_TRUE(units);
    EXPECT_EQ(units->getUnitCount(), 16);

    // Walks the tables and the host's parameter list side by side. Since index advances just for
    // rows that are real parameters, one missing, extra or reordered parameter shifts the later
    // comparisons and makes them fail too.
    ambrel::host::ParameterList list(controller);
    int32 index = 0;
    for (const tables::ProcessorInfo* table : {&tables::polySynthInfo(), &tables::performanceInfo()}) {
        for (const auto& m : table->modules) {
            for (const auto& row : m.params) {
                if (row.type == tables::ParamInfo::kNone) continue;
                const ParamID tag = tables::makeTag(table->id, m.id, row.id);
                const auto& entry = list.entries().at(static_cast<size_t>(index++));  // hosts list them in this order
                EXPECT_EQ(entry.info.id, tag);
                EXPECT_EQ(entry.title, row.name) << tag;
                EXPECT_EQ(entry.unit, m.name) << tag;
                // Adding 1 keeps the first module of processor 0 off id 0, which VST 3 reserves
                // for the root unit. Module 3 of processor 1 would get 1 x 100 + 3 + 1 = 104.
                EXPECT_EQ(entry.info.unitId, table->id * 100 + m.id + 1);
                const bool isList = row.type == tables::ParamInfo::kInt && !row.labels.empty();
                // 9 is kCanAutomate (1) plus kIsList (8). An integer without labels is a plain
                // stepped value and carries the automation flag alone.
                EXPECT_EQ(entry.info.flags, isList ? 9 : 1) << tag;
                // VST 3 counts the steps between values, not the values: a list of three labels
                // has 2 steps, an integer range from -2 to 2 has 4, and 0 means continuous.
                const int32 steps = row.type == tables::ParamInfo::kFloat ? 0
                                    : isList ? static_cast<int32>(row.labels.size()) - 1
                                             : row.max.i - row.min.i;
                EXPECT_EQ(entry.info.stepCount, steps) << tag;
                // The default is stored as either a float or an integer, so the row's type decides
                // which member may be read.
                const double def = row.type == tables::ParamInfo::kFloat ? row.toNormalized(row.defaultValue.f)
                                                                         : row.toNormalized(row.defaultValue.i);
                EXPECT_NEAR(entry.info.defaultNormalizedValue, def, 1e-6) << tag;
            }
        }
    }
    // The tables must also run out exactly where the host's list does; the lookups above would not
    // notice parameters left over at its end.
    EXPECT_EQ(index, 78);
    String128 text{};
    // Normalized 1.0 selects the last entry of a list parameter.
    ASSERT_EQ(controller.getParamStringByValue(tables::param::vcf::type.tag, 1.0, text), kResultOk);
    EXPECT_EQ(ascii(text), "T-Ladder");
}

// Both plug-ins show every value in its unit and take the shown text back:
// for every parameter at its default, the text read back gives a value that
// shows the same text.
TEST(BundleHost, HostsShowAndTakeValuesInTheirUnits) {
    auto module = loadBundle();
    for (const char* name : {"Ambrel Synth no UI", "Ambrel Synth"}) {
        SCOPED_TRACE(name);
        auto p = instance(module, name);
        ASSERT_TRUE(p);
        IEditController& controller = p->controller();
        String128 text{};
        ASSERT_EQ(controller.getParamStringByValue(tables::param::vcf::cutoff.tag, 0.75, text), kResultOk);
        EXPECT_EQ(ascii(text), "1.76 kHz");
        for (int32 i = 0; i < controller.getParameterCount(); ++i) {
            ParameterInfo info{};
            ASSERT_EQ(controller.getParameterInfo(i, info), kResultOk);
            ASSERT_EQ(controller.getParamStringByValue(info.id, info.defaultNormalizedValue, text), kResultOk);
            const std::string shown = ascii(text);
            // Starts outside the normalized range, so a call that reports success without writing
            // a value does not pass for a valid result.
            ParamValue back = -1;
            ASSERT_EQ(controller.getParamValueByString(info.id, text, back), kResultOk) << info.id << " '" << shown << "'";
            ASSERT_EQ(controller.getParamStringByValue(info.id, back, text), kResultOk);
            EXPECT_EQ(ascii(text), shown) << info.id;
        }
        String128 garbage{};
        // Widens the characters one by one. The array was zeroed, so the text stays terminated
        // after the fourth character.
        for (int k = 0; "loud"[k]; ++k) garbage[k] = static_cast<TChar>("loud"[k]);
        ParamValue v = 0;
        // Text that holds no number has to be refused, not read as zero.
        EXPECT_EQ(controller.getParamValueByString(tables::param::delay::timeL.tag, garbage, v), kResultFalse);
    }
}

namespace {
// The plain values of a component state, as normalized values by tag.
std::map<ParamID, double> normalizedValuesOf(const std::vector<uint8_t>& state) {
    std::map<ParamID, double> out;
    // Copies the bytes instead of casting the pointer, since the position in the byte vector need
    // not be aligned for an int32.
    auto i32 = [&](size_t at) {
        int32_t v = 0;
        std::memcpy(&v, state.data() + at, 4);
        return v;
    };
    size_t at = 4;  // after the header
    // An entry is four int32 fields followed by its value. The first one has its ids at bytes 4, 8
    // and 12, its type at 16 and its value at 20, so the next entry starts at 24. A processor id
    // of -1 ends the list.
    while (at + 4 <= state.size() && i32(at) != -1) {
        const int32_t processorId = i32(at), moduleId = i32(at + 4), paramId = i32(at + 8), type = i32(at + 12);
        at += 16;
        const tables::ProcessorInfo* table = tables::processorInfo(processorId);
        const tables::ParamInfo* row = table ? table->find(moduleId, paramId) : nullptr;
        // The position moves past the value even if no table row matches, otherwise the following
        // entries would be read out of step. A type that is neither float nor integer has no
        // value, so just its 16 bytes are passed.
        if (type == tables::ParamInfo::kFloat) {
            float v = 0.0f;
            std::memcpy(&v, state.data() + at, 4);
            if (row) out[tables::makeTag(processorId, moduleId, paramId)] = row->toNormalized(v);
            at += 4;
        } else if (type == tables::ParamInfo::kInt) {
            if (row) out[tables::makeTag(processorId, moduleId, paramId)] = row->toNormalized(i32(at));
            at += 4;
        }
    }
    return out;
}
} // namespace

// What a host shows as a parameter's default is what a fresh instance plays,
// and sending that default back ("reset to default") leaves the sound where it was.
TEST(BundleHost, HostsSeeTheDefaultsTheEnginePlays) {
    auto module = loadBundle();
    ASSERT_TRUE(module);
    const auto* controllerClass = module->findClass("Ambrel Synth no UI", kVstComponentControllerClass);
    ASSERT_TRUE(controllerClass);
    // This controller is created straight from the factory, without a component beside it. Its
    // values can therefore come from its own defaults alone, which makes them an independent check
    // on what the engine saves.
    FUnknown* object = nullptr;
    ASSERT_EQ(module->factory().createInstance(controllerClass->cid.toTUID(), IEditController::iid,
                                                reinterpret_cast<void**>(&object)),
              kResultOk);
    // The false adopts the reference that createInstance already counted; adding another one would
    // leak the object.
    IPtr<IEditController> fresh(static_cast<IEditController*>(object), false);  // no component state given
    ASSERT_EQ(fresh->initialize(&module->hostContext()), kResultOk);

    auto p = instance(module);
    ASSERT_TRUE(p);
    std::vector<uint8_t> state;
    ASSERT_EQ(p->getComponentState(state), kResultOk);
    const auto played = normalizedValuesOf(state);
    // The map is keyed by tag and leaves out ids without a table row, so 78 entries mean 78
    // different known parameters.
    ASSERT_EQ(played.size(), 78u);

    ASSERT_EQ(fresh->getParameterCount(), 78);
    std::string error;
    ASSERT_TRUE(p->startProcessing(setup(), error)) << error;
    StereoRenderer r(p->processor(), setup());
    for (int32 i = 0; i < 78; ++i) {
        ParameterInfo info{};
        ASSERT_EQ(fresh->getParameterInfo(i, info), kResultOk);
        ASSERT_TRUE(played.count(info.id)) << info.id;
        EXPECT_NEAR(info.defaultNormalizedValue, played.at(info.id), 1e-6) << info.id;
        EXPECT_NEAR(fresh->getParamNormalized(info.id), played.at(info.id), 1e-6) << info.id;
        EXPECT_NEAR(p->controller().getParamNormalized(info.id), played.at(info.id), 1e-6) << info.id;
        // Queues the displayed default as an automation point at frame 0. All of them are sent
        // together in the process calls after the loop.
        r.inputChanges().add(info.id, 0, info.defaultNormalizedValue);
    }
    for (int block = 0; block < 3; ++block) ASSERT_EQ(r.process(256), kResultOk);
    p->stopProcessing();
    std::vector<uint8_t> afterReset;
    ASSERT_EQ(p->getComponentState(afterReset), kResultOk);
    for (const auto& [tag, value] : normalizedValuesOf(afterReset)) {
        // Takes the tag apart again: 1061 gives processor 1061 >> 10 = 1, module (1061 >> 5) & 31
        // = 1 and parameter 1061 & 31 = 5. The row exists, because normalizedValuesOf keeps no tag
        // without one.
        const tables::ParamInfo* row = tables::processorInfo(static_cast<int32_t>(tag >> 10))->find((tag >> 5) & 31, tag & 31);
        if (row->type == tables::ParamInfo::kInt)
            EXPECT_EQ(value, played.at(tag)) << tag;  // the same label, exactly
        else
            EXPECT_NEAR(value, played.at(tag), 1e-6) << tag;
    }
    // Balances the initialize call above; it has to come before the last reference is dropped.
    fresh->terminate();
}

TEST(BundleHost, StateRoundTripIsBitExactAndFollowsAutomation) {
    auto module = loadBundle();
    auto a = instance(module);
    ASSERT_TRUE(a);
    std::string error;
    ASSERT_TRUE(a->startProcessing(setup(), error)) << error;
    {
        StereoRenderer r(a->processor(), setup());
        // One point per parameter, plus a ramp on "VCF" "Cutoff".
        r.inputChanges().add(tables::param::delay::timeL.tag, 0, 0.3);
        r.inputChanges().add(tables::param::vcf::type.tag, 0, 1.0);  // "VCF" "Type" -> T-Ladder
        r.inputChanges().add(tables::param::vco2::fine.tag, 0, 0.9);
        r.inputChanges().add(tables::param::vcf::cutoff.tag, 0, 0.0);
        r.inputChanges().add(tables::param::vcf::cutoff.tag, 511, 1.0);
        // Three blocks of 256 frames start at 0, 256 and 512. The third is needed for the cutoff
        // point at frame 511 to have taken effect before the state is saved.
        for (int block = 0; block < 3; ++block) ASSERT_EQ(r.process(256), kResultOk);
    }
    a->stopProcessing();
    std::vector<uint8_t> saved;
    ASSERT_EQ(a->getComponentState(saved), kResultOk);
    ASSERT_EQ(saved.size(), 1600u);

    auto b = instance(module);
    ASSERT_TRUE(b);
    ASSERT_EQ(b->setComponentState(saved), kResultOk);
    std::vector<uint8_t> again;
    // Saving again straight after loading compares the raw bytes, so even a rounding in the last
    // bit of one float would show.
    ASSERT_EQ(b->getComponentState(again), kResultOk);
    EXPECT_EQ(again, saved);
    // Continuous values pass through a 32-bit float in the state and get a small tolerance. The
    // list entry and the end of the ramp are exactly 1.0 and need none.
    EXPECT_NEAR(b->controller().getParamNormalized(tables::param::delay::timeL.tag), 0.3, 1e-7);
    EXPECT_DOUBLE_EQ(b->controller().getParamNormalized(tables::param::vcf::type.tag), 1.0);
    EXPECT_NEAR(b->controller().getParamNormalized(tables::param::vco2::fine.tag), 0.9, 1e-6);
    // the ramp's end, delivered at the block starting at 512
    EXPECT_DOUBLE_EQ(b->controller().getParamNormalized(tables::param::vcf::cutoff.tag), 1.0);
}

TEST(BundleHost, MalformedStatesAreRefusedWithoutHarm) {
    auto module = loadBundle();
    auto p = instance(module);
    ASSERT_TRUE(p);
    std::vector<uint8_t> good;
    ASSERT_EQ(p->getComponentState(good), kResultOk);

    auto wrongHeader = good;
    wrongHeader[1] ^= 0x40;
    EXPECT_EQ(p->setComponentState(wrongHeader), kResultFalse);
    // The cuts fall at an empty state, inside the header, inside the first entry, one byte before
    // that entry's end at 24, further into the list, and one byte short of the full 1600.
    for (size_t cut : {0u, 2u, 8u, 23u, 1000u, 1599u}) {
        std::vector<uint8_t> t(good.begin(), good.begin() + static_cast<long>(cut));
        EXPECT_EQ(p->setComponentState(t), kResultFalse) << cut;
    }
    // Unknown ids and out-of-range values: read, skipped or limited.
    auto odd = good;
    const auto put = [&](size_t at, int32 v) { std::memcpy(odd.data() + at, &v, 4); };
    put(4 + 8, 25);                 // first entry: parameter 25 of "VCO 1"
    put(4 + 20 * 48 + 4, 99);       // an entry with module 99
    // Four bytes of 0x7f make a float of about 3.4e38, which is finite but far beyond a
    // parameter's range. It overwrites the value field of the second entry.
    std::memset(odd.data() + 4 + 20 + 16, 0x7f, 4);  // a huge float
    EXPECT_EQ(p->setComponentState(odd), kResultOk);
    for (int32 i = 0; i < p->controller().getParameterCount(); ++i) {
        ParameterInfo info{};
        p->controller().getParameterInfo(i, info);
        const double v = p->controller().getParamNormalized(info.id);
        // Written as two comparisons joined by "and", so that a NaN fails as well.
        EXPECT_TRUE(v >= 0.0 && v <= 1.0) << info.id;
    }

    // The fixed seed gives the same noise on each run, so a failing round can be repeated.
    std::mt19937 random(1234);
    std::vector<uint8_t> garbage(1 << 20);
    for (int round = 0; round < 8; ++round) {
        for (auto& b : garbage) b = static_cast<uint8_t>(random());
        // Even rounds are almost sure to stop at the header check. Odd rounds get past it and make
        // the entry reader work through a megabyte of random ids and types.
        if (round % 2) std::memcpy(garbage.data(), good.data(), 4);  // a valid header, then noise
        const tresult r = p->setComponentState(garbage);
        EXPECT_TRUE(r == kResultOk || r == kResultFalse);
    }
    // After all the refused and odd input, the same instance must still save a state of full size.
    std::vector<uint8_t> after;
    EXPECT_EQ(p->getComponentState(after), kResultOk);
    EXPECT_EQ(after.size(), 1600u);
}

TEST(BundleHost, HostBlockSizesGiveTheSameOutput) {
    auto module = loadBundle();
    std::vector<float> reference;
    // The first pattern becomes the reference for the rest. The last one mixes very short and long
    // blocks, so block edges fall at irregular frames.
    for (const std::vector<int32>& pattern : std::vector<std::vector<int32>>{{256}, {64}, {1000}, {3, 700, 1, 89}}) {
        auto p = instance(module);
        ASSERT_TRUE(p);
        std::string error;
        ASSERT_TRUE(p->startProcessing(setup(), error)) << error;
        StereoRenderer r(p->processor(), setup());
        std::vector<float> out;
        int64 position = 0;
        for (size_t i = 0; position < 8192; ++i) {
            // The final block is shortened so that each pattern renders exactly 8192 frames. With
            // blocks of 1000, eight of them reach 8000 and the ninth has 192.
            const int32 n = std::min<int32>(pattern[i % pattern.size()], static_cast<int32>(8192 - position));
            // Note positions are absolute, and each is turned into an offset within the block that
            // contains it. Frame 3000 is offset 184 in the 256-frame block starting at 2816, but
            // offset 0 in a 1000-frame block.
            for (int64 f : {100, 3000, 6000})
                if (f >= position && f < position + n) r.events().addNoteOn(static_cast<int32>(f - position), 60, 0.9f);
            ASSERT_EQ(r.process(n), kResultOk);
            EXPECT_TRUE(clean(r.left()) && clean(r.right()));
            out.insert(out.end(), r.left().begin(), r.left().end());
            position += n;
        }
        if (reference.empty())
            reference = out;
        else
            EXPECT_EQ(out, reference);
        p->stopProcessing();
    }
}

TEST(BundleHost, RepeatedLifecyclesAndSampleRates) {
    auto module = loadBundle();
    auto p = instance(module);
    ASSERT_TRUE(p);
    // One instance is started and stopped for each rate in turn, so anything left from the
    // previous rate would carry over. The list goes well beyond usual rates and includes
    // fractional ones.
    for (double rate : {22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0, 1234.5678, 1234567.8}) {
        std::string error;
        ASSERT_TRUE(p->startProcessing(setup(rate, 4096), error)) << error;
        StereoRenderer r(p->processor(), setup(rate, 4096));
        r.events().addNoteOn(0, 69, 1.0f);
        // Covers a single frame, the full block size announced in the setup, an empty block, and a
        // normal block after the empty one.
        for (int32 n : {1, 4096, 0, 333}) {
            ASSERT_EQ(r.process(n), kResultOk);
            EXPECT_TRUE(clean(r.left()) && clean(r.right())) << rate;
        }
        p->stopProcessing();
    }
}
