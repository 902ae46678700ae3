// The standalone application's parts that need no audio server: MIDI
// decoding, the transport, the queues, the command line, the saved sound and
// the editor's edits on their way to the processor.

#include "AlsaMidiInput.h"
#include "JackTransport.h"
#include "MidiBytes.h"
#include "Options.h"
#include "SoundStore.h"
#include "SpscQueue.h"
#include "SynthHost.h"

#include "PresetLibrary.h"
#include "PresetValues.h"
#include "VstPresetFile.h"
#include "params/ParamRows.h"
#include "support/TempDirectory.h"

#include <public.sdk/source/vst/vsteditcontroller.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ambrel::standalone;
namespace fs = std::filesystem;
namespace presets = ambrel::presets;
namespace AS = Steinberg::Vst::AmbrelSynth;

// A file that cannot be opened gives an empty vector. The stream buffer iterator reads raw bytes,
// so values that look like white space are kept.
std::vector<std::uint8_t> fileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Replaces whatever the file held. An empty vector leaves an empty file, which is one of the
// damaged cases below.
void writeBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The plain value of one parameter in a component state.
float valueIn(const std::vector<std::uint8_t>& state, const AS::param::Id& id)
{
    // An unreadable state or an absent parameter throws, which fails the calling test with the
    // reason instead of returning a number that could pass for a value.
    std::string why;
    const auto entries = presets::readComponentState(state, why);
    if (!entries)
        throw std::runtime_error(why);
    // All three ids must match to select an entry. Integer parameters are converted, so callers
    // can compare every kind as a float.
    for (const presets::StateEntry& e : *entries)
        if (e.processorId == id.processorId && e.moduleId == id.moduleId && e.paramId == id.paramId)
            return e.type == AS::ParamInfo::kInt ? static_cast<float>(e.intValue) : e.floatValue;
    throw std::runtime_error("no such entry");
}

// Sets or, with a null value, removes an environment variable for the length of a scope, then puts
// back what was there. Nested objects for one name unwind in the right order because the inner one
// is destroyed first.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        // Copied at once, because the pointer from getenv() may not survive the setenv() below.
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    // Empty means the variable did not exist, which differs from a variable set to an empty
    // string.
    std::optional<std::string> old_;
};

} // namespace

TEST(MidiBytes, NotesOnAnyChannelAndNothingElse)
{
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::optional<NoteMessage> expected;
    };
    // The two bytes after the status must be below 0x80, so 0x80 and 0xF8 in their places reject
    // the message. The channel sits in the low four bits of the status: 0x90 and 0x9F are both
    // note-ons.
    const std::vector<Case> cases{
        {{0x90, 60, 100}, NoteMessage{true, 60, 100}},
        {{0x9F, 127, 1}, NoteMessage{true, 127, 1}},   // channel 16
        {{0x90, 60, 0}, NoteMessage{false, 60, 0}},    // velocity 0 is a note-off
        {{0x85, 61, 64}, NoteMessage{false, 61, 64}},  // note-off keeps its velocity
        {{0xB0, 64, 127}, std::nullopt},               // a controller
        {{0xE0, 0, 64}, std::nullopt},                 // pitch bend
        {{0x90, 60}, std::nullopt},                    // cut short
        {{0x90, 0x80, 100}, std::nullopt},             // a status byte where data belongs
        {{0x90, 60, 0xF8}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        // For the empty case data() may be null, so the length has to be checked before a byte is
        // read.
        const std::optional<NoteMessage> got = decodeNote(c.bytes.data(), c.bytes.size());
        // Fatal, so that the comparisons below read both optionals only when both hold a note. The
        // -1 makes the printed expression an int, so the byte appears as a number.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << "first byte " << (c.bytes.empty() ? -1 : c.bytes[0]);
        if (got) {
            EXPECT_EQ(got->on, c.expected->on);
            EXPECT_EQ(got->key, c.expected->key);
            EXPECT_EQ(got->velocity, c.expected->velocity);
        }
    }
}

TEST(AlsaMidiInput, SequencerNoteEventsBecomeNotes)
{
    // Builds an event through the note fields whatever its type. The channel is set to 3, though
    // nothing below expects to see it in the result.
    const auto event = [](snd_seq_event_type_t type, unsigned char key, unsigned char velocity) {
        snd_seq_event_t e{};
        e.type = type;
        e.data.note.channel = 3;
        e.data.note.note = key;
        e.data.note.velocity = velocity;
        return e;
    };
    std::optional<NoteMessage> n = noteOf(event(SND_SEQ_EVENT_NOTEON, 64, 90));
    ASSERT_TRUE(n);
    EXPECT_TRUE(n->on);
    EXPECT_EQ(n->key, 64);
    EXPECT_EQ(n->velocity, 90);
    // As with raw bytes, a note-on with velocity 0 must become a note-off.
    n = noteOf(event(SND_SEQ_EVENT_NOTEON, 64, 0));
    ASSERT_TRUE(n);
    EXPECT_FALSE(n->on);
    n = noteOf(event(SND_SEQ_EVENT_NOTEOFF, 64, 30));
    ASSERT_TRUE(n);
    EXPECT_FALSE(n->on);
    // The sequencer's key field is a full byte and can hold 200, while MIDI keys end at 127.
    EXPECT_FALSE(noteOf(event(SND_SEQ_EVENT_NOTEON, 200, 90)));
    // The note fields of these two events hold values that would be valid, so the event type alone
    // has to reject them.
    EXPECT_FALSE(noteOf(event(SND_SEQ_EVENT_CONTROLLER, 1, 1)));
    EXPECT_FALSE(noteOf(event(SND_SEQ_EVENT_PORT_SUBSCRIBED, 0, 0)));
}

TEST(JackTransport, RollingWithBarsGivesTempoAndPositionInQuartersElse120Bpm)
{
    // Bars and beats count from 1, ticks from 0. Bar 3, beat 2, tick 960 of 1920 therefore means
    // two full bars, one beat and a half: 2 * 4 + 1 + 0.5 = 9.5 quarters.
    jack_position_t bbt{};
    bbt.valid = JackPositionBBT;
    bbt.frame_rate = 48000;
    bbt.frame = 96000;
    bbt.bar = 3;
    bbt.beat = 2;
    bbt.tick = 960;
    bbt.ticks_per_beat = 1920.0;
    bbt.beats_per_bar = 4.0f;
    bbt.beat_type = 4.0f;
    bbt.beats_per_minute = 140.0;

    TransportInfo t = transportFrom(JackTransportRolling, bbt);
    EXPECT_TRUE(t.rolling);
    EXPECT_DOUBLE_EQ(t.tempo, 140.0);
    EXPECT_DOUBLE_EQ(t.quarters, 2 * 4 + 1 + 0.5);
    EXPECT_EQ(t.timeSigNumerator, 4);
    EXPECT_EQ(t.frame, 96000);

    // 6/8: beats are eighths, so both the position and the tempo halve in quarters.
    jack_position_t sixEight = bbt;
    // A beat is 4 / 8 = 0.5 quarters here, so 13.5 beats become 6.75 quarters and 140 beats a
    // minute become 70.
    sixEight.beats_per_bar = 6.0f;
    sixEight.beat_type = 8.0f;
    t = transportFrom(JackTransportRolling, sixEight);
    EXPECT_DOUBLE_EQ(t.tempo, 70.0);
    EXPECT_DOUBLE_EQ(t.quarters, (2 * 6 + 1 + 0.5) * 0.5);
    EXPECT_EQ(t.timeSigDenominator, 8);

    // Rolling without a timebase master: 120 BPM counted from the frame.
    jack_position_t plain = bbt;
    // The bar, beat and tempo fields stay filled in, so a result of 140 would show that they were
    // read although nothing marks them as valid.
    plain.valid = static_cast<jack_position_bits_t>(0);
    t = transportFrom(JackTransportRolling, plain);
    EXPECT_TRUE(t.rolling);
    EXPECT_DOUBLE_EQ(t.tempo, 120.0);
    EXPECT_DOUBLE_EQ(t.quarters, 4.0); // 2 s at 2 quarters a second

    // A master that gives nonsense counts as none.
    jack_position_t broken = bbt;
    // The beat type divides when beats are turned into quarters, so zero must be caught before it
    // is used.
    broken.beat_type = 0.0f;
    EXPECT_DOUBLE_EQ(transportFrom(JackTransportRolling, broken).tempo, 120.0);

    // The position still carries valid bars and 140 BPM. Starting counts as not rolling, because
    // the transport is not moving yet.
    for (jack_transport_state_t state : {JackTransportStopped, JackTransportStarting}) {
        t = transportFrom(state, bbt);
        EXPECT_FALSE(t.rolling);
        EXPECT_DOUBLE_EQ(t.tempo, 120.0);
    }
}

TEST(SpscQueue, HoldsItsCapacityInOrderAndRefusesMore)
{
    // All eight slots must be usable, with none given up to tell full from empty.
    SpscQueue<int, 8> queue;
    int item = 0;
    EXPECT_FALSE(queue.pop(item));
    for (int round = 0; round < 3; ++round) { // the counters pass the mask several times
        for (int i = 0; i < 8; ++i)
            ASSERT_TRUE(queue.push(round * 10 + i));
        // The refused item must leave the stored ones alone, which the pops below confirm.
        EXPECT_FALSE(queue.push(99));
        // Peeking must not remove the item: the first pop below expects the same value again.
        ASSERT_TRUE(queue.peek(item));
        EXPECT_EQ(item, round * 10);
        for (int i = 0; i < 8; ++i) {
            ASSERT_TRUE(queue.pop(item));
            EXPECT_EQ(item, round * 10 + i);
        }
        EXPECT_FALSE(queue.peek(item));
    }
}

TEST(SpscQueue, OneProducerAndOneConsumerThreadSeeEveryItemOnceInOrder)
{
    // Far smaller than the number of items, so the positions wrap thousands of times and either
    // side can find the queue full or empty.
    SpscQueue<std::uint32_t, 64> queue;
    constexpr std::uint32_t kCount = 200000;
    std::thread producer([&] {
        for (std::uint32_t i = 0; i < kCount;) {
            // The number advances only after a successful push, so a refused item is tried again
            // and not lost.
            if (queue.push(i))
                ++i;
        }
    });
    std::uint32_t expected = 0;
    std::uint32_t item = 0;
    while (expected < kCount) {
        if (queue.pop(item)) {
            // Comparing with the next expected number catches a lost, repeated or reordered item
            // alike.
            ASSERT_EQ(item, expected);
            ++expected;
        }
    }
    producer.join();
}

TEST(Options, CommandLines)
{
    struct Case {
        std::vector<const char*> args;
        bool gui;
        bool connect;
        std::optional<std::string> preset;
    };
    // With no arguments the window and the output connections are both on. A preset may follow as
    // the next argument or after '=', and its text is kept as given, spaces and slashes included.
    const std::vector<Case> good{
        {{}, true, true, std::nullopt},
        {{"--no-gui"}, false, true, std::nullopt},
        {{"--preset", "Warm Pad", "--no-connect"}, true, false, "Warm Pad"},
        {{"--preset=a/b.vstpreset", "--no-gui"}, false, true, "a/b.vstpreset"},
    };
    for (const Case& c : good) {
        // The first element is the program's name, as in main(), and must not be taken for an
        // option.
        std::vector<const char*> argv{"ambrel"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const Options o = parseOptions(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(o.gui, c.gui);
        EXPECT_EQ(o.connectOutputs, c.connect);
        EXPECT_EQ(o.preset, c.preset);
    }
    // In order: a value missing at the end of the line, an empty value, an unknown option, and an
    // argument that is no option at all.
    const std::vector<std::vector<const char*>> bad{{"--preset"}, {"--preset="}, {"--gui"}, {"extra"}};
    for (const auto& args : bad) {
        std::vector<const char*> argv{"ambrel"};
        argv.insert(argv.end(), args.begin(), args.end());
        EXPECT_THROW(parseOptions(static_cast<int>(argv.size()), argv.data()), OptionError) << args.front();
    }
    const char* help[] = {"ambrel", "--help"};
    EXPECT_TRUE(parseOptions(2, help).help);
}

TEST(SoundStore, ConfigFolderFollowsXdgConfigHomeOnlyWhenAbsolute)
{
    // Fixed for the whole test, so the fallback path does not depend on who runs it.
    const ScopedEnv home("HOME", "/home/player");
    {
        const ScopedEnv config("XDG_CONFIG_HOME", "/etc/xdg-player");
        EXPECT_EQ(SoundStore::defaultFolder(), fs::path("/etc/xdg-player/ambrel-synth"));
    }
    // Unset, empty and relative must all fall back to the home folder. The cast gives the list one
    // element type, since a bare nullptr beside string literals would not compile.
    for (const char* ignored : {static_cast<const char*>(nullptr), "", "relative/config"}) {
        const ScopedEnv config("XDG_CONFIG_HOME", ignored);
        EXPECT_EQ(SoundStore::defaultFolder(), fs::path("/home/player/.config/ambrel-synth"));
    }
}

TEST(SoundStore, SavesBothStatesAtomicallyAndReadsThemBack)
{
    TempDirectory dir;
    const SoundStore store(fs::path(dir.path) / "new" / "ambrel-synth"); // the folder does not exist yet
    Sound sound;
    std::string why;
    // A folder that is not there means nothing was saved, which must stay distinct from damage.
    EXPECT_EQ(store.load(sound, why), SoundStore::Loaded::kNothing);

    std::vector<presets::StateEntry> entries = presets::defaultEntries();
    entries[3].floatValue = 0.125f;
    const Sound saved{presets::componentState(entries), {1, 2, 3, 4}};
    std::string error;
    ASSERT_TRUE(store.save(saved, error)) << error;
    // Only the two files: no temporary file stays behind.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(store.folder()))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"controller.state", "sound.vstpreset"}));
    // The sound file is an ordinary preset file of the plug-in.
    EXPECT_EQ(presets::presetComponentState(fileBytes(store.soundFile()), why), saved.component) << why;

    Sound loaded;
    ASSERT_EQ(store.load(loaded, why), SoundStore::Loaded::kSound) << why;
    EXPECT_EQ(loaded.component, saved.component);
    EXPECT_EQ(loaded.controller, saved.controller);

    // Saving without a controller state removes the old one, which belonged to another sound.
    ASSERT_TRUE(store.save(Sound{saved.component, {}}, error)) << error;
    EXPECT_FALSE(fs::exists(store.controllerFile()));
    ASSERT_EQ(store.load(loaded, why), SoundStore::Loaded::kSound);
    EXPECT_TRUE(loaded.controller.empty());
}

TEST(SoundStore, DamagedFilesAreReportedInOneLineAndLeaveTheSoundAlone)
{
    TempDirectory dir;
    const SoundStore store(dir.path);
    const std::vector<std::uint8_t> good = presets::writeVstPreset(presets::ownClassIds().front(),
                                                                   presets::componentState(presets::defaultEntries()));
    // Otherwise valid, so only the check of the value itself can reject it. Four 0xFF bytes are a
    // NaN in either byte order, and a NaN is neither below a minimum nor above a maximum, so a
    // test for those two alone would let it through.
    std::vector<std::uint8_t> outOfRange = presets::componentState(presets::defaultEntries());
    outOfRange[4 + 16] = 0xFF; // the first value's bytes: a NaN
    outOfRange[4 + 16 + 1] = 0xFF;
    outOfRange[4 + 16 + 2] = 0xFF;
    outOfRange[4 + 16 + 3] = 0xFF;
    // Each case gets further than a plain read error would: an empty file, bytes that are no
    // preset, a preset cut in half, a complete preset under a different class id, and a correct
    // preset with a bad value.
    const std::vector<std::vector<std::uint8_t>> damaged{
        {},
        {'n', 'o', 'n', 's', 'e', 'n', 's', 'e'},
        std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size() / 2)),
        presets::writeVstPreset(std::string(32, '0'), presets::componentState(presets::defaultEntries())),
        presets::writeVstPreset(presets::ownClassIds().front(), outOfRange),
    };
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        writeBytes(store.soundFile(), damaged[i]);
        // Marker bytes: a failed load must leave them, so a caller keeps the sound it had.
        Sound sound{{9}, {9}};
        std::string why;
        EXPECT_EQ(store.load(sound, why), SoundStore::Loaded::kDamaged) << "case " << i;
        // The message has to name the file, and it must fit on one line.
        EXPECT_NE(why.find("sound.vstpreset"), std::string::npos) << why;
        EXPECT_EQ(why.find('\n'), std::string::npos) << why;
        EXPECT_EQ(sound.component, std::vector<std::uint8_t>{9}) << "case " << i;
    }
    // A folder where the file should be.
    fs::remove(store.soundFile());
    fs::create_directory(store.soundFile());
    Sound sound;
    std::string why;
    EXPECT_EQ(store.load(sound, why), SoundStore::Loaded::kDamaged);
}

TEST(SoundStore, AnUnwritableFolderFailsTheSaveWithAReason)
{
    TempDirectory dir;
    // No folder can be created below a regular file, whoever runs the test. Withdrawn write
    // permission would not stop the superuser.
    const fs::path blocker = fs::path(dir.path) / "file";
    writeBytes(blocker, {1});
    const SoundStore store(blocker / "ambrel-synth");
    std::string error;
    EXPECT_FALSE(store.save(Sound{presets::componentState(presets::defaultEntries()), {}}, error));
    EXPECT_NE(error.find("ambrel-synth"), std::string::npos) << error;
}

// The synthesizer started at 48 kHz, and its controller as the editor uses it.
class SynthHostEdits : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so the tests use both pointers
        // without checking them.
        std::string error;
        synth = SynthHost::create(false, "", error);
        ASSERT_TRUE(synth) << error;
        ASSERT_TRUE(synth->start(48000.0, kFrames, error)) << error;
        // The edit calls belong to the SDK's controller class and not to its interface, hence the
        // cast. The pointer is borrowed and valid only while synth lives.
        controller = dynamic_cast<Steinberg::Vst::EditController*>(&synth->controller());
        ASSERT_NE(controller, nullptr);
    }
    // Runs one audio period on the test's own thread, so each test decides exactly when queued
    // edits are taken.
    void period() { synth->process(kFrames, left.data(), right.data(), {}, TransportInfo{}); }

    static constexpr Steinberg::int32 kFrames = 256;
    std::unique_ptr<SynthHost> synth;
    Steinberg::Vst::EditController* controller = nullptr;
    std::vector<float> left = std::vector<float>(kFrames);
    std::vector<float> right = std::vector<float>(kFrames);
};

// The editor's edits reach the processor at the start of the next period,
// through the queue, exactly as a VST 3 host hands them over.
TEST_F(SynthHostEdits, EditorEditsReachTheProcessorAtTheNextPeriod)
{
    // One period has passed before any edit, so the unchanged cutoff below comes from a processor
    // that is already running.
    period();

    const AS::param::Id cutoff = AS::param::vcf::cutoff;
    const AS::param::Id mix = AS::param::delay::mix;
    controller->beginEdit(cutoff.tag);
    controller->performEdit(cutoff.tag, 0.2);
    controller->performEdit(cutoff.tag, 0.3); // the last edit wins
    controller->endEdit(cutoff.tag);
    // Sent without beginEdit() and endEdit(), and it must arrive all the same.
    controller->performEdit(mix.tag, 0.5);
    EXPECT_FLOAT_EQ(valueIn(synth->componentState(), cutoff), 0.75f) << "not before the audio thread took it";

    period();
    EXPECT_FLOAT_EQ(valueIn(synth->componentState(), cutoff), 0.3f);
    EXPECT_FLOAT_EQ(valueIn(synth->componentState(), mix), 0.5f);
    EXPECT_EQ(synth->droppedEdits(), 0u);
}

// A flood of edits (every parameter twice, a whole preset's worth and more):
// the last value of each parameter arrives; what the queue cannot hold is
// dropped and counted.
TEST_F(SynthHostEdits, AFloodOfEditsKeepsTheLastValueOfEachParameterAndCountsWhatTheQueueCouldNotHold)
{
    // Every parameter of the tables once, the cutoff last, then the queue overfilled.
    std::vector<Steinberg::Vst::ParamID> tags;
    for (Steinberg::int32 i = 0; i < controller->getParameterCount(); ++i) {
        Steinberg::Vst::ParameterInfo info{};
        controller->getParameterInfo(i, info);
        tags.push_back(info.id);
    }
    // Fixes the count the flood relies on: 78 * 2 + 1 = 157 edits before the filling starts.
    ASSERT_EQ(tags.size(), 78u);
    for (int round = 0; round < 2; ++round)
        for (Steinberg::Vst::ParamID tag : tags)
            controller->performEdit(tag, 0.0);
    controller->performEdit(AS::param::vcf::cutoff.tag, 0.4);
    const std::size_t sent = tags.size() * 2 + 1;
    // Continues from the edits already sent up to the capacity plus 10. No period runs meanwhile,
    // so nothing leaves the queue and exactly the last 10 are refused. They all carry 0.1, so the
    // accepted ones still give the resonance its final value.
    for (std::size_t i = sent; i < SynthHost::kEditCapacity + 10; ++i)
        controller->performEdit(AS::param::vcf::resonance.tag, 0.1);
    EXPECT_EQ(synth->droppedEdits(), 10u);

    // The values are read after four periods, so the test does not require the whole queue to be
    // emptied in one.
    for (int i = 0; i < 4; ++i)
        period();
    EXPECT_FLOAT_EQ(valueIn(synth->componentState(), AS::param::vcf::cutoff), 0.4f);
    EXPECT_FLOAT_EQ(valueIn(synth->componentState(), AS::param::vcf::resonance), 0.1f);
    // The shape was sent only in the two rounds, so its 0.0 shows that the early edits arrived
    // along with the last ones.
    EXPECT_FLOAT_EQ(valueIn(synth->componentState(), AS::param::vcf::shape), 0.0f);
}

TEST(SynthHost, AStateLoadedBeforeStartIsTheOneSaved)
{
    std::string error;
    // start() and process() are not called in this test, so loading and reading a state must work
    // without audio running.
    std::unique_ptr<SynthHost> synth = SynthHost::create(false, "", error);
    ASSERT_TRUE(synth) << error;
    std::vector<presets::StateEntry> entries = presets::defaultEntries();
    // Found by module and name, so the test does not depend on the order of the entries. 0.3125 is
    // 5/16 and exact in binary, so it converts from float to double unchanged and can be compared
    // as a double below.
    for (presets::StateEntry& e : entries)
        if (e.type == AS::ParamInfo::kFloat && e.module == "VCF" && e.name == "Cutoff")
            e.floatValue = 0.3125f;
    const std::vector<std::uint8_t> state = presets::componentState(entries);
    ASSERT_TRUE(synth->loadComponentState(state));
    EXPECT_EQ(synth->componentState(), state);
    // Loading must bring the controller along as well, or an editor would show values the
    // processor does not have.
    EXPECT_DOUBLE_EQ(synth->controller().getParamNormalized(AS::param::vcf::cutoff.tag), 0.3125);
    // A stream the processor refuses.
    EXPECT_FALSE(synth->loadComponentState(std::vector<std::uint8_t>{1, 2, 3}));
    // The controller keeps no state of its own.
    EXPECT_TRUE(synth->controllerState().empty());
}
