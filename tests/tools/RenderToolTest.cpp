// The render tool end to end: real command lines, the bundle built in this tree,
// and the files it leaves behind.

#include "SmfBytes.h"
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ambrel::test::Bytes;
using ambrel::test::ToolResult;
using namespace ambrel::test;

// `samples` holds frames * channels values. `format` is libsndfile's container and sample type
// combined, as in SF_FORMAT_WAV | SF_FORMAT_FLOAT.
struct Wav {
    int format = 0;
    int channels = 0;
    int rate = 0;
    std::int64_t frames = 0;
    std::vector<float> samples; // interleaved
};

// A file that cannot be opened marks the test as failed and gives an empty Wav, so the caller goes
// on with 0 frames. ASSERT macros are no choice here, because they need a function that returns
// void.
Wav readWav(const fs::path& path)
{
    Wav wav;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        ADD_FAILURE() << "cannot open " << path << ": " << sf_strerror(nullptr);
        return wav;
    }
    wav.format = info.format;
    wav.channels = info.channels;
    wav.rate = info.samplerate;
    wav.frames = info.frames;
    wav.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    // sf_readf_float counts frames, not single samples, so the buffer must have room for frames *
    // channels floats.
    EXPECT_EQ(sf_readf_float(file, wav.samples.data(), info.frames), info.frames);
    sf_close(file);
    return wav;
}

void writeFile(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that is missing reads as empty bytes without a failure of its own; comparisons or size
// checks in the caller have to notice it.
Bytes readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Names of the direct entries, folders and hidden files included. That is what lets the tests see
// a left-over temporary file whose name starts with a dot.
std::set<std::string> filesIn(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// Rounds to the nearest frame, so a product that lands just below a whole number is not cut down:
// 4/3 s plus 1 s at 44100 Hz is 102900 frames.
std::int64_t framesOf(double seconds, int rate)
{
    return std::llround(seconds * rate);
}

// Points HOME somewhere else while it lives (the tools started meanwhile inherit it).
class ScopedHome {
public:
    // The environment belongs to the whole process, so two of these must be nested, not
    // interleaved, to restore the right value.
    explicit ScopedHome(const fs::path& home)
    {
        // Copied before setenv, which may invalidate the pointer from getenv. An unset HOME leaves
        // old_ empty and is unset again at the end, which differs from an empty HOME.
        if (const char* old = std::getenv("HOME"))
            old_ = old;
        setenv("HOME", home.c_str(), 1);
    }
    ~ScopedHome()
    {
        if (old_)
            setenv("HOME", old_->c_str(), 1);
        else
            unsetenv("HOME");
    }
    // A copy would restore HOME a second time, possibly after someone else had changed it.
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

private:
    std::optional<std::string> old_;
};

// The demo: eight bars at 128 BPM (15 s) and the default 1.5 s tail.
constexpr double kDemoSeconds = 16.5;

// Gives each test a new temporary folder that is also the tool's working folder, so relative names
// on the command line end up in `dir` and the folder's content shows what the tool left there.
class RenderTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the unique name over the X characters in place, which is why it gets a
        // writable string and why `dir` is taken from it afterwards.
        std::string pattern = (fs::temp_directory_path() / "ambrel-render-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    // An empty `where` means `dir`. Tests with many cases pass a subfolder, so that one case's
    // files cannot be taken for another's.
    ToolResult run(const std::vector<std::string>& args, const fs::path& where = {})
    {
        return ambrel::test::runTool(AMBREL_RENDER_TOOL, args, where.empty() ? dir : where);
    }

    // Runs a render that must succeed, and returns its WAV file.
    Wav render(std::vector<std::string> args, const std::string& name = "out.wav")
    {
        // Puts the output name in front, so callers give just the options they are about and must
        // not pass -o themselves. Calls that keep the default name overwrite out.wav.
        args.insert(args.begin(), {"-o", name});
        const ToolResult result = run(args);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        return readWav(dir / name);
    }

    fs::path dir;
};

// The length must follow the rate: 16.5 s is 792000 frames at 48000 Hz and 727650 at 44100 Hz. The
// second round also overwrites the first round's demo.wav, and the folder must still hold that one
// file.
TEST_F(RenderTool, TheDemoIsAStereoFloatWavOfTheExpectedLength)
{
    for (int rate : {48000, 44100}) {
        SCOPED_TRACE(rate);
        const ToolResult result = run({"-o", "demo.wav", "--rate", std::to_string(rate)});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        // One summary line with the real-time factor.
        EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
        // The summary goes to standard output; standard error must stay empty on success.
        EXPECT_NE(result.out.find("real-time factor"), std::string::npos) << result.out;

        const Wav wav = readWav(dir / "demo.wav");
        EXPECT_EQ(wav.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        EXPECT_EQ(wav.channels, 2);
        EXPECT_EQ(wav.rate, rate);
        EXPECT_EQ(wav.frames, framesOf(kDemoSeconds, rate));
        // A NaN or an infinity can be stored in a float WAV without an error, so the samples are
        // checked one by one.
        EXPECT_TRUE(std::all_of(wav.samples.begin(), wav.samples.end(), [](float s) { return std::isfinite(s); }));
        EXPECT_EQ(filesIn(dir), std::set<std::string>{"demo.wav"}); // no temporary file left
    }
}

TEST_F(RenderTool, EveryBlockSizeGivesTheSameAudio)
{
    // The component renders in fixed internal blocks, so the host's block size
    // must not change the sound.
    const Wav reference = render({}, "512.wav");
    ASSERT_EQ(reference.frames, framesOf(kDemoSeconds, 48000));
    // 1 and 8192 are the ends of the range --block accepts; 1000 is no power of two, so its calls
    // do not line up with power-of-two blocks.
    for (const char* block : {"1", "1000", "8192"}) {
        SCOPED_TRACE(block);
        const Wav wav = render({"--block", block}, std::string(block) + ".wav");
        // Must hold before the loop below, which indexes both files with one counter.
        ASSERT_EQ(wav.frames, reference.frames);
        float worst = 0.0f;
        for (std::size_t i = 0; i < wav.samples.size(); ++i)
            worst = std::max(worst, std::abs(wav.samples[i] - reference.samples[i]));
        // The limit is on the largest single difference, 1e-4, or 80 dB below full scale; the
        // files need not be equal bit for bit.
        EXPECT_LE(worst, 1e-4f);
    }
}

// Checks timing through the length of the output alone: the end of the song plus the tail, at the
// chosen rate. --tempo may change the length just where the song brings no tempo of its own.
TEST_F(RenderTool, MidiTimingFollowsTheFileAndTempoOnlyStandsInForAMissingTempo)
{
    // 120 BPM, 60 BPM from the second quarter on: a note over two quarters ends at 1.5 s.
    writeFile(dir / "tempo.mid", smf(1, 480, {tempo(0, 500000) + tempo(480, 1000000) + endOfTrack(),
                                              noteOn(0, 60, 100) + noteOff(960, 60) + endOfTrack()}));
    // No tempo event; the second note is never released and ends with the file.
    writeFile(dir / "plain.mid", smf(0, 480, {noteOn(0, 60, 100) + noteOff(480, 60) + noteOn(0, 64, 100) +
                                              endOfTrack(480)}));

    // The first quarter takes 0.5 s and the second 1 s, which with the 0.5 s tail makes 2 s. The
    // next line adds --tempo 200 and expects the same length, because the file's tempo wins.
    EXPECT_EQ(render({"--midi", "tempo.mid", "--tail", "0.5"}).frames, framesOf(2.0, 48000));
    EXPECT_EQ(render({"--midi", "tempo.mid", "--tail", "0.5", "--tempo", "200"}).frames, framesOf(2.0, 48000));
    // The track ends at tick 960, two quarters, although its last note-off is at 480. Without
    // --tempo this takes 1 s, so 120 BPM is the tempo assumed; at 60 BPM below it takes 2 s.
    EXPECT_EQ(render({"--midi", "plain.mid", "--tail", "0"}).frames, framesOf(1.0, 48000));
    EXPECT_EQ(render({"--midi", "plain.mid", "--tail", "0", "--tempo", "60"}).frames, framesOf(2.0, 48000));
    // Two quarters at 90 BPM last 4/3 s; the tail is in seconds and does not scale with the tempo.
    EXPECT_EQ(render({"--midi", "plain.mid", "--tail", "1", "--rate", "44100", "--tempo", "90"}).frames,
              framesOf(4.0 / 3.0 + 1.0, 44100));
    // The demo follows --tempo: half the tempo, twice the length.
    EXPECT_EQ(render({"--tempo", "64"}).frames, framesOf(30.0 + 1.5, 48000));
}

// Compares whole state files byte for byte, so a parameter that changes unasked shows up as well
// as one that fails to change.
TEST_F(RenderTool, StateIsSavedAndLoadedAndSettingsReachIt)
{
    // A short render is enough: the state is what the test is after.
    writeFile(dir / "short.mid", smf(0, 480, {noteOn(0, 60, 100) + noteOff(240, 60) + endOfTrack()}));
    // Runs a short render with the given options and returns the state it saved. The case's
    // options come first, and the files stay in `dir`, so a later call can load an earlier call's
    // state by name.
    const auto saveState = [&](std::vector<std::string> args, const std::string& name) {
        args.insert(args.end(), {"--save-state", name, "--midi", "short.mid", "--tail", "0"});
        render(args);
        return readFile(dir / name);
    };

    const Bytes defaults = saveState({}, "default.state");
    // The size is checked before the iterators below step 4 bytes in from both ends, which would
    // be invalid on an empty file.
    ASSERT_EQ(defaults.size(), 1600u);
    // Read as a little-endian 32-bit number, 04 01 01 00 is 0x00010104, or 65796.
    EXPECT_EQ(Bytes(defaults.begin(), defaults.begin() + 4), (Bytes{0x04, 0x01, 0x01, 0x00})); // 65796
    EXPECT_EQ(Bytes(defaults.end() - 4, defaults.end()), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));     // end record

    // Settings reach the component: both values appear in its state.
    const Bytes changed = saveState({"--set", "VCF/Cutoff=0.123", "--set", "VCF/Type=T-Ladder"}, "changed.state");
    ASSERT_EQ(changed.size(), 1600u);
    EXPECT_NE(changed, defaults);
    // Must be a float, not a double: the bytes searched for are those of the nearest float to
    // 0.123, which is what the state stores.
    float cutoff = 0.123f;
    Bytes cutoffBytes(4);
    std::memcpy(cutoffBytes.data(), &cutoff, 4); // the state is little-endian, like this machine
    const auto contains = [](const Bytes& haystack, const Bytes& needle) {
        return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
    };
    EXPECT_TRUE(contains(changed, cutoffBytes));
    // Shows that the pattern does not occur in the default state by chance, so finding it in
    // `changed` means that the setting arrived.
    EXPECT_FALSE(contains(defaults, cutoffBytes));

    // A loaded state comes back unchanged; settings apply on top of it.
    EXPECT_EQ(saveState({"--load-state", "changed.state"}, "reloaded.state"), changed);
    // Setting both parameters back on top of the changed state must give the default bytes again,
    // which shows that nothing else had been altered.
    EXPECT_EQ(saveState({"--load-state", "changed.state", "--set", "VCF/Cutoff=0.75", "--set", "VCF/Type=SVF I"},
                        "back.state"),
              defaults)
        << "the defaults are Cutoff 0.75 and Type SVF I";
    // A list parameter also takes the index of a label.
    EXPECT_EQ(saveState({"--set", "VCF/Cutoff=0.123", "--set", "VCF/Type=2"}, "index.state"), changed);
}

// Runs one bad command line per case and holds them all to the same contract: exit status 2,
// nothing on standard output, one prefixed line on standard error with the reason, and an empty
// working folder.
TEST_F(RenderTool, BadInputExitsWithStatusTwoOneLineAndNoOutputFile)
{
    // Inputs shared by the cases, in a folder of their own.
    const fs::path inputs = dir / "inputs";
    fs::create_directories(inputs / "plain");
    // Has the folder layout of a bundle but no library in it, while `plain` lacks the layout too.
    // Both must be refused with the same reason.
    fs::create_directories(inputs / "Hollow.vst3" / "Contents" / "x86_64-linux");
    // Differs from a real header in its fourth letter, 'x' where the format has 'd', so it must be
    // refused by its signature.
    writeFile(inputs / "garbage.mid", Bytes{'M', 'T', 'h', 'x', 1, 2, 3, 4, 5, 6, 7, 8});
    const Bytes midi = smf(0, 480, {noteOn(0, 60, 100) + noteOff(240, 60) + endOfTrack()});
    // Keeps a valid start and loses the last five bytes, so the reader has to notice the end of
    // the data inside the track.
    writeFile(inputs / "truncated.mid", Bytes(midi.begin(), midi.end() - 5));
    // Has the length of a real state, 1600 bytes, so it is the content that has to be rejected and
    // not the size.
    writeFile(inputs / "garbage.state", Bytes(1600, 0x5A));
    writeFile(inputs / "empty.state", Bytes{});
    writeFile(inputs / "short.mid", midi);
    {
        // Makes a real state with the tool itself and keeps its first 800 bytes, half of it, as
        // the truncated input. This run works in `inputs`, where short.mid can be named without a
        // path.
        const ToolResult saved =
            run({"-o", "x.wav", "--save-state", "good.state", "--midi", "short.mid", "--tail", "0"}, inputs);
        ASSERT_EQ(saved.status, 0) << saved.err;
        const Bytes good = readFile(inputs / "good.state");
        ASSERT_EQ(good.size(), 1600u);
        writeFile(inputs / "truncated.state", Bytes(good.begin(), good.begin() + 800));
        fs::remove(inputs / "x.wav");
        fs::remove(inputs / "good.state");
    }
    // Full paths, because the cases run in folders of their own, where a bare name would not be
    // found.
    const auto in = [&](const char* name) { return (inputs / name).string(); };

    // `reason` is a part of the message, not the whole of it. `withOutput` is false where the case
    // brings its own -o or is about leaving it out.
    struct Case {
        const char* name;
        std::vector<std::string> args; // "-o out.wav" is added unless the case is about -o
        const char* reason;
        bool withOutput = true;
    };
    // Several rows sit just past a limit: block 8193 against 8192, label index 3 where 2 is the
    // last, detune 13. Rows that add --save-state would also show a state file written before the
    // error was found.
    const std::vector<Case> cases{
        {"no output file", {}, "no output file given", false},
        {"output folder missing", {"-o", "nowhere/out.wav"}, "cannot write", false},
        {"output is a folder", {"-o", in("plain")}, "it is a folder", false},
        {"output and state the same", {"-o", "out.wav", "--save-state", "./out.wav"}, "same file", false},
        {"unknown option", {"--loud"}, "unknown option --loud"},
        {"stray argument", {"song.mid"}, "unexpected argument"},
        {"missing value", {"--rate"}, "--rate needs a value"},
        {"flag with a value", {"--help=yes"}, "takes no value"},
        {"rate zero", {"--rate", "0"}, "--rate takes a whole number"},
        {"rate fraction", {"--rate", "44100.5"}, "--rate takes a whole number"},
        {"rate too high", {"--rate", "1000000"}, "--rate takes a whole number"},
        {"block zero", {"--block", "0"}, "--block takes a whole number from 1 to 8192"},
        {"block too large", {"--block=8193"}, "--block takes a whole number from 1 to 8192"},
        {"block not a number", {"--block", "many"}, "--block takes a whole number"},
        {"tempo zero", {"--tempo", "0"}, "--tempo takes a number"},
        {"tempo not a number", {"--tempo", "nan"}, "--tempo takes a number"},
        {"negative tail", {"--tail", "-1"}, "--tail takes a number"},
        {"missing MIDI file", {"--midi", in("none.mid")}, "No such file or directory"},
        {"MIDI file is a folder", {"--midi", in("plain")}, "it is a folder"},
        {"garbage MIDI file", {"--midi", in("garbage.mid")}, "not a Standard MIDI File"},
        {"truncated MIDI file", {"--midi", in("truncated.mid")}, "truncated"},
        {"no such plug-in", {"--plugin-path", in("none.vst3")}, "no such file or directory"},
        {"folder that is no bundle", {"--plugin-path", in("plain")}, "not a VST 3 bundle"},
        {"bundle without module", {"--plugin-path", in("Hollow.vst3")}, "not a VST 3 bundle"},
        {"library that is no module", {"--plugin-path", in("garbage.mid")}, "cannot load"},
        {"module without factory", {"--plugin-path", AMBREL_FIXTURE_NO_FACTORY}, "does not export GetPluginFactory"},
        {"ModuleEntry fails", {"--plugin-path", AMBREL_FIXTURE_ENTRY_FAILS}, "ModuleEntry failed"},
        {"no such class", {"--class", "Ambrel Synth Pro"}, "no audio module class \"Ambrel Synth Pro\""},
        {"controller class", {"--class", "Ambrel Synth no UI Controller"}, "no audio module class"},
        {"set without value", {"--set", "VCF/Cutoff"}, "malformed --set"},
        {"set without module", {"--set", "Cutoff=0.4"}, "malformed --set"},
        {"set with empty name", {"--set", "VCF/=0.4"}, "malformed --set"},
        {"set with empty value", {"--set", "VCF/Cutoff="}, "malformed --set"},
        {"unknown module", {"--set", "VCG/Cutoff=0.4"}, "unknown module \"VCG\""},
        {"unknown parameter", {"--set", "VCF/Cutof=0.4"}, "has no parameter \"Cutof\""},
        {"value above range", {"--set", "VCF/Cutoff=1.5"}, "out of range"},
        {"value below range", {"--set", "VCF/Cutoff=-0.1"}, "out of range"},
        {"value not a number", {"--set", "VCF/Cutoff=half"}, "takes a number"},
        {"unknown label", {"--set", "VCF/Type=Ladder", "--save-state", "out.state"}, "is not a label of VCF/Type"},
        {"label index too high", {"--set", "VCF/Type=3"}, "is not a label"},
        {"stepped value not whole", {"--set", "VCO 2/Detune=0.5"}, "whole numbers"},
        {"stepped value out of range", {"--set", "VCO 2/Detune=13"}, "out of range"},
        {"missing state file", {"--load-state", in("none.state")}, "cannot read state file"},
        {"empty state file", {"--load-state", in("empty.state")}, "rejected the state"},
        {"garbage state file", {"--load-state", in("garbage.state"), "--save-state", "out.state"},
         "rejected the state"},
        {"truncated state file", {"--load-state", in("truncated.state")}, "rejected the state"},
    };

    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new, empty folder for the case, so the check at the end can demand that it is still
        // empty. The number keeps the name free of the spaces and signs in the case names.
        const fs::path work = dir / ("case" + std::to_string(index++));
        fs::create_directories(work);
        std::vector<std::string> args = c.args;
        if (c.withOutput)
            args.insert(args.begin(), {"-o", "out.wav"});

        const ToolResult result = run(args, work);
        EXPECT_EQ(result.status, 2) << result.err;
        EXPECT_EQ(result.out, "");
        // Counting line ends catches both a missing final newline and a message that runs over
        // several lines.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        // rfind with start position 0 can match at the very beginning and nowhere else, so 0 means
        // that the line starts with the program's name.
        EXPECT_EQ(result.err.rfind("ambrel-render: ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
        EXPECT_EQ(filesIn(work), std::set<std::string>{}) << "files left behind";
    }
}

// The render must replace the content of the file at the end of the link and leave the link itself
// as it was, including when that file does not exist yet.
TEST_F(RenderTool, AnOutputThatIsASymbolicLinkIsWrittenThrough)
{
    fs::create_directory(dir / "takes");
    writeFile(dir / "takes" / "old.wav", Bytes{'o', 'l', 'd'});
    struct Case {
        const char* link;
        fs::path pointsTo;   // as stored in the link
        fs::path written;    // the file that must hold the render
    } cases[] = {
        {"relative.wav", "takes/old.wav", dir / "takes" / "old.wav"},
        {"absolute.wav", dir / "takes" / "old.wav", dir / "takes" / "old.wav"},
        {"dangling.wav", "takes/new.wav", dir / "takes" / "new.wav"},
        {"chained.wav", "relative.wav", dir / "takes" / "old.wav"},
    };
    // The order matters: chained.wav points at relative.wav, which the first case creates, and so
    // reaches takes/old.wav over two links.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        // A relative target is stored as given and resolves from the folder that holds the link,
        // here `dir`. For dangling.wav the target does not exist until the tool writes it.
        fs::create_symlink(c.pointsTo, dir / c.link);
        const ToolResult result = run({"-o", c.link, "--tail", "0"});
        ASSERT_EQ(result.status, 0) << result.err;
        // symlink_status looks at the link itself; plain status would follow it and report the WAV
        // file.
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / c.link))) << "the link was replaced";
        EXPECT_EQ(fs::read_symlink(dir / c.link), c.pointsTo);
        const Wav wav = readWav(c.written);
        EXPECT_EQ(wav.channels, 2);
        // The demo without a tail: 15 s at 48000 Hz, 720000 frames. The three bytes put in old.wav
        // at the start would fail as a WAV file.
        EXPECT_EQ(wav.frames, framesOf(15.0, 48000));
    }
    EXPECT_EQ(filesIn(dir / "takes"), (std::set<std::string>{"old.wav", "new.wav"})) << "no temporary file left";

    // Two links that point at each other lead to no file. The tool has to give up with an error
    // instead of following them without end.
    fs::create_symlink("loop-b.wav", dir / "loop-a.wav");
    fs::create_symlink("loop-a.wav", dir / "loop-b.wav");
    const ToolResult loop = run({"-o", "loop-a.wav"});
    EXPECT_EQ(loop.status, 2);
    EXPECT_NE(loop.err.find("symbolic links"), std::string::npos) << loop.err;
}

// Starts the tool in the background, waits for proof that it is writing, interrupts it, and then
// checks how it ended and what is left. Both signals go through the same steps in the same folder,
// so the first round must leave it empty for the second.
TEST_F(RenderTool, AnInterruptedRenderLeavesNoFileBehind)
{
    for (int signalNumber : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signalNumber);
        // Ten minutes of tail keep it busy long enough to be interrupted mid-way.
        const int pid = ambrel::test::startTool(AMBREL_RENDER_TOOL, {"-o", "long.wav", "--tail", "600"}, dir);
        // Wait until its hidden temporary file is there.
        bool started = false;
        // Looks every 10 ms, at most 6000 times, so a tool that does not get going fails the test
        // after about a minute instead of hanging it.
        for (int i = 0; i < 6000 && !started; ++i) {
            for (const std::string& name : filesIn(dir))
                started = started || name.rfind(".long.wav.", 0) == 0;
            if (!started)
                usleep(10'000);
        }
        // EXPECT and not ASSERT: leaving the test here would leave the tool running without anyone
        // to stop it or wait for it.
        EXPECT_TRUE(started);
        usleep(100'000);  // well into the render
        ASSERT_EQ(kill(pid, signalNumber), 0);
        // Waiting comes before looking at the folder, because the cleanup is complete once the
        // process has ended. The expected values are 130 for SIGINT (2) and 143 for SIGTERM (15).
        EXPECT_EQ(ambrel::test::waitTool(pid), 128 + signalNumber) << "ends by the same signal";
        EXPECT_EQ(filesIn(dir), std::set<std::string>{}) << "files left behind";
    }
}

TEST_F(RenderTool, VersionIsTheProjectVersion)
{
    const ToolResult result = run({"--version"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    // The whole output is compared, so an extra line or a missing newline fails. The empty folder
    // below shows that asking for the version renders nothing.
    EXPECT_EQ(result.out, "ambrel-render " AMBREL_VERSION "\n");
    EXPECT_EQ(filesIn(dir), std::set<std::string>{});
}

TEST_F(RenderTool, HelpDescribesTheOptions)
{
    const ToolResult result = run({"--help"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    // The last entry is not an option but the path of the bundle in the build tree, which the help
    // has to name as a place it searches.
    for (const char* option : {"--plugin-path", "--class", "--midi", "-o", "--rate", "--block", "--tempo", "--set",
                               "--preset", "--list-presets", "--load-state", "--save-state", "--tail", "--version",
                               AMBREL_TEST_BUNDLE})
        EXPECT_NE(result.out.find(option), std::string::npos) << option;
    EXPECT_NE(result.out.find("tempo, 10 to 999"), std::string::npos) << "the accepted tempo range";
    EXPECT_EQ(filesIn(dir), std::set<std::string>{});
}

TEST_F(RenderTool, WithoutAPluginPathACopyFindsTheBundleInstalledWithItThenTheUserFolder)
{
    // A copy of the tool outside the build tree, as an install puts it. The
    // bundles here carry only a preset folder, so --list-presets tells which
    // one the tool picked without loading a module.
    const fs::path toolDir = dir / "prefix" / "a" / "b" / "c";
    // The tool works out one of its search places from where it lies itself, so the test needs a
    // real copy in another folder and not a link or a changed argument.
    const fs::path tool = toolDir / "ambrel-render";
    fs::create_directories(toolDir);
    fs::copy_file(AMBREL_RENDER_TOOL, tool);
    // The path from tool to bundle is relative; normalizing folds its upward steps, so the result
    // can be compared as text with what the tool prints. The folders a/b/c give those steps room.
    const fs::path installed = (toolDir / AMBREL_BUNDLE_FROM_INSTALLED_TOOL).lexically_normal();
    // Stops the test before it creates folders outside its own temporary one, should the relative
    // path climb higher than the nesting allows.
    ASSERT_EQ(installed.string().rfind(dir.string(), 0), 0u) << installed << " lies outside the test folder";
    const fs::path home = dir / "home";
    const fs::path inHome = home / ".vst3" / AMBREL_BUNDLE_FILE_NAME;
    // The preset file is empty: listing takes the category from the folder and the name from the
    // file, so the content is not needed.
    const auto makeBundle = [](const fs::path& bundle, const std::string& preset) {
        fs::create_directories(bundle / "Contents" / "Resources" / "Presets" / "Test");
        std::ofstream(bundle / "Contents" / "Resources" / "Presets" / "Test" / (preset + ".vstpreset"));
    };

    // Set before the first run of the copy, so the user's real plug-in folder can neither be found
    // nor be touched.
    const ScopedHome scopedHome(home);
    const auto runCopy = [&](const std::vector<std::string>& args) {
        return ambrel::test::runTool(tool, args, dir);
    };

    // --help names the places in the order they are searched, one a line; a
    // copy names no build tree's folder.
    const ToolResult help = runCopy({"--help"});
    std::vector<std::string> searched;
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) {
        // Picks the lines that are indented by at least 20 spaces and then start with a slash,
        // which leaves out option names. A blank line gives npos, which also passes the >= 20
        // test, so npos is ruled out before the character is read.
        if (const auto at = line.find_first_not_of(' '); at >= 20 && at != std::string::npos && line[at] == '/')
            searched.push_back(line.substr(at));
    }
    const fs::path inUsr = fs::path("/usr/lib/vst3") / AMBREL_BUNDLE_FILE_NAME;
    const fs::path inUsrLocal = fs::path("/usr/local/lib/vst3") / AMBREL_BUNDLE_FILE_NAME;
    EXPECT_EQ(searched, (std::vector<std::string>{installed.string(), inHome.string(), inUsr.string(),
                                                  inUsrLocal.string()}))
        << help.out;

    // Nothing to find, unless this machine has the bundle in a system folder.
    if (!fs::exists(inUsr) && !fs::exists(inUsrLocal)) {
        // The error has to name the places searched, in one line, so a user can see where to put
        // the bundle.
        const ToolResult none = runCopy({"-o", "none.wav"});
        EXPECT_EQ(none.status, 2);
        EXPECT_NE(none.err.find("no plug-in bundle found"), std::string::npos) << none.err;
        EXPECT_NE(none.err.find(installed.string()), std::string::npos) << none.err;
        EXPECT_NE(none.err.find(inHome.string()), std::string::npos) << none.err;
        EXPECT_EQ(std::count(none.err.begin(), none.err.end(), '\n'), 1) << none.err;
        EXPECT_FALSE(fs::exists(dir / "none.wav"));
    }

    // The bundles are added from the lower priority to the higher. The second listing runs with
    // both in place and must show the installed one, which proves the order of precedence and not
    // just that each place is searched.
    makeBundle(inHome, "From Home");
    const ToolResult fromHome = runCopy({"--list-presets"});
    EXPECT_EQ(fromHome.status, 0) << fromHome.err;
    EXPECT_EQ(fromHome.out, "Test:\n  From Home\n") << "the user's folder comes before the system folders";
    makeBundle(installed, "Installed");
    const ToolResult fromInstalled = runCopy({"--list-presets"});
    EXPECT_EQ(fromInstalled.status, 0) << fromInstalled.err;
    EXPECT_EQ(fromInstalled.out, "Test:\n  Installed\n") << "the bundle installed with the tool comes first";
}

} // namespace

TEST_F(RenderTool, PresetsAreListedByCategoryAndPlayByNameOrFile)
{
    const ToolResult list = run({"--list-presets"});
    ASSERT_EQ(list.status, 0) << list.err;
    // Being at position 0 makes Arp the first category. The other searches include the line breaks
    // around the text, so "Bass:" must be a line of its own and a preset an indented one.
    EXPECT_EQ(list.out.rfind("Arp:\n  ", 0), 0u) << list.out;
    EXPECT_NE(list.out.find("\nBass:\n"), std::string::npos);
    EXPECT_NE(list.out.find("\n  Acid Squelch\n"), std::string::npos);
    EXPECT_NE(list.out.find("\nPad:\n"), std::string::npos);

    writeFile(dir / "short.mid", smf(0, 480, {noteOn(0, 60, 100) + noteOff(240, 60) + endOfTrack()}));
    // Like the helper in the state test, but writes the same p.state on each call, so that file
    // holds the result of the latest run.
    const auto stateAfter = [&](std::vector<std::string> args) {
        args.insert(args.end(), {"--save-state", "p.state", "--midi", "short.mid", "--tail", "0"});
        render(args);
        return readFile(dir / "p.state");
    };
    // The component state of a preset file is its "Comp" chunk: 1600 bytes after the 48-byte header.
    const fs::path bundleFile = fs::path(AMBREL_TEST_BUNDLE) / "Contents/Resources/Presets/Bass/Acid Squelch.vstpreset";
    const Bytes file = readFile(bundleFile);
    // 48 bytes of header, 1600 of state and a chunk list of 28: 4 for its mark, 4 for the count
    // and one entry of 20. With a second chunk in the file the fixed offsets used here would no
    // longer hold.
    ASSERT_EQ(file.size(), 48u + 1600u + 28u);
    const Bytes expected(file.begin() + 48, file.begin() + 48 + 1600);

    EXPECT_EQ(stateAfter({"--preset", "Acid Squelch"}), expected);
    // The same option takes a name or a path; both must lead to the same state.
    EXPECT_EQ(stateAfter({"--preset", bundleFile.string()}), expected);
    // A file of the other class holds the same state and loads too.
    EXPECT_EQ(stateAfter({"--preset", std::string(AMBREL_GENERATED_PRESETS) + "/Ambrel Synth no UI/Bass/Acid Squelch.vstpreset"}),
              expected);
    // --set applies after the preset.
    const Bytes changed = stateAfter({"--set", "VCF/Cutoff=0.123", "--preset", "Acid Squelch"});
    // --set stands before --preset on this command line and still has an effect, so the order in
    // which the options are given does not decide.
    EXPECT_NE(changed, expected);
    // Loads the p.state of the call above and saves over it, so loading must come before saving.
    // Putting the cutoff back to 0.36, the preset's own value, restores the exact bytes.
    EXPECT_EQ(stateAfter({"--load-state", "p.state", "--set", "VCF/Cutoff=0.36"}), expected);
}

// Damaged, truncated, foreign and hostile preset files: exit status 2, one
// line saying why, nothing written.
TEST_F(RenderTool, BadPresetFilesExitWithStatusTwoAndChangeNothing)
{
    // Apart from `work`, so that the damaged files do not count as files left behind.
    const fs::path inputs = dir / "inputs";
    fs::create_directories(inputs);
    const Bytes good =
        readFile(fs::path(AMBREL_TEST_BUNDLE) / "Contents/Resources/Presets/Bass/Acid Squelch.vstpreset");
    ASSERT_EQ(good.size(), 1676u);
    // Makes a damaged file from a fresh copy of the good one with a single kind of change, so the
    // reason in the message can be tied to that change. Returns the full path, since the cases run
    // in other folders.
    const auto variant = [&](const char* name, auto change) {
        Bytes bytes = good;
        change(bytes);
        writeFile(inputs / name, bytes);
        return (inputs / name).string();
    };
    // Stores a 64-bit number with the lowest byte first, as the preset format does: 0x0102 at
    // position 40 puts 02 in byte 40, 01 in byte 41 and zeros up to byte 47.
    const auto put64 = [](Bytes& b, std::size_t at, std::uint64_t v) {
        for (int i = 0; i < 8; ++i)
            b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    // The list starts at byte 1648: the mark at +0, the count at +4, and the entry at +8 with its
    // ID, its offset at +12 and its size at +20.
    const std::size_t list = 48 + 1600;
    struct Case {
        const char* name;
        std::string preset;
        const char* reason;
    };
    // The sizes are chosen to hit one part each: 900 bytes end inside the state, list + 20 inside
    // the list's only entry. The list offset lies so close to the largest signed 64-bit number
    // that adding the list's 28 bytes would overflow. The chunk size is -256 when read as signed.
    // In the range case byte 111 is the highest byte of the int, which makes the value at least
    // 0x7F000000.
    const std::vector<Case> cases{
        {"unknown name", "No Such Preset", "unknown preset \"No Such Preset\""},
        {"missing file", (inputs / "none.vstpreset").string(), "cannot read preset file"},
        {"empty file", variant("empty.vstpreset", [](Bytes& b) { b.clear(); }), "not a VST 3 preset file"},
        {"truncated in the state", variant("t1.vstpreset", [](Bytes& b) { b.resize(900); }), "chunk list"},
        {"truncated in the list",
         variant("t2.vstpreset", [&](Bytes& b) { b.resize(list + 20); }), "chunk list"},
        {"garbage", variant("garbage.vstpreset", [](Bytes& b) { std::fill(b.begin(), b.end(), 0x5A); }),
         "not a VST 3 preset file"},
        {"foreign class ID", variant("foreign.vstpreset", [](Bytes& b) { std::fill(b.begin() + 8, b.begin() + 40, '7'); }),
         "another plug-in"},
        {"class ID not hex", variant("nothex.vstpreset", [](Bytes& b) { b[12] = 'Z'; }), "32 hex digits"},
        {"list offset far outside",
         variant("offset.vstpreset", [&](Bytes& b) { put64(b, 40, 0x7FFFFFFFFFFFFFF0ull); }), "chunk list"},
        {"huge entry count",
         variant("count.vstpreset", [&](Bytes& b) { b[list + 4] = 0xFF; b[list + 5] = 0xFF; b[list + 6] = 0xFF; b[list + 7] = 0x7F; }),
         "chunk list"},
        {"chunk size beyond the file",
         variant("size.vstpreset", [&](Bytes& b) { put64(b, list + 8 + 12, 0xFFFFFFFFFFFFFF00ull); }), "outside"},
        {"no component chunk", variant("nocomp.vstpreset", [&](Bytes& b) { b[list + 8] = 'X'; }), "no component state"},
        {"state of another layout",
         variant("layout.vstpreset", [](Bytes& b) { b[48 + 4 + 16 * 3] ^= 1; }), "not laid out"},
        {"value out of range",
         variant("range.vstpreset", [](Bytes& b) {
             // "VCO 1" "PulseWidth Mod Source": the third row, an int, after the header and two float rows.
             b[48 + 4 + 20 + 20 + 16 + 3] = 0x7F;
         }),
         "out of range"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path work = dir / ("case" + std::to_string(index++));
        fs::create_directories(work);
        // Asks for a WAV and a state file, so either one would show up in the folder if it were
        // written before the preset was checked.
        const ToolResult result = run({"-o", "out.wav", "--save-state", "out.state", "--preset", c.preset}, work);
        EXPECT_EQ(result.status, 2) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
        EXPECT_EQ(filesIn(work), std::set<std::string>{}) << "files left behind";
    }
    // x.state does not exist, yet the expected message is about using both options, so the
    // conflict has to be reported before a file is read.
    const ToolResult both = run({"-o", "out.wav", "--preset", "Acid Squelch", "--load-state", "x.state"});
    EXPECT_EQ(both.status, 2);
    EXPECT_NE(both.err.find("use one"), std::string::npos) << both.err;
}
