/*
 * Drives a voice allocator through key events, mode changes, parameter writes and block rendering,
 * and compares its voices and output with results worked out by hand. The tests build fresh rigs,
 * which own the shared signals and random sources along with the allocator that uses them. Key
 * scripts are checked without rendering: an event leaves a pending envelope state and a sample
 * offset in the voices it reached, and the tests read those back. The glide tests do render,
 * because a glide starts from the pitch a voice has reached. In each block the shared signals are
 * rendered before the voices.
 */
#include "performance/VoiceAllocator.h"

#include "params/ParamCache.h"
#include "params/ParamTables.h"
#include "performance/SharedControlSignals.h"
#include "voice/NoiseGen.h"
#include "voice/RandomSource.h"

#include "support/BufferPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace Steinberg::Vst::AmbrelSynth;

namespace {
// Also converted to float for the shared signals, so both they and the voices run at the same
// rate.
constexpr double kRate = 96000.0;  // the synthesis rate of a 48 kHz host

// Module ids of the synthesis table.
constexpr int kLfo1 = param::lfo1::moduleId, kLfo2 = param::lfo2::moduleId, kEg1 = param::eg1::moduleId,
              kEg2 = param::eg2::moduleId, kEg3 = param::eg3::moduleId, kVcf = param::vcf::moduleId;

// An allocator with everything its voices read, set up as the synthesis
// processor does with the table defaults: oscillator 1 alone, the filter open,
// instant attacks so that notes are heard in the first blocks.
struct AllocatorRig : BufferPool {
    // The order matters: the signals must exist before the allocator is built from them, and the
    // parameters are written through the allocator because the envelopes belong to its voices. The
    // default of four voices is what the tests with fixed loops up to 4 rely on.
    explicit AllocatorRig(int voiceCount = 4) {
        signals = std::make_unique<SharedControlSignals>(kind);
        allocator = std::make_unique<VoiceAllocator>(VoiceResources{*signals, cache, random, prng}, voiceCount);

        // The ids of EG 1 are used for all three modules, which works because attack, sustain and
        // release carry the same parameter id in each; only the module id tells the envelopes
        // apart.
        for (int eg : {kEg1, kEg2, kEg3}) {
            allocator->setParameter(eg, param::eg1::attack.paramId, 0.0f);
            allocator->setParameter(eg, param::eg1::sustain.paramId, 1.0f);
            allocator->setParameter(eg, param::eg1::release.paramId, 0.05f);
        }
        signals->cutoff.setTarget(0.875f);
        signals->cutoffKeyTracking.setTarget(1.0f);
        signals->vco1Gain.setTarget(1.0f);
        signals->vco2Gain.setTarget(0.0f);
        // Setting a target is not enough by itself, so forty renders follow to carry the signals
        // on from their starting values before a test listens to a voice.
        for (int i = 0; i < 40; ++i) signals->render(static_cast<float>(kRate));
    }

    VoiceAllocator& alloc() { return *allocator; }
    Voice& voice(int i) { return allocator->voice(i); }

    // Static, so a test that renders voices by hand can pass the same timing as render(). The
    // tempo is 120 quarter notes a minute: 120 / (60 * 96000) is 1/48000 of a quarter note per
    // sample.
    static Context context() {
        Context ctx;
        ctx.sampleRate = kRate;
        ctx.ppqPerSample = 120.0 / (60.0 * kRate);
        return ctx;
    }

    // Renders `blocks` blocks through the allocator, the shared signals first.
    std::vector<float> render(int blocks) {
        // The blocks are joined end to end, so the result holds `blocks` times the frames of one
        // buffer. The samples are copied out because the buffer lives for one pass of the loop
        // only.
        std::vector<float> out;
        for (int b = 0; b < blocks; ++b) {
            signals->render(static_cast<float>(kRate));
            Buffer block(kind);
            allocator->process(block, context());
            out.insert(out.end(), block.data(), block.data() + block.frames());
        }
        return out;
    }

    // A glide time that leaves the pitch between two notes after one block.
    void setPortamento(float seconds) {
        // Writes the time constant straight into the smoothers, then invalidates the rate so that
        // one worked out from the old constant is not kept. Tests call this before their first
        // note.
        for (int i = 0; i < allocator->voiceCount(); ++i) {
            voice(i).pitchSmoother.timeConstant = seconds;
            voice(i).pitchSmoother.invalidateRate();
        }
    }

    // Declaration order is part of the setup: these three are constructed before the constructor
    // body hands them to the allocator, and members are destroyed in reverse, so the allocator
    // goes first and the signals after it, while these still exist.
    ParamCache cache{polySynthInfo()};
    RandomSource random;
    PRNG prng;
    std::unique_ptr<SharedControlSignals> signals;
    std::unique_ptr<VoiceAllocator> allocator;
};

// Compares exactly, with no threshold: the smallest nonzero sample counts as sound, negative zero
// counts as silence, and an empty vector gives false.
bool anyNonZero(const std::vector<float>& x) {
    for (float s : x)
        if (s != 0.0f) return true;
    return false;
}

// One key event and what it must do to the voices. Every event of a script
// has its own sample offset, so the voices whose envelopes hold a pending
// change at that offset are exactly the ones the event reached.
struct Step {
    // True for a note-on, false for a note-off.
    bool press;
    int key;
    // Both lists must be in ascending voice order, because they are compared whole with a list
    // collected by voice index. An empty list is a check too: no voice may have been reached in
    // that way.
    std::vector<int> started;   // voices (re)started by the event
    std::vector<int> released;  // voices released by the event
    int startedKey;             // the key the started voices play
    int stackSize;              // held keys afterwards, -1 when not checked
};

// The started voices must play the pressed key itself, and the empty released list demands that a
// press, even one that steals a voice, leaves no voice with a pending release at its offset.
Step press(int key, std::vector<int> voices, int stackSize = -1) {
    return {true, key, std::move(voices), {}, key, stackSize};
}
// With no voice started there is no key to compare, so the -1 given as started key is not read.
Step release(int key, std::vector<int> voices, int stackSize = -1) {
    return {false, key, {}, std::move(voices), -1, stackSize};
}
// A release while other keys are held: the newest held key restarts.
Step fallBack(int key, std::vector<int> voices, int restartedKey, int stackSize) {
    // The event is a note-off, yet the voices are expected in the started list and none in the
    // released one: the envelopes must go to attack for the restarted key.
    return {false, key, std::move(voices), {}, restartedKey, stackSize};
}

// A script runs from its first step to its last on one allocator, so the expectation of a step
// depends on all the steps before it.
struct Script {
    std::string name;
    int mode;
    int voiceCount;
    std::vector<Step> steps;
};

// Looks at EG 3 alone as the witness for a voice. Pending states of earlier events stay in place
// while nothing is rendered, so the offset is what separates this event from the older ones. The
// result is in ascending voice order.
std::vector<int> voicesWithPendingState(VoiceAllocator& a, int offset, int state) {
    std::vector<int> found;
    for (int i = 0; i < a.voiceCount(); ++i) {
        const EG& eg = a.voice(i).eg3;
        if (eg.eventOffset == offset && eg.nextState == state) found.push_back(i);
    }
    return found;
}

// Three voices fill a ring of four: many notes take the voices in turn while
// the counters run around the ring, and stealing follows the same order.
Script roundRobinOnThreeVoices() {
    // Each note is released before the next is pressed, so its voice goes to the back of the
    // queue: 0, 1, 2 becomes 1, 2, 0 after the first note. The eleventh note, n = 10, takes voice
    // 10 % 3 = 1, which leaves voice 2 at the front.
    Script s{"three voices in turn", VoiceAllocator::kPoly, 3, {}};
    for (int n = 0; n < 11; ++n) {
        s.steps.push_back(press(40 + n, {n % 3}));
        s.steps.push_back(release(40 + n, {n % 3}));
    }
    // Free queue now 2, 0, 1.
    s.steps.push_back(press(60, {2}));
    // With 60, 61 and 62 held the free queue is empty, so the two presses after them have to
    // steal, oldest note first: 60 on voice 2, then 61 on voice 0.
    s.steps.push_back(press(61, {0}));
    s.steps.push_back(press(62, {1}));
    s.steps.push_back(press(63, {2}));  // stolen from 60
    s.steps.push_back(press(64, {0}));  // stolen from 61
    // Voice 2 plays 63 by now, so releasing 60 must not reach it.
    s.steps.push_back(release(60, {}));
    return s;
}

// In the "Poly" scripts a press takes the front of the free queue, or the oldest sounding voice
// when the queue is empty. In the age-order script, releasing 62 frees voice 1 and 67 takes it,
// which makes it the youngest; the ages then run 0, 2, 3, 1, so 69, 71 and 72 steal 0, 2 and 3.
// With 60 on voices 0 and 1 and 62 on voice 2, releasing 60 leaves the queue 3, 0, 1, and once
// that is used up voice 2 is the oldest.
std::vector<Script> scripts() {
    using A = VoiceAllocator;
    // The stack sizes also fix which entry goes. Pressing 60, 64, 60 and releasing 60 must restart
    // 60, so the older copy leaves and 64, 60 remain; the second release leaves 64. With six keys
    // 60 to 65 the stack ends as 62, 63, 64, 65. Releasing 60 then removes nothing but still
    // restarts 65, and later releases walk down to 62. Releasing 61 afterwards reaches no voice,
    // since nothing is held or sounding.
    return {
        {"poly: a fifth key steals the first key's voice",
         A::kPoly,
         4,
         {press(60, {0}), press(62, {1}), press(64, {2}), press(65, {3}), press(67, {0}), release(60, {}),
          release(67, {0}), release(62, {1}), press(69, {0})}},
        {"poly: released voices queue behind the free ones",
         A::kPoly,
         4,
         {press(60, {0}), press(62, {1}), release(60, {0}), press(64, {2}), press(65, {3}), press(67, {0})}},
        {"poly: one key on two voices, one release frees both",
         A::kPoly,
         4,
         {press(60, {0}), press(60, {1}), press(62, {2}), release(60, {0, 1}), press(64, {3}), press(65, {0}),
          press(67, {1}), press(69, {2})}},
        {"poly: the voices left sounding keep their age order",
         A::kPoly,
         4,
         {press(60, {0}), press(62, {1}), press(64, {2}), press(65, {3}), release(62, {1}), press(67, {1}),
          press(69, {0}), press(71, {2}), press(72, {3})}},
        roundRobinOnThreeVoices(),
        {"mono: releasing the sounding key falls back to the held one",
         A::kMono,
         4,
         {press(60, {0}, 1), press(64, {0}, 2), fallBack(64, {0}, 60, 1), release(60, {0}, 0)}},
        {"mono: releasing a key that is not sounding restarts the newest",
         A::kMono,
         4,
         {press(60, {0}, 1), press(64, {0}, 2), fallBack(60, {0}, 64, 1), release(64, {0}, 0)}},
        {"mono: a key held twice is taken off the stack once per release",
         A::kMono,
         4,
         {press(60, {0}, 1), press(64, {0}, 2), press(60, {0}, 3), fallBack(60, {0}, 60, 2),
          fallBack(60, {0}, 64, 1), release(64, {0}, 0)}},
        {"mono: six held keys keep the newest four",
         A::kMono,
         4,
         {press(60, {0}, 1), press(61, {0}, 2), press(62, {0}, 3), press(63, {0}, 4), press(64, {0}, 4),
          press(65, {0}, 4),
          fallBack(60, {0}, 65, 4),  // dropped from the stack: only the restart
          fallBack(65, {0}, 64, 3), fallBack(64, {0}, 63, 2), fallBack(63, {0}, 62, 1), release(62, {0}, 0),
          release(61, {}, 0)}},
        {"unisono: every voice on the newest key",
         A::kUnisono,
         4,
         {press(60, {0, 1, 2, 3}, 1), press(64, {0, 1, 2, 3}, 2), fallBack(64, {0, 1, 2, 3}, 60, 1),
          release(60, {0, 1, 2, 3}, 0)}},
        {"unisono: six held keys keep the newest four",
         A::kUnisono,
         4,
         {press(50, {0, 1, 2, 3}, 1), press(51, {0, 1, 2, 3}, 2), press(52, {0, 1, 2, 3}, 3),
          press(53, {0, 1, 2, 3}, 4), press(54, {0, 1, 2, 3}, 4), press(55, {0, 1, 2, 3}, 4),
          fallBack(55, {0, 1, 2, 3}, 54, 3), fallBack(54, {0, 1, 2, 3}, 53, 2), fallBack(53, {0, 1, 2, 3}, 52, 1),
          release(52, {0, 1, 2, 3}, 0), release(51, {}, 0), release(50, {}, 0)}},
    };
}
} // namespace

// No block is rendered between the steps, so the test sees what each call itself did to the
// voices. Every script gets a new rig, which puts the free queue, the note stack and the voice
// ages back to their start.
TEST(VoiceAllocator, KeySequencesReachTheRightVoices) {
    for (const Script& script : scripts()) {
        SCOPED_TRACE(script.name);
        AllocatorRig rig(script.voiceCount);
        rig.alloc().setPolyMode(script.mode);
        for (size_t i = 0; i < script.steps.size(); ++i) {
            const Step& step = script.steps[i];
            SCOPED_TRACE("step " + std::to_string(i) + (step.press ? ": press " : ": release ") +
                         std::to_string(step.key));
            // Counting from 1 keeps offsets distinct within a script and leaves offset 0 unused.
            const int offset = static_cast<int>(i) + 1;
            if (step.press) rig.alloc().noteOn(step.key, 0.8f, offset);
            else rig.alloc().noteOff(step.key, offset);

            // Whole lists are compared, so a voice started or released by mistake fails the step
            // just as a missing one does.
            EXPECT_EQ(voicesWithPendingState(rig.alloc(), offset, EG::kAttack), step.started);
            EXPECT_EQ(voicesWithPendingState(rig.alloc(), offset, EG::kRelease), step.released);
            for (int v : step.started) EXPECT_EQ(rig.voice(v).key, step.startedKey) << "voice " << v;
            // The "Poly" steps leave the size at -1, which skips this check.
            if (step.stackSize >= 0) {
                EXPECT_EQ(rig.alloc().noteOnStackSize(), step.stackSize);
            }
        }
    }
}

// The target pitch is read straight after the note-on, before any block has moved the smoothers,
// so the glide plays no part in the result.
TEST(VoiceAllocator, UnisonDetuneSpreadsTheVoicesEvenly) {
    struct Case {
        int voiceCount;
        float detune;
        std::vector<float> cents;
    };
    // The outer voices sit at -50 and +50 cents times the detune, with the others at equal steps
    // between. For four voices at 0.25 that is -12.5 to 12.5 in three steps of 25/3, so voice 1
    // lands on -12.5 + 25/3 = -25/6. A single voice has no step to take and must stay at 0 cents.
    const Case cases[] = {
        {4, 0.25f, {-12.5f, -25.0f / 6.0f, 25.0f / 6.0f, 12.5f}},
        {4, 0.0f, {0.0f, 0.0f, 0.0f, 0.0f}},
        {4, 1.0f, {-50.0f, -50.0f / 3.0f, 50.0f / 3.0f, 50.0f}},
        {2, 0.5f, {-25.0f, 25.0f}},
        {1, 1.0f, {0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.voiceCount) + " voices, detune " + std::to_string(c.detune));
        AllocatorRig rig(c.voiceCount);
        rig.alloc().setPolyMode(VoiceAllocator::kUnisono);
        // Set before the note, because the target pitch is worked out as the note starts the
        // voices.
        rig.alloc().unisonDetune = c.detune;
        rig.alloc().noteOn(64, 1.0f, 0);
        for (int i = 0; i < c.voiceCount; ++i) {
            const Voice& v = rig.voice(i);
            // 1e-6 keyboard voltage is a hundredth of a cent.
            EXPECT_NEAR(v.pitchSmoother.nextTarget, v.kbVoltageForNote(64, c.cents[static_cast<size_t>(i)]), 1e-6)
                << "voice " << i;
        }
    }
}

// Sets no mode, so it rests on a new allocator being in "Mono", where both keys land on voice 0. A
// glide is seen in two values of the smoother: nextTarget is where it goes and jumpValue is where
// it starts.
TEST(VoiceAllocator, MonoGlidesFromThePitchThatIsSounding) {
    AllocatorRig rig;
    rig.setPortamento(0.05f);
    Voice& v = rig.voice(0);
    const float a = v.kbVoltageForNote(60, 0.0f);
    const float b = v.kbVoltageForNote(72, 0.0f);

    rig.alloc().noteOn(60, 1.0f, 0);
    EXPECT_TRUE(v.pitchSmoother.jump);
    EXPECT_EQ(v.pitchSmoother.jumpValue, a) << "the first note must not glide";
    rig.render(1);
    // Exact equality holds because the start and the target were the same value. The next check
    // needs the voice to sit precisely on this pitch.
    ASSERT_EQ(v.pitchSmoother.current, a);

    rig.alloc().noteOn(72, 1.0f, 0);
    EXPECT_EQ(v.pitchSmoother.nextTarget, b);
    EXPECT_EQ(v.pitchSmoother.jumpValue, a);
    rig.render(1);
    const float midGlide = v.pitchSmoother.current;
    // Strictly between the two notes, otherwise the last check could not tell a start at the
    // reached pitch from a start at either key.
    ASSERT_GT(midGlide, a);
    ASSERT_LT(midGlide, b);

    // Releasing B brings A back, gliding from where B has got to.
    rig.alloc().noteOff(72, 0);
    EXPECT_EQ(v.pitchSmoother.nextTarget, a);
    EXPECT_EQ(v.pitchSmoother.jumpValue, midGlide);
}

// Each note goes to a new voice here, so the start of the glide has to come from another voice:
// the one triggered before it.
TEST(VoiceAllocator, PolyGlidesFromTheVoiceTriggeredLast) {
    AllocatorRig rig;
    rig.setPortamento(0.05f);
    rig.alloc().setPolyMode(VoiceAllocator::kPoly);
    rig.alloc().noteOn(60, 1.0f, 0);
    // Start equal to target means no glide: there is no earlier note to come from.
    EXPECT_EQ(rig.voice(0).pitchSmoother.jumpValue, rig.voice(0).pitchSmoother.nextTarget);
    rig.render(1);
    rig.alloc().noteOn(72, 1.0f, 0);
    EXPECT_EQ(rig.voice(1).pitchSmoother.jumpValue, rig.voice(0).pitchSmoother.current);
    rig.render(1);
    // Voice 1 is mid-glide, voice 0 settled on its key: the third note follows voice 1.
    ASSERT_NE(rig.voice(1).pitchSmoother.current, rig.voice(0).pitchSmoother.current);
    rig.alloc().noteOn(67, 1.0f, 0);
    EXPECT_EQ(rig.voice(2).pitchSmoother.jumpValue, rig.voice(1).pitchSmoother.current);
}

// In this mode one key restarts all the voices, and each must start from its own pitch rather than
// from one voice chosen for all, as "Poly" does.
TEST(VoiceAllocator, UnisonVoicesGlideEachFromTheirOwnPitch) {
    AllocatorRig rig;
    rig.setPortamento(0.05f);
    rig.alloc().setPolyMode(VoiceAllocator::kUnisono);
    rig.alloc().noteOn(60, 1.0f, 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(rig.voice(i).pitchSmoother.jumpValue, rig.voice(i).pitchSmoother.nextTarget) << "voice " << i;
    rig.render(1);
    // The detune keeps the voices apart, so a shared glide source would show.
    ASSERT_LT(rig.voice(0).pitchSmoother.current, rig.voice(1).pitchSmoother.current);
    rig.alloc().noteOn(72, 1.0f, 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(rig.voice(i).pitchSmoother.jumpValue, rig.voice(i).pitchSmoother.current) << "voice " << i;
}

// Goes from "Poly" to "Mono" and back, because the free queue has to survive the stay in "Mono" in
// the right order. The two notes take voices 0 and 1, leaving 2 and 3 free.
TEST(VoiceAllocator, AModeChangeSilencesEveryVoiceAndForgetsTheNotes) {
    AllocatorRig rig;
    rig.setPortamento(0.05f);
    rig.alloc().setPolyMode(VoiceAllocator::kPoly);
    rig.alloc().noteOn(60, 1.0f, 0);
    rig.alloc().noteOn(64, 1.0f, 0);
    // Makes sure there is sound to cut off; without it the silence check further down would pass
    // on voices that had not started.
    ASSERT_TRUE(anyNonZero(rig.render(4)));

    // Setting the mode it already has changes nothing.
    rig.alloc().setPolyMode(VoiceAllocator::kPoly);
    EXPECT_TRUE(rig.voice(0).gate);
    // The held keys are counted in "Poly" too, so both notes must still be there.
    EXPECT_EQ(rig.alloc().noteOnStackSize(), 2);

    rig.alloc().setPolyMode(VoiceAllocator::kMono);
    EXPECT_EQ(rig.alloc().noteOnStackSize(), 0);
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(rig.voice(i).gate) << "voice " << i;
    // Demands exact zeros from the first sample on, so the voices have to be stopped at once;
    // running out their release would fail here.
    EXPECT_FALSE(anyNonZero(rig.render(2))) << "a voice kept sounding across the mode change";

    // Nothing is held any more: releasing an old key restarts nothing.
    rig.alloc().noteOff(64, 7);
    EXPECT_TRUE(voicesWithPendingState(rig.alloc(), 7, EG::kAttack).empty());

    // The next note starts on its key, without a glide from the old ones.
    rig.alloc().noteOn(72, 1.0f, 0);
    // The rig has a glide time set, so a remembered pitch from 60 or 64 would show up as a
    // different start value.
    EXPECT_EQ(rig.voice(0).pitchSmoother.jumpValue, rig.voice(0).kbVoltageForNote(72, 0.0f));

    // The voices that were sounding in "Poly" joined the back of the free
    // queue in their order (2, 3, 0, 1); back in "Poly" the first note again
    // starts without a glide, and a released voice queues behind 0 and 1.
    rig.alloc().setPolyMode(VoiceAllocator::kPoly);
    rig.alloc().noteOn(50, 1.0f, 10);
    EXPECT_EQ(voicesWithPendingState(rig.alloc(), 10, EG::kAttack), std::vector<int>{2});
    EXPECT_EQ(rig.voice(2).pitchSmoother.jumpValue, rig.voice(2).kbVoltageForNote(50, 0.0f));
    rig.alloc().noteOn(51, 1.0f, 11);
    EXPECT_EQ(voicesWithPendingState(rig.alloc(), 11, EG::kAttack), std::vector<int>{3});
    // The queue is empty of 2 and 3 by now and holds 0, 1; releasing 50 puts voice 2 behind them,
    // hence 0, 1, 2 for the next three notes.
    rig.alloc().noteOff(50, 12);
    const int expected[] = {0, 1, 2};
    for (int n = 0; n < 3; ++n) {
        rig.alloc().noteOn(52 + n, 1.0f, 13 + n);
        EXPECT_EQ(voicesWithPendingState(rig.alloc(), 13 + n, EG::kAttack), std::vector<int>{expected[n]});
    }
}

// The samples are compared for exact equality, which needs both rigs to do the same work in the
// same order. Each rig has its own random sources, so one rig cannot use up values meant for the
// other.
TEST(VoiceAllocator, OutputIsTheSumOfTheVoicesRenderedAlone) {
    // Two identical rigs get the same notes; one renders through the
    // allocator, the other voice by voice.
    AllocatorRig mixed;
    AllocatorRig alone;
    for (AllocatorRig* rig : {&mixed, &alone}) {
        rig->alloc().setPolyMode(VoiceAllocator::kPoly);
        rig->alloc().noteOn(48, 1.0f, 0);
        // The note-ons fall at different samples of the first block, so starts inside a block are
        // covered as well as one at its edge.
        rig->alloc().noteOn(55, 0.7f, 64);
        rig->alloc().noteOn(60, 0.5f, 128);
        rig->alloc().noteOn(67, 0.9f, 200);
    }
    // Guards against a hollow pass: four silent voices would also add up to a matching sum.
    std::vector<bool> heard(4, false);
    for (int block = 0; block < 6; ++block) {
        // Halfway through, the key on voice 1 is released, so the comparison also covers a voice
        // in its release while the others are held.
        if (block == 3) {
            mixed.alloc().noteOff(55, 16);
            alone.alloc().noteOff(55, 16);
        }
        mixed.signals->render(static_cast<float>(kRate));
        alone.signals->render(static_cast<float>(kRate));

        Buffer out(mixed.kind);
        out.fill(123.0f);  // must be overwritten, not added to
        // Taken after `out` has its memory, so a difference can come only from what process() took
        // for itself.
        const int64_t poolBefore = mixed.stack.used();
        mixed.alloc().process(out, AllocatorRig::context());
        EXPECT_EQ(mixed.stack.used(), poolBefore) << "the scratch buffer was not given back";

        Buffer sum(alone.kind);
        // Voice 0 renders straight into the sum and voices 1 to 3 are added in that order.
        // Floating-point addition depends on its order, so another order could differ in the last
        // bits and fail the exact comparison.
        alone.voice(0).update(sum, AllocatorRig::context());
        heard[0] = heard[0] || anyNonZero(std::vector<float>(sum.data(), sum.data() + sum.frames()));
        for (int i = 1; i < 4; ++i) {
            Buffer single(alone.kind);
            alone.voice(i).update(single, AllocatorRig::context());
            heard[static_cast<size_t>(i)] =
                heard[static_cast<size_t>(i)] || anyNonZero(std::vector<float>(single.data(), single.data() + 512));
            sum += single;
        }
        // ASSERT stops at the first differing sample; EXPECT could report every sample of the
        // block.
        for (int64_t s = 0; s < out.frames(); ++s) ASSERT_EQ(out[s], sum[s]) << "block " << block << " sample " << s;
    }
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(heard[static_cast<size_t>(i)]) << "voice " << i << " never sounded";
}

// Writes each parameter once through the allocator and reads it back from all four voices. Rows
// pair an id with a reader of the member it must end up in; sustain is read as the target of its
// smoother, since the value is approached over time.
TEST(VoiceAllocator, ParametersReachEveryVoice) {
    struct Row {
        const char* name;
        int module, param;
        float value;
        std::function<double(const Voice&)> read;
    };
    // Every value in the table differs from the others, so a row cannot pass on a value left by an
    // earlier one.
    const Row rows[] = {
        {"LFO 1 Rate", kLfo1, param::lfo1::rate.paramId, 0.8125f, [](const Voice& v) { return v.lfo1.rate; }},
        {"LFO 2 Rate", kLfo2, param::lfo2::rate.paramId, 0.1875f, [](const Voice& v) { return v.lfo2.rate; }},
        {"EG 1 Attack", kEg1, param::eg1::attack.paramId, 0.625f, [](const Voice& v) { return v.eg1.attack; }},
        {"EG 2 Decay", kEg2, param::eg2::decay.paramId, 0.125f, [](const Voice& v) { return v.eg2.decay; }},
        {"EG 3 Release", kEg3, param::eg3::release.paramId, 0.875f, [](const Voice& v) { return v.eg3.release; }},
        {"EG 1 Sustain", kEg1, param::eg1::sustain.paramId, 0.375f,
         [](const Voice& v) { return v.eg1.sustainSmoother.nextTarget; }},
        {"EG 3 Sustain", kEg3, param::eg3::sustain.paramId, 0.25f,
         [](const Voice& v) { return v.eg3.sustainSmoother.nextTarget; }},
        {"EG 2 Velocity Sens", kEg2, param::eg2::velocitySens.paramId, 0.3125f,
         [](const Voice& v) { return v.eg2.velocitySens; }},
        {"EG 3 Velocity Sens", kEg3, param::eg3::velocitySens.paramId, 0.6875f,
         [](const Voice& v) { return v.eg3.velocitySens; }},
        {"VCF Resonance (SVF I)", kVcf, param::vcf::resonance.paramId, 0.5625f,
         [](const Voice& v) { return v.filter.resonance; }},
        {"VCF Resonance (SVF II)", kVcf, param::vcf::resonance.paramId, 0.4375f,
         [](const Voice& v) { return v.filterSvf2.resonance; }},
    };
    AllocatorRig rig;
    // The order of the last two rows matters: both write the one resonance parameter, and the
    // final 0.4375 is what the reference filter below is set to.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        rig.alloc().setParameter(row.module, row.param, row.value);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(row.read(rig.voice(i)), static_cast<double>(row.value)) << "voice " << i;
    }

    // The resonance law of SVF I is the filter's own.
    VCF reference;
    // Compares the values the filter derives from the resonance, which shows that the voices went
    // through the same calculation and did not merely store the number.
    reference.setResonance(0.4375f);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rig.voice(i).filter.k0, reference.k0);
        EXPECT_EQ(rig.voice(i).filter.k1, reference.k1);
        EXPECT_EQ(rig.voice(i).filter.inputGain2, reference.inputGain2);
    }

    // Has an expected value apart from the written one because the slope is stored as a number of
    // poles: 0 becomes 2 and 1 becomes 4.
    struct DiscreteRow {
        const char* name;
        int module, param, value;
        std::function<int(const Voice&)> read;
        int expected;
    };
    // The slope 0 rows come before the slope 1 rows, so the poles have to change from 2 to 4
    // within the table.
    const DiscreteRow discrete[] = {
        {"LFO 1 Waveform", kLfo1, param::lfo1::waveform.paramId, 5, [](const Voice& v) { return v.lfo1.waveform; }, 5},
        {"LFO 2 Waveform", kLfo2, param::lfo2::waveform.paramId, 3, [](const Voice& v) { return v.lfo2.waveform; }, 3},
        {"LFO 1 Tempo Sync", kLfo1, param::lfo1::tempoSync.paramId, 1,
         [](const Voice& v) { return int{v.lfo1.tempoSync}; }, 1},
        {"EG 1 Mode", kEg1, param::eg1::mode.paramId, 1, [](const Voice& v) { return int{v.eg1.invert}; }, 1},
        {"EG 2 Mode", kEg2, param::eg2::mode.paramId, 1, [](const Voice& v) { return int{v.eg2.invert}; }, 1},
        {"VCF Slope 12dB (SVF I)", kVcf, param::vcf::slope.paramId, 0,
         [](const Voice& v) { return v.filter.poles; }, 2},
        {"VCF Slope 12dB (SVF II)", kVcf, param::vcf::slope.paramId, 0,
         [](const Voice& v) { return v.filterSvf2.poles; }, 2},
        {"VCF Slope 24dB (SVF I)", kVcf, param::vcf::slope.paramId, 1,
         [](const Voice& v) { return v.filter.poles; }, 4},
        {"VCF Slope 24dB (SVF II)", kVcf, param::vcf::slope.paramId, 1,
         [](const Voice& v) { return v.filterSvf2.poles; }, 4},
    };
    for (const DiscreteRow& row : discrete) {
        SCOPED_TRACE(row.name);
        rig.alloc().setDiscreteParameter(row.module, row.param, row.value);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(row.read(rig.voice(i)), row.expected) << "voice " << i;
    }
}

// Sends ids that lie close to per-voice ones, or in no known module, and checks that nothing it
// watches moves. The last voice is watched, through a reference, so the reads at the end see its
// current state.
TEST(VoiceAllocator, NeighbouringParametersAreNotMistakenForPerVoiceOnes) {
    AllocatorRig rig;
    const Voice& v = rig.voice(3);
    // The starting values are saved rather than written out, so the test does not depend on what
    // the defaults are.
    const double eg1Sens = v.eg1.velocitySens;
    const double eg3Sens = v.eg3.velocitySens;
    const float resonance = v.filter.resonance;
    const int waveform = v.lfo1.waveform;

    rig.alloc().setParameter(kEg1, param::eg1::kbTracking.paramId, 0.9f);  // "EG 1" "KB Tracking", read by the voice
    rig.alloc().setParameter(kEg3, param::eg3::kbTracking.paramId, 0.9f);  // "EG 3" "KB Tracking" (no "Mode" in EG 3)
    rig.alloc().setDiscreteParameter(kEg3, param::eg1::mode.paramId, 1);  // "EG 3" has no mode
    rig.alloc().setParameter(kVcf, param::vcf::cutoff.paramId, 0.9f);  // "VCF" "Cutoff", a shared signal
    rig.alloc().setDiscreteParameter(kVcf, param::vcf::type.paramId, 2);  // "VCF" "Type", read by the voice
    rig.alloc().setParameter(kLfo1, param::lfo1::waveform.paramId, 4.0f);  // waveform is discrete only
    rig.alloc().setParameter(42, 1, 0.9f);          // no such module
    rig.alloc().setDiscreteParameter(-1, 0, 1);  // nor this one

    EXPECT_EQ(v.eg1.velocitySens, eg1Sens);
    EXPECT_EQ(v.eg3.velocitySens, eg3Sens);
    EXPECT_FALSE(v.eg3.invert);
    EXPECT_EQ(v.filter.resonance, resonance);
    EXPECT_EQ(v.lfo1.waveform, waveform);
}

// The dirty flag stands for the recomputation: writing a time equal to the stored one must leave
// it clear, and a new time must set it in the addressed envelope alone. No block is rendered, so
// the flags change only through the calls and the reset in the test.
TEST(VoiceAllocator, AnUnchangedEnvelopeTimeCausesNoRecomputation) {
    AllocatorRig rig;
    for (int module : {kEg1, kEg2, kEg3}) {
        for (int param : {param::eg1::attack.paramId, param::eg1::decay.paramId, param::eg1::release.paramId}) {
            SCOPED_TRACE("module " + std::to_string(module) + " parameter " + std::to_string(param));
            // Brings the parameter to a known 0.5 first, whatever it was before; the flags this
            // may raise are then cleared by hand in all envelopes.
            rig.alloc().setParameter(module, param, 0.5f);
            for (int i = 0; i < 4; ++i)
                for (EG* eg : {&rig.voice(i).eg1, &rig.voice(i).eg2, &rig.voice(i).eg3}) eg->dirty = false;

            rig.alloc().setParameter(module, param, 0.5f);
            for (int i = 0; i < 4; ++i)
                for (const EG* eg : {&rig.voice(i).eg1, &rig.voice(i).eg2, &rig.voice(i).eg3})
                    EXPECT_FALSE(eg->dirty) << "voice " << i;

            rig.alloc().setParameter(module, param, 0.75f);
            for (int i = 0; i < 4; ++i) {
                Voice& v = rig.voice(i);
                // Comparing with the module id checks both directions at once: set in the
                // addressed envelope, still clear in the other two.
                EXPECT_EQ(v.eg1.dirty, module == kEg1) << "voice " << i;
                EXPECT_EQ(v.eg2.dirty, module == kEg2) << "voice " << i;
                EXPECT_EQ(v.eg3.dirty, module == kEg3) << "voice " << i;
            }
        }
    }
}

// Values below 0 must act as 0 and values above 1 as 1, so -7 gives 2 poles and 31 gives 4, in
// both filters of a voice.
TEST(VoiceAllocator, ASlopeOutsideItsRangeIsLimitedInEveryVoiceWithoutThrowing) {
    AllocatorRig rig;
    // The expected poles alternate between 4 and 2, so a value that was ignored would leave the
    // previous result behind and fail. The first entry spells out std::pair so that the type of
    // the list can be deduced.
    for (const auto& [value, poles] : {std::pair{1, 4}, {-1, 2}, {2, 4}, {0, 2}, {31, 4}, {-7, 2}}) {
        SCOPED_TRACE(value);
        EXPECT_NO_THROW(rig.alloc().setDiscreteParameter(kVcf, param::vcf::slope.paramId, value));
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(rig.voice(i).filter.poles, poles) << "voice " << i;
            EXPECT_EQ(rig.voice(i).filterSvf2.poles, poles) << "voice " << i;
        }
    }
}
