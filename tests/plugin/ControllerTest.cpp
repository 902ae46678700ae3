/*
 * Checks the edit controller from the host's side, with no audio component running: the parameters
 * and units it publishes, how it reads a component state, and how it turns values into text and
 * back. The fixture gives each test a freshly initialized controller and terminates it afterwards.
 * State tests write a little-endian stream field by field, rewind it, pass it to setComponentState
 * and read the results back as normalized values. The value text checks take any EditController,
 * so the controller with the editor runs through the same ones when it is built in.
 */
#include "plugin/Controller.h"

#if AMBREL_WITH_EDITOR
#include "editor/ControllerWithUI.h"
#endif
#include "params/ParamRows.h"
#include "plugin/Processor.h"

#include "base/source/fstreamer.h"
#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <gtest/gtest.h>

#include <string>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace Steinberg::Vst::AmbrelSynth;

namespace {
// Stops at the terminating zero or after 128 characters, so a completely filled String128 is not
// read past its end. Each character is narrowed to one byte, which suits the plain ASCII names
// expected here.
std::string ascii(const String128 s) {
    std::string out;
    for (int i = 0; i < 128 && s[i]; ++i) out.push_back(static_cast<char>(s[i]));
    return out;
}

struct ControllerFixture : ::testing::Test {
    void SetUp() override {
        controller = owned(new Controller());
        ASSERT_EQ(controller->initialize(&host), kResultOk);
    }
    void TearDown() override { controller->terminate(); }

    // A state stream of the component, built by hand.
    struct Stream {
        // Declared before the streamer because members are initialized in order and the streamer
        // is constructed on this memory.
        IPtr<MemoryStream> memory = owned(new MemoryStream());
        IBStreamer out{memory, kLittleEndian};
        Stream& i32(int32 v) {
            out.writeInt32(v);
            return *this;
        }
        // Processor, module and parameter id of one row.
        Stream& id(const param::Id& p) { return i32(p.processorId).i32(p.moduleId).i32(p.paramId); }
        Stream& f32(float v) {
            out.writeFloat(v);
            return *this;
        }
        // Writing leaves the position at the end, so a reader would find nothing without this
        // seek. The returned pointer is still owned by the Stream, which has to outlive the call
        // it is passed to.
        IBStream* rewound() {
            memory->seek(0, IBStream::kIBSeekSet, nullptr);
            return memory;
        }
    };

    // The SDK's host application is not reference counted: it lives here.
    HostApplication host;
    // Declared after the host, so it is destroyed first and the host outlives the controller that
    // was initialized with it.
    IPtr<Controller> controller;
};
} // namespace

TEST_F(ControllerFixture, PublishesSeventyEightParametersInSixteenUnits) {
    EXPECT_EQ(controller->getParameterCount(), 78);
    EXPECT_EQ(controller->getUnitCount(), 16);
    bool rootDeclared = false;
    for (int32 i = 0; i < controller->getUnitCount(); ++i) {
        UnitInfo u{};
        ASSERT_EQ(controller->getUnitInfo(i, u), kResultOk);
        // The root unit may be named as a parent but must not be listed itself. The flag gathers
        // this over the whole loop, and one root entry would fail the check below.
        rootDeclared |= u.id == kRootUnitId;
        EXPECT_EQ(u.parentUnitId, kRootUnitId);
        EXPECT_EQ(u.programListId, kNoProgramListId);
    }
    EXPECT_FALSE(rootDeclared);
    UnitInfo first{}, last{};
    controller->getUnitInfo(0, first);
    controller->getUnitInfo(15, last);
    EXPECT_EQ(first.id, 1);
    EXPECT_EQ(ascii(first.name), "VCO 1");
    EXPECT_EQ(last.id, 104);
    EXPECT_EQ(ascii(last.name), "Mod FX");
}

TEST_F(ControllerFixture, ParameterInfoFollowsTheRows) {
    struct Case {
        ParamID tag;
        const char* title;
        int32 stepCount;
        int32 flags;
        double defaultNormalized;
        UnitID unit;
    } cases[] = {
        {param::performanceGlobal::polyMode.tag, "Poly-mode", 2,
         ParameterInfo::kCanAutomate | ParameterInfo::kIsList, 0.5, 101},
        {param::vco2::fine.tag, "Fine", 0, ParameterInfo::kCanAutomate, 0.475, 2},
        {param::vco2::detune.tag, "Detune", 24, ParameterInfo::kCanAutomate, 0.5, 2},
        {param::synthesisGlobal::transpose.tag, "Transpose", 48, ParameterInfo::kCanAutomate, 0.5, 12},
        {param::arp::range.tag, "Range", 2, ParameterInfo::kCanAutomate, 0.0, 102},
        {param::vcf::cutoff.tag, "Cutoff", 0, ParameterInfo::kCanAutomate, 0.75, 10},
        {param::modFx::mixResonance.tag, "Mix|Resonance", 0, ParameterInfo::kCanAutomate, 0.0, 104},
        {param::arp::rate.tag, "Rate", 6, ParameterInfo::kCanAutomate | ParameterInfo::kIsList, 0.5, 102},
        {param::vcf::slope.tag, "Slope", 1, ParameterInfo::kCanAutomate | ParameterInfo::kIsList, 1.0, 10},
    };
    // Tags go into the failure messages because several rows share the same assertions and a bare
    // line number would not tell which row failed.
    for (const auto& c : cases) {
        ParameterInfo info{};
        ASSERT_EQ(controller->getParameterInfoByTag(c.tag, info), kResultOk) << c.tag;
        EXPECT_EQ(ascii(info.title), c.title);
        EXPECT_EQ(ascii(info.shortTitle), "");
        EXPECT_EQ(ascii(info.units), "");
        EXPECT_EQ(info.stepCount, c.stepCount) << c.tag;
        EXPECT_EQ(info.flags, c.flags) << c.tag;
        EXPECT_NEAR(info.defaultNormalizedValue, c.defaultNormalized, 1e-6) << c.tag;
        EXPECT_EQ(info.unitId, c.unit) << c.tag;
    }
    ParameterInfo info{};
    EXPECT_NE(controller->getParameterInfoByTag(1024, info), kResultOk);  // placeholders are not published
}

TEST_F(ControllerFixture, ComponentStateSetsParameters) {
    Stream s;
    // A record is three ids, a type and a value: type 1 is followed by a float, type 2 by an
    // int32.
    s.i32(Processor::kStateHeader).id(param::delay::timeL).i32(1).f32(0.5f);  // "Delay" "Time L" = 0.5
    s.id(param::vcf::type).i32(2).i32(2);  // "VCF" "Type" = 2
    // The stream carries plain values, not normalized ones: +100 is the top of this parameter's
    // range and reads back as 1.0. In the same way list index 2 of the filter type above becomes
    // 1.0.
    s.id(param::vco2::fine).i32(1).f32(100.0f);  // "VCO 2" "Fine" = +100
    s.i32(Processor::kStateEnd);
    EXPECT_EQ(controller->setComponentState(s.rewound()), kResultOk);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(param::delay::timeL.tag), 0.5);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(param::vcf::type.tag), 1.0);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(param::vco2::fine.tag), 1.0);
}

TEST_F(ControllerFixture, MalformedComponentStates) {
    const double before = controller->getParamNormalized(param::vcf::cutoff.tag);
    {
        Stream s;  // header and end only: nothing changes
        s.i32(Processor::kStateHeader).i32(Processor::kStateEnd);
        EXPECT_EQ(controller->setComponentState(s.rewound()), kResultOk);
        EXPECT_EQ(controller->getParamNormalized(param::vcf::cutoff.tag), before);
    }
    {
        Stream s;
        s.i32(12345).i32(Processor::kStateEnd);
        EXPECT_EQ(controller->setComponentState(s.rewound()), kResultFalse);
    }
    {
        Stream s;  // cut inside the second record: the first stays applied
        s.i32(Processor::kStateHeader).id(param::vcf::cutoff).i32(1).f32(0.25f);
        // The record stops after two of its three ids. Records are applied as they are read, so
        // the failure result does not roll back the 0.25 already set.
        s.i32(kSynthesisProcessorId).i32(param::vcf::moduleId);
        EXPECT_EQ(controller->setComponentState(s.rewound()), kResultFalse);
        EXPECT_DOUBLE_EQ(controller->getParamNormalized(param::vcf::cutoff.tag), 0.25);
    }
    {
        Stream s;  // no end record
        // The value is applied although the call reports failure. The next block relies on this:
        // its cutoff records are all skipped, so it expects to find this 0.5.
        s.i32(Processor::kStateHeader).id(param::vcf::cutoff).i32(1).f32(0.5f);
        EXPECT_EQ(controller->setComponentState(s.rewound()), kResultFalse);
    }
    {
        Stream s;  // records naming nothing, a wrong type, NaN: skipped, the rest applies
        s.i32(Processor::kStateHeader);
        // Skipped records still carry a value, which has to be consumed or every later record
        // would be read out of step. The resonance record near the end proves that the reader
        // stayed aligned.
        s.i32(0).i32(31).i32(31).i32(1).f32(0.3f);
        s.i32(7).i32(0).i32(0).i32(2).i32(1);
        s.id(param::vcf::cutoff).i32(2).i32(1);
        s.id(param::vcf::cutoff).i32(1).f32(std::numeric_limits<float>::quiet_NaN());
        s.id(param::vcf::cutoff).i32(9);  // unknown type: no value follows
        s.id(param::vcf::resonance).i32(1).f32(0.7f);
        s.i32(Processor::kStateEnd);
        EXPECT_EQ(controller->setComponentState(s.rewound()), kResultOk);
        // from the stream without end record
        EXPECT_DOUBLE_EQ(controller->getParamNormalized(param::vcf::cutoff.tag), 0.5);
        // 0.7f widened to double is about 1.2e-8 below 0.7, hence the tolerance. 0.5 and 0.25 are
        // exact in binary and can be compared directly.
        EXPECT_NEAR(controller->getParamNormalized(param::vcf::resonance.tag), 0.7, 1e-7);
    }
    EXPECT_EQ(controller->setComponentState(nullptr), kResultFalse);
}

// Both interfaces can be queried, yet they answer with no assignment and no expressions. The plain
// controller also returns no view.
TEST_F(ControllerFixture, OffersNoMidiMappingAndNoNoteExpressions) {
    ParamID id = 0;
    EXPECT_EQ(controller->getMidiControllerAssignment(0, 0, 1, id), kResultFalse);
    EXPECT_EQ(controller->getNoteExpressionCount(0, 0), 0);
    NoteExpressionTypeInfo info{};
    EXPECT_EQ(controller->getNoteExpressionInfo(0, 0, 0, info), kResultFalse);
    EXPECT_EQ(controller->createView("editor"), nullptr);
    FUnknownPtr<IMidiMapping> mapping(controller->unknownCast());
    EXPECT_TRUE(mapping);
    FUnknownPtr<INoteExpressionController> expressions(controller->unknownCast());
    EXPECT_TRUE(expressions);
}

TEST_F(ControllerFixture, InitializeTerminateCyclesRebuildTheSameParameters) {
    for (int i = 0; i < 3; ++i) {
        // Terminate comes first because SetUp has already initialized the controller. Each pass
        // ends initialized, which leaves TearDown one terminate to match. Parameters left over
        // from an earlier cycle would raise the counts.
        ASSERT_EQ(controller->terminate(), kResultOk);
        ASSERT_EQ(controller->initialize(&host), kResultOk);
        EXPECT_EQ(controller->getParameterCount(), 78);
        EXPECT_EQ(controller->getUnitCount(), 16);
    }
}

#if AMBREL_WITH_EDITOR
TEST(ControllerWithUI, IsAControllerWithItsOwnId) {
    auto c = owned(new ControllerWithUI());
    HostApplication host;
    ASSERT_EQ(c->initialize(&host), kResultOk);
    EXPECT_EQ(c->getParameterCount(), 78);
    EXPECT_NE(ControllerWithUI::cid, Controller::cid);
    // The host is a local declared after the controller and so is destroyed before it; terminating
    // here ends the controller's use of it in time.
    c->terminate();
}
#endif

namespace {
void wide(const char* s, String128 out) {
    for (int i = 0; i < 128; ++i) out[i] = 0;
    // Copies at most 127 characters, so the last element keeps the zero written above and the text
    // is always terminated.
    for (int i = 0; s[i] && i < 127; ++i) out[i] = static_cast<TChar>(s[i]);
}

// What hosts show and type, for either controller class.
void checkValueTexts(EditController& c) {
    String128 text{};
    // Together with the typed "440" below, which gives 0.5, this shows a logarithmic scale: 0.75
    // reads as 1760 Hz, two octaves higher for a quarter of the range.
    ASSERT_EQ(c.getParamStringByValue(param::vcf::cutoff.tag, 0.75, text), kResultOk);
    EXPECT_EQ(ascii(text), "1.76 kHz");
    ASSERT_EQ(c.getParamStringByValue(param::vcf::type.tag, 0.5, text), kResultOk);
    EXPECT_EQ(ascii(text), "SVF II");  // lists keep their labels

    // The synced LFO rate reads as a note length once the controller's sync is on.
    ASSERT_EQ(c.getParamStringByValue(param::lfo1::rate.tag, 0.5, text), kResultOk);
    EXPECT_EQ(ascii(text), "6.09 Hz");
    // Only the sync parameter changes; the same rate value of 0.5 now reads as a note length. The
    // text therefore depends on the controller's current state, and the Hz check has to come
    // before this line.
    c.setParamNormalized(param::lfo1::tempoSync.tag, 1.0);
    ASSERT_EQ(c.getParamStringByValue(param::lfo1::rate.tag, 0.5, text), kResultOk);
    EXPECT_EQ(ascii(text), "1/4");

    struct Typed {
        ParamID tag;
        const char* text;
        tresult result;
        double normalized;
    } cases[] = {
        {param::delay::timeL.tag, "350 ms", kResultOk, 0.35},
        {param::vcf::cutoff.tag, "440", kResultOk, 0.5},
        {param::vca::level.tag, "-inf dB", kResultOk, 0.0},
        {param::vcf::type.tag, "T-Ladder", kResultOk, 1.0},
        {param::vcf::cutoff.tag, "loud", kResultFalse, -1.0},
        {param::vca::level.tag, "50 %", kResultFalse, -1.0},
        {param::vcf::type.tag, "SVF III", kResultFalse, -1.0},
    };
    for (const Typed& t : cases) {
        // -1.0 lies outside the normalized range, so finding it again after a rejected text proves
        // that the output was left untouched.
        ParamValue v = -1.0;
        String128 typed{};
        wide(t.text, typed);
        EXPECT_EQ(c.getParamValueByString(t.tag, typed, v), t.result) << t.text;
        EXPECT_NEAR(v, t.normalized, 1e-9) << t.text;
    }
}
} // namespace

TEST_F(ControllerFixture, ValuesReadAndTypedInTheirUnits) { checkValueTexts(*controller); }

#if AMBREL_WITH_EDITOR
TEST(ControllerWithUI, ValuesReadAndTypedInTheirUnits) {
    auto c = owned(new ControllerWithUI());
    HostApplication host;
    ASSERT_EQ(c->initialize(&host), kResultOk);
    checkValueTexts(*c);
    c->terminate();
}
#endif
