// The program `ambrel` itself: on a JACK server of the test's own it plays
// notes from a JACK MIDI client exactly as the plug-in's engine renders them,
// keeps its sound across runs, loads presets, and opens its window; without a
// server it says so in one line and exits 2.

#include "JackHarness.h"
#if AMBREL_APP_HAS_WINDOW
#include "TopLevelWindows.h"
#endif

#include "host/HostSession.h"
#include "support/TempDirectory.h"

#include "PresetLibrary.h"
#include "PresetValues.h"
#include "VstPresetFile.h"
#include "params/ParamRows.h"


#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <string>
#include <vector>

#ifndef AMBREL_APP
#error "AMBREL_APP must name the built program"
#endif
#ifndef AMBREL_TEST_BUNDLE
#error "AMBREL_TEST_BUNDLE must name the built bundle"
#endif

namespace {

using namespace ambrel::test;
namespace fs = std::filesystem;
namespace presets = ambrel::presets;
namespace AS = Steinberg::Vst::AmbrelSynth;
using std::chrono::seconds;

constexpr const char* kReady = "playing as JACK client";
constexpr double kRate = JackServer::kRate;

std::vector<std::uint8_t> fileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

// The lines on standard error other than the note that this machine has no
// ALSA sequencer (containers and CI have none).
std::vector<std::string> messagesBesidesAlsa(const std::string& err)
{
    std::vector<std::string> lines;
    for (const std::string& line : linesOf(err))
        if (line.find("no ALSA sequencer") == std::string::npos)
            lines.push_back(line);
    return lines;
}

// The component state in a preset file (checked in full).
std::vector<std::uint8_t> stateInPreset(const fs::path& file)
{
    std::string why;
    std::optional<std::vector<std::uint8_t>> state = presets::presetComponentState(fileBytes(file), why);
    EXPECT_TRUE(state) << file << ": " << why;
    return state.value_or(std::vector<std::uint8_t>{});
}

void setValue(std::vector<presets::StateEntry>& entries, const AS::param::Id& id, float value)
{
    for (presets::StateEntry& e : entries) {
        if (e.processorId == id.processorId && e.moduleId == id.moduleId && e.paramId == id.paramId) {
            if (e.type == AS::ParamInfo::kInt)
                e.intValue = static_cast<std::int32_t>(value);
            else
                e.floatValue = value;
        }
    }
}

// A sound that is not the default one and still renders the same whenever it
// starts: resonant filter, a delay with feedback, no free-running modulation (the chorus's mix stays 0 and
// no LFO is routed anywhere).
std::vector<std::uint8_t> testSound()
{
    std::vector<presets::StateEntry> entries = presets::defaultEntries();
    setValue(entries, AS::param::vcf::cutoff, 0.55f);
    setValue(entries, AS::param::vcf::resonance, 0.45f);
    setValue(entries, AS::param::vco1::waveform, 0.3f);
    setValue(entries, AS::param::delay::mix, 0.3f);
    setValue(entries, AS::param::delay::timeR, 0.8f); // the left stays at 1 s
    return presets::componentState(entries);
}

double decibels(double ratio) { return ratio > 0.0 ? 20.0 * std::log10(ratio) : -400.0; }

// One application run with its own config folder; the server is the fixture's.
class AppOnJack : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.running()) << "jackd did not start: " << server.log();
        config = fs::path(home.path) / "config";
    }

    std::map<std::string, std::string> environment() const
    {
        return {{"HOME", home.path}, {"XDG_CONFIG_HOME", config.string()}, {"JACK_DEFAULT_SERVER", server.name()}};
    }
    // Starts the program and waits until it plays. A start that loses a race
    // with the server (a client that cannot register on a loaded machine) is
    // tried again.
    std::unique_ptr<AppProcess> start(const std::vector<std::string>& args,
                                      std::map<std::string, std::string> extra = {})
    {
        std::map<std::string, std::string> env = environment();
        for (const auto& [key, value] : extra)
            env[key] = value;
        std::unique_ptr<AppProcess> app;
        for (int attempt = 0; attempt < 3; ++attempt) {
            app = std::make_unique<AppProcess>(AMBREL_APP, args, env, home.path);
            if (app->waitForOutput(kReady, seconds(60)))
                return app;
            if (app->err().find("cannot open a JACK client") == std::string::npos)
                break;
        }
        ADD_FAILURE() << "the program did not start playing\nout: " << app->out() << "\nerr: " << app->err()
                      << "\nserver: " << server.log();
        return app;
    }
    // Quits the program with a signal; answers its exit status.
    int quit(AppProcess& app, int signal = SIGINT)
    {
        app.signal(signal);
        const std::optional<int> status = app.wait(seconds(60));
        EXPECT_TRUE(status) << "the program did not quit on signal " << signal;
        return status.value_or(-1);
    }
    fs::path soundFile() const { return config / "ambrel-synth" / "sound.vstpreset"; }

    JackServer server;
    TempDirectory home;
    fs::path config;
};

struct Capture {
    std::vector<float> left;
    std::vector<float> right;
    std::size_t late = 0;
    // Where the first note fell in the program's 256-frame engine block: the
    // program renders one block per period, so its blocks begin where the
    // periods do.
    std::int64_t blockPhase = 0;
};

PlayerClient::Message message(jack_nframes_t frame, std::uint8_t status, std::uint8_t key, std::uint8_t velocity)
{
    PlayerClient::Message m;
    m.frame = frame;
    m.bytes[0] = status;
    m.bytes[1] = key;
    m.bytes[2] = velocity;
    return m;
}

// The phrase, in frames from its first note: two overlapping notes.
struct PhraseNote {
    std::int64_t on, off;
    std::uint8_t key, velocity;
};
const std::vector<PhraseNote> kPhrase{{0, 24000, 57, 100}, {4801, 30011, 64, 77}};
constexpr std::int64_t kLead = 2048;       // recorded before the first note
constexpr std::size_t kLength = 72000;     // frames recorded

Capture playPhrase(PlayerClient& player)
{
    // Half a second ahead: the notes' periods are still to come however late
    // this thread runs.
    const jack_nframes_t first = player.now() + static_cast<jack_nframes_t>(kRate / 2);
    std::vector<PlayerClient::Message> messages;
    for (const PhraseNote& n : kPhrase) {
        messages.push_back(message(first + static_cast<jack_nframes_t>(n.on), 0x90, n.key, n.velocity));
        messages.push_back(message(first + static_cast<jack_nframes_t>(n.off), 0x80, n.key, 0));
    }
    std::stable_sort(messages.begin(), messages.end(),
                     [](const PlayerClient::Message& a, const PlayerClient::Message& b) {
                         return static_cast<std::int32_t>(a.frame - b.frame) < 0;
                     });
    player.arm(std::move(messages), first - static_cast<jack_nframes_t>(kLead), kLength);
    EXPECT_TRUE(player.waitUntilRecorded(seconds(60)));
    const auto phase = static_cast<std::int64_t>((first - player.periodPhase()) % JackServer::kPeriod);
    return Capture{player.left(), player.right(), player.lateMessages(), phase};
}

// The same phrase through the built bundle in a host of the test's, from the
// same state: the first note at frame `at`. The engine's sound depends on
// where in its 256-frame block a note begins (the oscillators run on from the
// block's start), so the reference puts it at the same place in its block as
// the program had it.
std::pair<std::vector<float>, std::vector<float>> reference(const std::vector<std::uint8_t>& state, std::int64_t at)
{
    ambrel::host::HostSession session(AMBREL_TEST_BUNDLE, kRate, JackServer::kPeriod, std::nullopt);
    EXPECT_TRUE(session.ready()) << session.error();
    if (!session.ready())
        return {};
    EXPECT_EQ(session.loadState(state), Steinberg::kResultOk);
    session.restart(); // the engine starts from the state, as the program's does
    for (const PhraseNote& n : kPhrase) {
        session.noteOn(at + n.on, n.key, static_cast<float>(n.velocity) / 127.0f);
        session.noteOff(at + n.off, n.key);
    }
    session.render(at - kLead + static_cast<std::int64_t>(kLength));
    return {session.left(), session.right()};
}

struct Comparison {
    double errorDb = 0.0;   // rms of the difference against the reference's rms
    float maxDifference = 0.0f;
    double referenceRms = 0.0;
};

Comparison compare(const std::vector<float>& got, const std::vector<float>& want, std::int64_t wantFrom)
{
    double diff = 0.0;
    double energy = 0.0;
    Comparison c;
    for (std::size_t i = 0; i < got.size(); ++i) {
        const auto j = static_cast<std::size_t>(wantFrom + static_cast<std::int64_t>(i));
        const float w = j < want.size() ? want[j] : 0.0f;
        const double d = static_cast<double>(got[i]) - static_cast<double>(w);
        diff += d * d;
        energy += static_cast<double>(w) * static_cast<double>(w);
        c.maxDifference = std::max(c.maxDifference, std::fabs(got[i] - w));
    }
    c.referenceRms = std::sqrt(energy / static_cast<double>(got.size()));
    c.errorDb = energy > 0.0 ? decibels(std::sqrt(diff / energy)) : 0.0;
    return c;
}

} // namespace

// The program restores the saved sound, plays the notes of a JACK MIDI client
// and its output, recorded by a JACK client, is the engine's for the same
// notes and state: notes sound 256 frames after their frame, as in the
// plug-in, and the recording lines up with the reference frame for frame.
TEST_F(AppOnJack, PlaysJackMidiNotesExactlyAsTheEngineRendersThem)
{
    const std::vector<std::uint8_t> state = testSound();
    Comparison left, right;
    bool compared = false;
    // A period lost to a loaded machine (an xrun) breaks the stream; such a
    // run is repeated with a fresh program (the engine's voices remember
    // what they played).
    for (int attempt = 0; attempt < 3; ++attempt) {
        writeBytes(soundFile(), presets::writeVstPreset(presets::ownClassIds().front(), state));
        std::unique_ptr<AppProcess> app = start({"--no-gui", "--no-connect"});
        ASSERT_TRUE(app->out().find(kReady) != std::string::npos);
        std::optional<Capture> capture;
        {
            PlayerClient player("ambrel-test");
            ASSERT_TRUE(player.ok()) << player.error();
            ASSERT_TRUE(player.connect("ambrel:midi_in", "ambrel:out_L", "ambrel:out_R"));
            // The delay's taps start at 0 and move 0.1 s per 0.2 s toward
            // their times: after 2 s both have arrived.
            std::this_thread::sleep_for(seconds(3));
            capture = playPhrase(player);
        }
        EXPECT_EQ(quit(*app, SIGTERM), 0) << app->err();
        EXPECT_EQ(stateInPreset(soundFile()), state) << "the restored sound is saved again";
        if (capture->late > 0) {
            std::printf("attempt %d: the test's client wrote %zu notes late\n", attempt, capture->late);
            continue;
        }

        // The first note at frame kLead of the recording; in the reference
        // after 3.2 s of silence (the program too has run more than 3 s
        // before it), in the same place of its block.
        const std::int64_t at = 600 * JackServer::kPeriod + capture->blockPhase;
        const auto [wantLeft, wantRight] = reference(state, at);
        ASSERT_FALSE(wantLeft.empty());
        left = compare(capture->left, wantLeft, at - kLead);
        right = compare(capture->right, wantRight, at - kLead);
        compared = true;
        std::printf("attempt %d: program against engine: left %.1f dB, right %.1f dB (largest difference %g, %g)\n",
                    attempt, left.errorDb, right.errorDb, static_cast<double>(left.maxDifference),
                    static_cast<double>(right.maxDifference));
        if (left.maxDifference == 0.0f && right.maxDifference == 0.0f)
            break;
        // Which delay would have matched, to tell a shift from a different sound.
        for (std::int64_t lag = -2 * JackServer::kPeriod; lag <= 2 * JackServer::kPeriod; ++lag)
            if (lag != 0 && compare(capture->left, wantLeft, at - kLead + lag).errorDb < -60.0)
                std::printf("attempt %d matches %ld frames off\n", attempt, static_cast<long>(lag));
    }
    ASSERT_TRUE(compared) << "no attempt played its notes in time";
    EXPECT_GT(left.referenceRms, 0.01) << "the phrase sounds";
    EXPECT_EQ(left.maxDifference, 0.0f) << "left differs by " << left.errorDb << " dB";
    EXPECT_EQ(right.maxDifference, 0.0f) << "right differs by " << right.errorDb << " dB";
}

// --preset starts from a factory preset; the sound is saved on SIGTERM, played
// again by the next run and saved on SIGINT. Each save replaces the file
// atomically (no temporary file stays behind).
TEST_F(AppOnJack, KeepsItsSoundAcrossRunsStartingFromAPreset)
{
    const std::vector<presets::PresetFileEntry> all =
        presets::listPresetFolder(presets::bundlePresetFolder(AMBREL_TEST_BUNDLE));
    ASSERT_GE(all.size(), 2u);
    const presets::PresetFileEntry& chosen = all[all.size() / 2];
    const std::vector<std::uint8_t> presetState = stateInPreset(chosen.path);

    std::unique_ptr<AppProcess> first = start({"--no-gui", "--no-connect", "--preset", chosen.name});
    EXPECT_EQ(quit(*first, SIGTERM), 0) << first->err();
    EXPECT_EQ(stateInPreset(soundFile()), presetState) << chosen.name;

    std::unique_ptr<AppProcess> second = start({"--no-gui", "--no-connect"});
    EXPECT_EQ(quit(*second, SIGINT), 0) << second->err();
    EXPECT_EQ(stateInPreset(soundFile()), presetState) << "restored, then saved again";
    EXPECT_TRUE(messagesBesidesAlsa(second->err()).empty()) << second->err();

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(soundFile().parent_path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"sound.vstpreset"});
}

// A saved sound that cannot be used: one line saying so, the default sound,
// which is what the next save holds.
TEST_F(AppOnJack, ADamagedSavedSoundGivesOneWarningAndTheDefaultSound)
{
    std::vector<std::uint8_t> damaged =
        presets::writeVstPreset(presets::ownClassIds().front(), testSound());
    damaged.resize(damaged.size() - 40);
    writeBytes(soundFile(), damaged);

    std::unique_ptr<AppProcess> app = start({"--no-gui", "--no-connect"});
    EXPECT_EQ(quit(*app), 0) << app->err();
    const std::vector<std::string> lines = messagesBesidesAlsa(app->err());
    ASSERT_EQ(lines.size(), 1u) << app->err();
    EXPECT_EQ(lines[0].rfind("ambrel: the saved sound", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("starting with the default sound"), std::string::npos) << lines[0];
    EXPECT_EQ(stateInPreset(soundFile()), presets::componentState(presets::defaultEntries()));
}

// An unknown preset and a file that is no preset of this synthesizer: one
// line each, exit status 2, before any audio starts.
TEST_F(AppOnJack, AnUnusablePresetIsRefusedInOneLine)
{
    writeBytes(fs::path(home.path) / "not-a-preset.vstpreset", {'V', 'S', 'T', '3', 0, 0});
    const std::vector<std::pair<std::string, std::string>> cases{
        {"No Such Preset", "ambrel: unknown preset \"No Such Preset\""},
        {"not-a-preset.vstpreset", "ambrel: cannot use preset file \"not-a-preset.vstpreset\""},
    };
    for (const auto& [preset, message] : cases) {
        AppProcess app(AMBREL_APP, {"--no-gui", "--preset", preset}, environment(), home.path);
        EXPECT_EQ(app.wait(seconds(60)), 2) << preset;
        const std::vector<std::string> lines = linesOf(app.err());
        ASSERT_EQ(lines.size(), 1u) << app.err();
        EXPECT_EQ(lines[0].rfind(message, 0), 0u) << lines[0];
        EXPECT_FALSE(fs::exists(soundFile())) << "nothing was played, nothing is saved";
    }
}

// The arpeggiator's step, in frames, to 5 ms: the median distance between
// the onsets of its notes (short plucks that die away before the next), found
// where a 5 ms window is more than four times as loud as the one before.
double arpStepFrames(const std::vector<float>& signal)
{
    constexpr std::size_t kWindow = 240;
    std::vector<double> level;
    for (std::size_t start = 0; start + kWindow <= signal.size(); start += kWindow) {
        double energy = 0.0;
        for (std::size_t i = start; i < start + kWindow; ++i)
            energy += static_cast<double>(signal[i]) * static_cast<double>(signal[i]);
        level.push_back(std::sqrt(energy / kWindow));
    }
    std::vector<std::size_t> onsets;
    for (std::size_t i = 1; i < level.size(); ++i) {
        const bool onset = level[i] > 0.01 && level[i] > 4.0 * level[i - 1];
        if (onset && (onsets.empty() || i - onsets.back() > 8))
            onsets.push_back(i);
    }
    std::vector<std::size_t> steps;
    for (std::size_t i = 1; i < onsets.size(); ++i)
        steps.push_back(onsets[i] - onsets[i - 1]);
    if (steps.size() < 3)
        return 0.0;
    std::nth_element(steps.begin(), steps.begin() + static_cast<long>(steps.size() / 2), steps.end());
    return static_cast<double>(steps[steps.size() / 2] * kWindow);
}

// The host's tempo reaches the arpeggiator from JACK's transport while it
// rolls (eighth notes at 150 BPM: a step every 9600 frames), and 120 BPM
// while it stands (12000 frames).
TEST_F(AppOnJack, TheArpeggiatorFollowsTheJackTransportsTempoWhileItRolls)
{
    std::vector<presets::StateEntry> entries = presets::defaultEntries();
    setValue(entries, AS::param::arp::mode, 1.0f); // "Up", eighth notes by default
    setValue(entries, AS::param::eg3::decay, 0.15f);  // the amplifier's envelope: a short pluck
    setValue(entries, AS::param::eg3::sustain, 0.0f);
    writeBytes(soundFile(), presets::writeVstPreset(presets::ownClassIds().front(), presets::componentState(entries)));
    std::unique_ptr<AppProcess> app = start({"--no-gui", "--no-connect"});
    PlayerClient player("ambrel-test");
    ASSERT_TRUE(player.ok()) << player.error();
    ASSERT_TRUE(player.connect("ambrel:midi_in", "ambrel:out_L", "ambrel:out_R"));

    const auto stepWith = [&player](bool rolling) {
        const jack_nframes_t first = player.now() + static_cast<jack_nframes_t>(kRate / 2);
        std::vector<PlayerClient::Message> chord; // one key: the arpeggiator repeats it at every step
        chord.push_back(message(first, 0x90, 60, 100));
        chord.push_back(message(first + 5 * 48000, 0x80, 60, 0));
        player.arm(std::move(chord), first + 4800, 4 * 48000);
        EXPECT_TRUE(player.waitUntilRecorded(seconds(60))) << (rolling ? "rolling" : "stopped");
        return arpStepFrames(player.left());
    };
    const double stopped = stepWith(false);
    std::this_thread::sleep_for(seconds(3)); // the last notes' release
    ASSERT_TRUE(player.rollTransport(150.0));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double rolling = stepWith(true);
    player.stopTransport();
    EXPECT_NEAR(stopped, 12000.0, 480.0);
    EXPECT_NEAR(rolling, 9600.0, 480.0);
    EXPECT_EQ(quit(*app), 0) << app->err();
}

// The server goes away under the program: it says so, saves the sound it
// played and exits with status 1.
TEST_F(AppOnJack, SavesAndExitsWith1WhenTheServerGoesAway)
{
    const std::vector<std::uint8_t> state = testSound();
    writeBytes(soundFile(), presets::writeVstPreset(presets::ownClassIds().front(), state));
    std::unique_ptr<AppProcess> app = start({"--no-gui", "--no-connect"});
    server.stop();
    EXPECT_EQ(app->wait(seconds(60)), 1) << app->err();
    const std::vector<std::string> lines = messagesBesidesAlsa(app->err());
    ASSERT_EQ(lines.size(), 1u) << app->err();
    EXPECT_EQ(lines[0], "ambrel: the JACK server went away");
    EXPECT_EQ(stateInPreset(soundFile()), state);
}

#if AMBREL_APP_HAS_WINDOW
// The window: a top-level "Ambrel Synth" window of the editor's fixed size
// with the editor drawn in it; closing it quits the program, which saves.
TEST_F(AppOnJack, OpensTheEditorInAWindowAndQuitsWhenItCloses)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X display (the test runs inside tests/support/with-own-x-server)";
    // Mesa unloads its OpenGL driver when the window's last connection
    // closes, before a sanitizer build's leak check at exit, which then
    // cannot name the driver's own process-lifetime allocations (the editor's
    // tests keep a connection open for that; a program closes its own). The
    // program's leaks are checked by the other tests here, the editor's by
    // its own.
    std::map<std::string, std::string> noLeakCheck;
    if (const char* asan = std::getenv("ASAN_OPTIONS"))
        noLeakCheck["ASAN_OPTIONS"] = std::string(asan) + ":detect_leaks=0";
    std::unique_ptr<AppProcess> app = start({"--no-connect", "--preset", "Glass Pad"}, noLeakCheck);
    std::optional<WindowFacts> window;
    // The editor draws its first frame right after the window maps.
    for (int i = 0; i < 100 && (!window || window->distinctColours < 20); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        window = findTopLevelWindow("Ambrel Synth");
    }
    ASSERT_TRUE(window) << app->err();
    EXPECT_EQ(window->resClass, "Ambrel Synth");
    EXPECT_TRUE(window->fixedSize);
    EXPECT_GT(window->width, 600);
    EXPECT_GT(window->height, 300);
    EXPECT_GE(window->children, 1) << "the editor is embedded";
    EXPECT_GE(window->distinctColours, 20) << "the editor drew its panel";
    EXPECT_TRUE(messagesBesidesAlsa(app->err()).empty()) << app->err();

    ASSERT_TRUE(askToClose(window->id));
    EXPECT_EQ(app->wait(seconds(60)), 0) << app->err();
    EXPECT_TRUE(fs::exists(soundFile()));
}
#endif

// Without a server: no client, no server started in its place, one line and
// exit status 2. (No fixture: nothing may run under this name.)
TEST(AppWithoutJack, SaysThatNoServerIsRunningAndExitsWith2)
{
    TempDirectory home;
    const std::string name = "ambrel-test-absent-" + std::to_string(getpid());
    AppProcess app(AMBREL_APP, {"--no-gui"},
                   {{"HOME", home.path}, {"XDG_CONFIG_HOME", home.path}, {"JACK_DEFAULT_SERVER", name}}, home.path);
    EXPECT_EQ(app.wait(seconds(60)), 2);
    const std::vector<std::string> lines = linesOf(app.err());
    ASSERT_EQ(lines.size(), 1u) << app.err();
    EXPECT_EQ(lines[0].rfind("ambrel: no JACK server is running", 0), 0u) << lines[0];
    EXPECT_TRUE(app.out().empty()) << app.out();
    EXPECT_FALSE(serverAnswers(name)) << "the program started a server";
    EXPECT_FALSE(fs::exists(fs::path(home.path) / "ambrel-synth")) << "nothing was played, nothing is saved";
}
