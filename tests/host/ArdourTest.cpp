// The built bundle in Debian's Ardour 7, headless: Ardour's VST 3 scanner
// lists both plug-ins; a Lua script (ardour7-lua) builds a session with
// "Ambrel Synth no UI" on a MIDI track playing a short phrase with several
// parameters away from their defaults; ardour7-export renders it; the saved
// session is opened again as saved and with nothing but the plug-in's state
// chunk, and each must show the same parameters and play the same audio.
// With the LV2 bundle built, the same session is built and exported with the
// LV2 plug-in "Ambrel Synth", which must show the same parameters and play
// the same audio as the VST 3.
//
// Every Ardour program runs with a HOME and XDG folders of its own under one
// temporary directory, so that runs share no scanner cache or configuration;
// the directory goes when the test ends. The session's steps depend on one
// another, so they run once for the whole suite (one process, see the CMake
// registration) and each test checks one aspect of the results.

#include "PresetText.h"
#include "params/ParamRows.h"
#include "params/ParamTables.h"
#include "support/TempDirectory.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace Steinberg::Vst::AmbrelSynth;
namespace fs = std::filesystem;

namespace {

constexpr int kRate = 48000;
// The plug-in reports no latency, so Ardour places its output unshifted; a
// note sounds 256 frames after its position, as in every host.
constexpr int kNoteDelay = 256;
constexpr double kOnsetTolerance = 0.020;  // seconds
constexpr char kPlugin[] = "Ambrel Synth no UI";
constexpr char kLv2Plugin[] = "Ambrel Synth";
// The factory preset Ardour loads, and one it is asked for in its category folder.
constexpr char kPresetCategory[] = "Bass";
constexpr char kTopPreset[] = "Round Sub Bass";
constexpr char kNestedPreset[] = "Acid Squelch";

struct Note {
    int key;
    double start, end;  // seconds
};

// Two groups of overlapping notes (four voices sound together at 1.125 s)
// with a rest between them long enough for every release tail to end. Onsets
// lie at least 125 ms apart so that each one stands out of what sounds
// before it.
const std::vector<Note> kPhrase = {
    {60, 0.500, 1.250}, {64, 0.750, 1.250}, {67, 1.000, 1.375}, {57, 1.125, 1.250},
    {72, 2.000, 2.250}, {48, 2.125, 2.625}, {62, 2.375, 2.625},
};
constexpr double kLength = 3.5;
constexpr int kVelocity = 100;
// After the last note-off of a group the output must be silent from this
// long on: "EG 3" "Release" 0.15 halves every 8 ms (16 ms for the lowest key
// with the default key tracking) and the envelope stops below 1e-5.
constexpr double kReleaseTail = 0.35;
constexpr float kSilence = 1e-4f;

// Parameters moved away from their defaults, by tag, as plain values (as
// Ardour shows them): float ones and list ones. "VCF" "Slope" goes to its
// first entry, "12dB/Oct": a host told that the list's default is its first
// entry would show that value on a fresh instance already, and the change
// must still reach the plug-in.
namespace param = Steinberg::Vst::AmbrelSynth::param;
const std::map<uint32_t, double> kSettings = {
    {param::vcf::cutoff.tag, 0.6},
    {param::vcf::resonance.tag, 0.3},
    {param::eg3::decay.tag, 0.2},
    {param::eg3::sustain.tag, 0.3},
    {param::eg3::release.tag, 0.15},
    {param::vco2::fine.tag, 7.0},
    {param::mix::vcoBalance.tag, 0.35},
    {param::vcf::type.tag, 1},                  // "SVF II"
    {param::vcf::slope.tag, 0},                 // "12dB/Oct"
    {param::vco1::pulseWidthModSource.tag, 3},  // "EG1"
    {param::vco2::detune.tag, 7},
    {param::delay::mode.tag, 2},                // "Ping-Pong"
    {param::arp::rate.tag, 5},                  // "ArpRate5"
};

// One host parameter as the tables describe it, in the order the controller
// publishes them (which is Ardour's parameter index).
struct Row {
    uint32_t tag;
    std::string module, name;
    double min, max, defaultValue;
};

std::vector<Row> publishedRows() {
    std::vector<Row> rows;
    for (const ProcessorInfo* info : {&polySynthInfo(), &performanceInfo()}) {
        for (const ModuleInfo& module : info->modules) {
            for (const ParamInfo& p : module.params) {
                if (p.type == ParamInfo::kNone) continue;
                const bool f = p.type == ParamInfo::kFloat;
                rows.push_back({makeTag(info->id, module.id, p.id), module.name, p.name,
                                f ? p.min.f : p.min.i, f ? p.max.f : p.max.i,
                                f ? p.defaultValue.f : p.defaultValue.i});
            }
        }
    }
    return rows;
}

// One line of a parameter dump written by session.lua.
struct Shown {
    int index;
    double value, lower, upper, defaultValue;
    std::string name;
};

std::vector<Shown> readDump(const std::string& path) {
    std::vector<Shown> shown;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        Shown p;
        if (!(s >> p.index >> p.value >> p.lower >> p.upper >> p.defaultValue)) continue;
        std::getline(s >> std::ws, p.name);
        shown.push_back(p);
    }
    return shown;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a program with this process's environment plus the given variables,
// its output into a log file, and gives up after a timeout (killing its
// whole process group, since Ardour starts helpers). Answers the exit status,
// or -1 on a signal or a timeout.
int run(const std::vector<std::string>& argv, const std::vector<std::string>& variables, const std::string& log,
        std::chrono::seconds timeout) {
    std::vector<std::string> environment = variables;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('=') + 1);
        const bool overridden = std::any_of(variables.begin(), variables.end(),
                                            [&](const std::string& v) { return v.rfind(name, 0) == 0; });
        if (!overridden) environment.push_back(entry);
    }
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    args.push_back(nullptr);
    envp.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        setpgid(0, 0);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = open("/dev/null", O_RDONLY);
        if (out < 0 || in < 0) _exit(126);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        dup2(in, STDIN_FILENO);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    setpgid(pid, pid);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0) return -1;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(-pid, SIGKILL);  // helpers the program left behind, if any
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Audio {
    std::vector<float> left, right;
    int rate = 0;
};

std::optional<Audio> readWav(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr) return std::nullopt;
    std::vector<float> frames(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    const sf_count_t got = sf_readf_float(f, frames.data(), info.frames);
    sf_close(f);
    if (got != info.frames || info.channels != 2) return std::nullopt;
    Audio a;
    a.rate = info.samplerate;
    for (sf_count_t i = 0; i < got; ++i) {
        a.left.push_back(frames[static_cast<size_t>(2 * i)]);
        a.right.push_back(frames[static_cast<size_t>(2 * i + 1)]);
    }
    return a;
}

// RMS of the channels' mean over a 5 ms window centred on each frame.
class Envelope {
public:
    explicit Envelope(const Audio& a) : energy(a.left.size() + 1, 0.0) {
        for (size_t i = 0; i < a.left.size(); ++i) {
            const double m = 0.5 * (static_cast<double>(a.left[i]) + static_cast<double>(a.right[i]));
            energy[i + 1] = energy[i] + m * m;
        }
    }
    double at(long frame) const {
        const long n = static_cast<long>(energy.size()) - 1;
        const long lo = std::clamp(frame - kHalf, 0L, n), hi = std::clamp(frame + kHalf, 0L, n);
        return hi > lo ? std::sqrt((energy[hi] - energy[lo]) / static_cast<double>(hi - lo)) : 0.0;
    }
    double peak(long from, long to) const {
        double p = 0.0;
        for (long f = from; f < to; f += 24) p = std::max(p, at(f));
        return p;
    }

private:
    static constexpr long kHalf = kRate / 400;
    std::vector<double> energy;
};

// Where each note of the phrase starts to sound, in seconds from its
// expected time (position + the note delay), or nullopt where no onset
// stands out: the level before (60..30 ms ahead of the expected time) is
// compared with the peak of the 60 ms after it, and the onset is where the
// envelope first crosses half way between them.
std::vector<std::optional<double>> onsets(const Audio& a) {
    const Envelope env(a);
    const long ms = kRate / 1000;
    std::vector<std::optional<double>> result;
    for (const Note& n : kPhrase) {
        const long expected = std::lround(n.start * kRate) + kNoteDelay;
        const double before = env.peak(expected - 60 * ms, expected - 30 * ms);
        const double after = env.peak(expected, expected + 60 * ms);
        std::optional<double> onset;
        if (after > 0.01 && after > 1.5 * before) {
            const double threshold = before + 0.5 * (after - before);
            for (long f = expected - 30 * ms; f < expected + 60 * ms; ++f) {
                if (env.at(f) >= threshold) {
                    onset = static_cast<double>(f - expected) / kRate;
                    break;
                }
            }
        }
        result.push_back(onset);
    }
    return result;
}

// Where the output must be silent: before the first note, and from a release
// tail after each group of notes until the next group starts (or the end).
std::vector<std::pair<double, double>> silentSpans() {
    const double delay = static_cast<double>(kNoteDelay) / kRate;
    std::vector<std::pair<double, double>> spans = {{0.0, kPhrase.front().start}};
    double lastEnd = 0.0;
    for (size_t i = 0; i < kPhrase.size(); ++i) {
        lastEnd = std::max(lastEnd, kPhrase[i].end);
        const double next = i + 1 < kPhrase.size() ? kPhrase[i + 1].start : kLength;
        if (lastEnd + delay + kReleaseTail < next) spans.emplace_back(lastEnd + delay + kReleaseTail, next);
    }
    return spans;
}

float peakBetween(const Audio& a, double from, double to) {
    const size_t lo = std::min(a.left.size(), static_cast<size_t>(from * a.rate));
    const size_t hi = std::min(a.left.size(), static_cast<size_t>(to * a.rate));
    float p = 0.0f;
    for (size_t i = lo; i < hi; ++i) p = std::max({p, std::fabs(a.left[i]), std::fabs(a.right[i])});
    return p;
}

// The parameter values Ardour keeps of its own in a saved session: the
// plug-in's <Port> entries, by parameter tag.
std::map<uint32_t, double> savedPorts(const std::string& xml) {
    std::map<uint32_t, double> ports;
    const std::regex port(R"re(<Port id="(\d+)" value="([^"]*)"/>)re");
    for (auto m = std::sregex_iterator(xml.begin(), xml.end(), port); m != std::sregex_iterator(); ++m)
        ports[static_cast<uint32_t>(std::stoul((*m)[1]))] = std::stod((*m)[2]);
    return ports;
}

std::vector<uint8_t> base64(const std::string& text) {
    std::vector<uint8_t> bytes;
    uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const char* d = c == 0 ? nullptr : std::strchr(digits, c);
        if (d == nullptr) continue;
        bits = (bits << 6) | static_cast<uint32_t>(d - digits);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes.push_back(static_cast<uint8_t>(bits >> count));
        }
    }
    return bytes;
}

// The plug-in's own state as the session keeps it: Ardour's chunk holds
// "VST3", a version, the class ID (32 characters) and an offset, then the
// component's state stream (header 65796; processor, module, parameter,
// type and value per entry; -1 at the end). Plain values by tag; empty when
// the chunk is missing or malformed.
std::map<uint32_t, double> savedComponentState(const std::string& xml) {
    std::map<uint32_t, double> values;
    const size_t open = xml.find("<chunk>"), close = xml.find("</chunk>");
    if (open == std::string::npos || close == std::string::npos) return values;
    const std::vector<uint8_t> chunk = base64(xml.substr(open + 7, close - open - 7));
    size_t at = 48;
    auto next = [&](int32_t& v) {
        if (at + 4 > chunk.size()) return false;
        std::memcpy(&v, chunk.data() + at, 4);  // little-endian, as the machine
        at += 4;
        return true;
    };
    int32_t header = 0, processor = 0, module = 0, param = 0, type = 0, value = 0;
    if (chunk.size() < 48 || std::memcmp(chunk.data(), "VST3", 4) != 0 || !next(header) || header != 65796)
        return values;
    while (next(processor) && processor != -1) {
        if (!next(module) || !next(param) || !next(type)) return {};
        if (type != ParamInfo::kFloat && type != ParamInfo::kInt) continue;
        if (!next(value)) return {};
        float f = 0.0f;
        std::memcpy(&f, &value, 4);
        values[makeTag(processor, module, param)] = type == ParamInfo::kFloat ? f : value;
    }
    return values;
}

// Largest sample difference between two exports of the same length (else
// infinity).
float largestDifference(const Audio& a, const Audio& b) {
    if (a.left.size() != b.left.size()) return std::numeric_limits<float>::infinity();
    float largest = 0.0f;
    for (size_t i = 0; i < a.left.size(); ++i)
        largest = std::max({largest, std::fabs(a.left[i] - b.left[i]), std::fabs(a.right[i] - b.right[i])});
    return largest;
}

// Everything one run of the suite builds: the environment, the session, its
// exports and the parameter dumps.
class ArdourRun {
public:
    ArdourRun() {
        const fs::path root = dir.path;
        home = root / "home";
        // One processing thread instead of one per core: the session has one
        // track, and Ardour's own races on a busy machine grow with its
        // thread count.
        fs::create_directories(home / ".config/ardour7");
        std::ofstream(home / ".config/ardour7/config") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                                           "<Ardour>\n  <Config>\n"
                                                           "    <Option name=\"processor-usage\" value=\"1\"/>\n"
                                                           "  </Config>\n</Ardour>\n";
        environment = {"HOME=" + home.string(),
                       "XDG_CONFIG_HOME=" + (home / ".config").string(),
                       "XDG_CACHE_HOME=" + (home / ".cache").string(),
                       "XDG_DATA_HOME=" + (home / ".local/share").string(),
                       // Ardour looks for VST 3 bundles here first.
                       "VST3_PATH=" + fs::path(AMBREL_TEST_BUNDLE).parent_path().string(),
#ifdef AMBREL_TEST_LV2_DIR
                       // The built LV2 bundle, and the LV2 vocabularies of lv2-dev.
                       std::string("LV2_PATH=") + AMBREL_TEST_LV2_DIR + ":/usr/lib/lv2",
#endif
                       "LD_LIBRARY_PATH=" + fs::path(AMBREL_ARDOUR_VST3_SCANNER).parent_path().string()};
    }

    // Runs one step; what it creates (its outputs) goes before every try.
    // Ardour 7 itself sometimes fails on a busy machine: the session's track
    // cannot register its output port ("Port already exists: Synth/audio_out
    // 1") or an export stalls. Such a try is repeated, at most twice, and
    // reported on the test's output; a failure of the last try records its
    // log in the failure message.
    bool step(const std::string& name, const std::vector<std::string>& argv,
              const std::vector<std::string>& outputs = {}) {
        constexpr int kTries = 3;
        const std::string log = dir.file(name + ".log");
        for (int attempt = 1; attempt <= kTries; ++attempt) {
            for (const std::string& o : outputs) {
                std::error_code ignored;
                fs::remove_all(o, ignored);
            }
            const int status = run(argv, environment, log, std::chrono::seconds(60));
            logs[name] = readFile(log);
            if (status == 0) return true;
            const std::string what = name + " failed (status " + std::to_string(status) + ", try " +
                                     std::to_string(attempt) + " of " + std::to_string(kTries) + "):\n" +
                                     logs[name] + "\n";
            std::printf("%s", what.c_str());
            if (attempt == kTries) failures += what;
        }
        return false;
    }

    // The plug-in of a session: its name and format as the plan names them.
    struct Format {
        const char* plugin;
        const char* format;
    };
    static constexpr Format kVst3{kPlugin, "vst3"};
    static constexpr Format kLv2{kLv2Plugin, "lv2"};

    std::string plan(const std::string& session, const std::string& dump, const Format& f) const {
        std::ostringstream p;
        p << "session " << session << " ambrel\n"
          << "rate " << kRate << "\n"
          << "plugin " << f.plugin << "\n"
          << "format " << f.format << "\n"
          << "length " << std::lround(kLength * kRate) << "\n"
          << "dump " << dump << "\n"
          << "plugins " << dir.file(std::string("plugins-") + f.format + ".txt") << "\n";
        const std::vector<Row> rows = publishedRows();
        for (const auto& [tag, value] : kSettings) {
            const auto row = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.tag == tag; });
            p << "param " << (row - rows.begin()) << " " << value << "\n";
        }
        for (const Note& n : kPhrase)
            p << "note " << n.key << " " << std::lround(n.start * kRate) << " " << std::lround(n.end * kRate) << " "
              << kVelocity << "\n";
        return p.str();
    }

    bool lua(const std::string& name, const std::string& mode, const std::string& session, const std::string& dump,
             const Format& f = kVst3) {
        dir.write(name + ".plan", plan(session, dump, f));
        std::vector<std::string> outputs = {dump};
        if (mode == "build") outputs.push_back(session);
        return step(name, {AMBREL_ARDOUR_LUA, AMBREL_ARDOUR_SCRIPT, mode, dir.file(name + ".plan")}, outputs);
    }

    bool exportSession(const std::string& name, const std::string& session, const std::string& wav) {
        return step(name, {AMBREL_ARDOUR_EXPORT, "-b", "float", "-o", wav, session, "ambrel"}, {wav});
    }

    // The saved session with the parameter values Ardour keeps of its own
    // (the plug-in's <Port> values and its controls' <Controllable> entries)
    // taken out, so that only the plug-in's state chunk remains.
    bool stripToStateChunk(const std::string& from, const std::string& to) {
        fs::copy(from, to, fs::copy_options::recursive);
        const std::string file = to + "/ambrel.ardour";
        std::string xml = readFile(file);
        const size_t at = xml.find("type=\"vst3\"");
        const size_t begin = at == std::string::npos ? at : xml.rfind("<Processor", at);
        const size_t end = at == std::string::npos ? at : xml.find("</Processor>", at);
        if (begin == std::string::npos || end == std::string::npos) {
            failures += "the saved session holds no VST 3 processor\n";
            return false;
        }
        std::string processor = xml.substr(begin, end - begin);
        const std::regex ports(R"(\n[ \t]*<Port id="\d+" value="[^"]*"/>)");
        const std::regex controls(R"(\n[ \t]*<Controllable [^>]*/>)");
        removedPorts = std::distance(std::sregex_iterator(processor.begin(), processor.end(), ports), {});
        removedControls = std::distance(std::sregex_iterator(processor.begin(), processor.end(), controls), {});
        processor = std::regex_replace(std::regex_replace(processor, ports, ""), controls, "");
        chunkKept = processor.find("<chunk>") != std::string::npos;
        xml.replace(begin, end - begin, processor);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << xml;
        return true;
    }

    // The factory presets of "Ambrel Synth no UI" in the per-user preset
    // folder, laid out as cmake --install does (<category>/<name>.vstpreset),
    // plus one copy at the top of the plug-in's folder: Ardour 7 looks for
    // .vstpreset files only there, not in category folders.
    void runPresets() {
        const fs::path folder = home / ".vst3/presets/Ambrel Audio Works" / kPlugin;
        fs::create_directories(folder.parent_path());
        fs::copy(fs::path(AMBREL_GENERATED_PRESETS) / kPlugin, folder, fs::copy_options::recursive);
        fs::copy_file(folder / kPresetCategory / (std::string(kTopPreset) + ".vstpreset"),
                      folder / (std::string(kTopPreset) + ".vstpreset"));
        std::ostringstream p;
        p << "session " << dir.file("presets") << " presets\n"
          << "rate " << kRate << "\n"
          << "plugin " << kPlugin << "\n"
          << "dump " << dir.file("preset.txt") << "\n"
          << "found " << dir.file("found.txt") << "\n"
          << "find " << kTopPreset << "\n"
          << "find " << kNestedPreset << "\n"
          << "load " << kTopPreset << "\n";
        dir.write("preset.plan", p.str());
        presetLoaded = step("preset", {AMBREL_ARDOUR_LUA, AMBREL_ARDOUR_SCRIPT, "preset", dir.file("preset.plan")},
                            {dir.file("presets"), dir.file("preset.txt"), dir.file("found.txt")});
        if (!presetLoaded) return;
        shownPreset = readDump(dir.file("preset.txt"));
        std::ifstream found(dir.file("found.txt"));
        std::string line;
        while (std::getline(found, line)) {
            const size_t tab = line.find('\t');
            if (tab != std::string::npos) presetUris[line.substr(0, tab)] = line.substr(tab + 1);
        }
    }

    void runAll() {
        const std::string saved = dir.file("saved"), stripped = dir.file("stripped");
        scanned = step("scan", {AMBREL_ARDOUR_VST3_SCANNER, "-f", "-v", AMBREL_TEST_BUNDLE});
        if (!scanned) return;
        runPresets();
        built = lua("build", "build", saved, dir.file("built.txt"));
        if (!built) return;
        shownBuilt = readDump(dir.file("built.txt"));
        savedXml = readFile(saved + "/ambrel.ardour");
        knownPlugins = readFile(dir.file("plugins-vst3.txt"));
        if (exportSession("export-saved", saved, dir.file("saved.wav"))) exportedSaved = readWav(dir.file("saved.wav"));
        if (lua("inspect-saved", "inspect", saved, dir.file("reopened.txt")))
            shownReopened = readDump(dir.file("reopened.txt"));
        if (!stripToStateChunk(saved, stripped)) return;
        if (lua("inspect-stripped", "inspect", stripped, dir.file("stripped.txt")))
            shownStripped = readDump(dir.file("stripped.txt"));
        if (exportSession("export-stripped", stripped, dir.file("stripped.wav")))
            exportedStripped = readWav(dir.file("stripped.wav"));

        // On a busy machine Ardour now and then renders an export that is
        // itself reproducible but not the usual one: the same notes, on time
        // within a millisecond and with the same envelopes, but another fine
        // waveform (seen in two of some sixty exports with four runs of this
        // test on two cores, never on an idle machine; the plug-in renders in
        // blocks of 256 frames counted from its activation, and Ardour splits
        // the cycle in which the export starts). Equal audio cannot be asked
        // of such a pair, so both sessions are exported once more; a fault of
        // the plug-in shows in both pairs.
        if (exportedSaved && exportedStripped && largestDifference(*exportedSaved, *exportedStripped) >= kSilence) {
            firstPairDifference = largestDifference(*exportedSaved, *exportedStripped);
            std::printf("the exports differ by up to %g; exporting both again\n", static_cast<double>(firstPairDifference));
            exportedSaved.reset();
            exportedStripped.reset();
            if (exportSession("export-saved-again", saved, dir.file("saved-again.wav")))
                exportedSaved = readWav(dir.file("saved-again.wav"));
            if (exportSession("export-stripped-again", stripped, dir.file("stripped-again.wav")))
                exportedStripped = readWav(dir.file("stripped-again.wav"));
        }
#ifdef AMBREL_TEST_LV2_DIR
        runLv2();
#endif
    }

    // The same session with the LV2 plug-in, built, exported and compared
    // with the VST 3 export.
    void runLv2() {
        const std::string saved = dir.file("saved-lv2");
        lv2Built = lua("build-lv2", "build", saved, dir.file("built-lv2.txt"), kLv2);
        if (!lv2Built) return;
        shownLv2 = readDump(dir.file("built-lv2.txt"));
        knownLv2Plugins = readFile(dir.file("plugins-lv2.txt"));
        if (exportSession("export-lv2", saved, dir.file("saved-lv2.wav"))) exportedLv2 = readWav(dir.file("saved-lv2.wav"));
        // Ardour's occasional other rendering of an export (see runAll): one
        // more try before the exports are compared.
        if (exportedLv2 && exportedSaved && largestDifference(*exportedLv2, *exportedSaved) >= kSilence) {
            std::printf("the LV2 export differs from the VST 3 export by up to %g; exporting it again\n",
                        static_cast<double>(largestDifference(*exportedLv2, *exportedSaved)));
            exportedLv2.reset();
            if (exportSession("export-lv2-again", saved, dir.file("saved-lv2-again.wav")))
                exportedLv2 = readWav(dir.file("saved-lv2-again.wav"));
        }
    }

    TempDirectory dir;
    fs::path home;
    std::vector<std::string> environment;
    std::map<std::string, std::string> logs;
    std::string failures;

    bool scanned = false, built = false, chunkKept = false, presetLoaded = false;
    std::vector<Shown> shownPreset;
    std::map<std::string, std::string> presetUris;  // label -> Ardour's preset URI, or "-"
    long removedPorts = 0, removedControls = 0;
    std::string knownPlugins, savedXml;
    std::vector<Shown> shownBuilt, shownReopened, shownStripped;
    std::optional<Audio> exportedSaved, exportedStripped;
    bool lv2Built = false;
    std::string knownLv2Plugins;
    std::vector<Shown> shownLv2;
    std::optional<Audio> exportedLv2;
    float firstPairDifference = 0.0f;  // when the first two exports differed
};

class ArdourSession : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const auto t0 = std::chrono::steady_clock::now();
        ardour = new ArdourRun;
        ardour->runAll();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("Ardour steps took %.1f s\n", seconds);
    }
    static void TearDownTestSuite() {
        delete ardour;
        ardour = nullptr;
    }

    // Each parameter Ardour shows against its expected value: the setting
    // where the session moved it, else the table default. Also checks that
    // Ardour's list is the controller's (names and ranges in table order).
    static void expectParameters(const std::vector<Shown>& shown, const std::string& when) {
        const std::vector<Row> rows = publishedRows();
        ASSERT_EQ(shown.size(), rows.size()) << when << ": Ardour shows another number of parameters";
        for (size_t i = 0; i < rows.size(); ++i) {
            const Row& row = rows[i];
            const Shown& p = shown[i];
            const auto setting = kSettings.find(row.tag);
            const double expected = setting == kSettings.end() ? row.defaultValue : setting->second;
            // Ardour turns the normalised value to plain in single precision.
            const double tolerance = 1e-6 * (row.max - row.min) + 1e-6;
            const std::string what = when + ": " + row.module + " \"" + row.name + "\" (tag " +
                                     std::to_string(row.tag) + ", Ardour index " + std::to_string(i) + ")";
            EXPECT_EQ(p.name, row.name) << what;
            EXPECT_NEAR(p.lower, row.min, tolerance) << what;
            EXPECT_NEAR(p.upper, row.max, tolerance) << what;
            EXPECT_NEAR(p.value, expected, tolerance) << what << " value";
        }
    }

    void requireBuilt() const {
        ASSERT_TRUE(ardour->scanned && ardour->built) << ardour->failures;
    }

    static ArdourRun* ardour;
};

ArdourRun* ArdourSession::ardour = nullptr;

TEST_F(ArdourSession, ScannerListsBothPlugins) {
    ASSERT_TRUE(ardour->scanned) << ardour->failures;
    const std::string& log = ardour->logs["scan"];
    EXPECT_NE(log.find("Found Plugin: Ambrel Synth\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Found Plugin: Ambrel Synth no UI\n"), std::string::npos) << log;
    // The scanner's cache entry, from which Ardour then offers the plug-ins.
    for (const std::string name : {"Ambrel Synth", "Ambrel Synth no UI"}) {
        EXPECT_NE(log.find("name=\"" + name + "\" vendor=\"Ambrel Audio Works\" category=\"Instrument|Synth\""),
                  std::string::npos)
            << name << "\n" << log;
    }
    requireBuilt();
    EXPECT_NE(ardour->knownPlugins.find("Ambrel Synth\n"), std::string::npos) << ardour->knownPlugins;
    EXPECT_NE(ardour->knownPlugins.find("Ambrel Synth no UI\n"), std::string::npos) << ardour->knownPlugins;
}

TEST_F(ArdourSession, ShowsTheTableDefaultsAndTheSettingsItWasGiven) {
    requireBuilt();
    expectParameters(ardour->shownBuilt, "built");
    // The defaults Ardour offers for "reset to default".
    const std::vector<Row> rows = publishedRows();
    ASSERT_EQ(ardour->shownBuilt.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_NEAR(ardour->shownBuilt[i].defaultValue, rows[i].defaultValue, 1e-6 * (rows[i].max - rows[i].min))
            << rows[i].module << " \"" << rows[i].name << "\" default";
    }
}

// What the saved session holds: Ardour's own copy of the values and the
// plug-in's state, each equal to the settings and the table defaults.
TEST_F(ArdourSession, SavedSessionHoldsTheSettingsTwice) {
    requireBuilt();
    const std::map<uint32_t, double> ports = savedPorts(ardour->savedXml);
    const std::map<uint32_t, double> state = savedComponentState(ardour->savedXml);
    const std::vector<Row> rows = publishedRows();
    EXPECT_EQ(ports.size(), rows.size());
    EXPECT_EQ(state.size(), rows.size());
    for (const Row& row : rows) {
        const auto setting = kSettings.find(row.tag);
        const double expected = setting == kSettings.end() ? row.defaultValue : setting->second;
        const double tolerance = 1e-6 * (row.max - row.min) + 1e-6;
        const std::string what = row.module + " \"" + row.name + "\" (tag " + std::to_string(row.tag) + ")";
        EXPECT_TRUE(ports.count(row.tag) && std::fabs(ports.at(row.tag) - expected) <= tolerance)
            << what << ": Ardour saved " << (ports.count(row.tag) ? std::to_string(ports.at(row.tag)) : "nothing")
            << ", expected " << expected;
        EXPECT_TRUE(state.count(row.tag) && std::fabs(state.at(row.tag) - expected) <= tolerance)
            << what << ": the plug-in's state holds "
            << (state.count(row.tag) ? std::to_string(state.at(row.tag)) : "nothing") << ", expected " << expected;
    }
}

TEST_F(ArdourSession, ExportPlaysEveryNoteOnTimeAndEnds) {
    requireBuilt();
    ASSERT_TRUE(ardour->exportedSaved) << ardour->failures;
    const Audio& a = *ardour->exportedSaved;
    ASSERT_EQ(a.rate, kRate);
    EXPECT_EQ(static_cast<long>(a.left.size()), std::lround(kLength * kRate)) << "the export is not the session range";

    const std::vector<std::optional<double>> found = onsets(a);
    for (size_t i = 0; i < kPhrase.size(); ++i) {
        const Note& n = kPhrase[i];
        ASSERT_TRUE(found[i].has_value()) << "key " << n.key << " at " << n.start << " s: no onset";
        std::printf("key %d at %.3f s: sounds %+.2f ms from position + %d frames\n", n.key, n.start,
                    *found[i] * 1000.0, kNoteDelay);
        EXPECT_LE(std::fabs(*found[i]), kOnsetTolerance) << "key " << n.key << " at " << n.start << " s";
    }

    // Silent before the first note, in the rest between the groups and after
    // the last release: every note ended.
    const std::vector<std::pair<double, double>> silent = silentSpans();
    ASSERT_EQ(silent.size(), 3u) << "the phrase has two groups";
    for (const auto& [from, to] : silent)
        EXPECT_LT(peakBetween(a, from, to), kSilence) << "sound between " << from << " s and " << to << " s";
    EXPECT_GT(peakBetween(a, silent[0].second, silent[1].first), 0.05f);
    EXPECT_GT(peakBetween(a, silent[1].second, silent[2].first), 0.05f);
}

TEST_F(ArdourSession, ReopenedAsSavedShowsTheSavedParameters) {
    requireBuilt();
    ASSERT_FALSE(ardour->shownReopened.empty()) << ardour->failures;
    expectParameters(ardour->shownReopened, "reopened");
}

TEST_F(ArdourSession, ReopenedFromTheStateChunkAloneShowsAndPlaysTheSame) {
    requireBuilt();
    ASSERT_TRUE(ardour->chunkKept) << ardour->failures;
    EXPECT_EQ(ardour->removedPorts, 78);
    EXPECT_EQ(ardour->removedControls, 78);
    ASSERT_FALSE(ardour->shownStripped.empty()) << ardour->failures;
    expectParameters(ardour->shownStripped, "state chunk only");

    ASSERT_TRUE(ardour->exportedSaved && ardour->exportedStripped) << ardour->failures;
    const Audio& a = *ardour->exportedSaved;
    const Audio& b = *ardour->exportedStripped;
    ASSERT_EQ(a.left.size(), b.left.size());
    const std::vector<std::optional<double>> onsetsA = onsets(a), onsetsB = onsets(b);
    for (size_t i = 0; i < kPhrase.size(); ++i) {
        ASSERT_TRUE(onsetsA[i] && onsetsB[i]) << "key " << kPhrase[i].key;
        EXPECT_NEAR(*onsetsB[i], *onsetsA[i], 1e-3) << "key " << kPhrase[i].key;
    }
    // The render is reproducible from activation (the engine reseeds its
    // random source then, so the envelopes' time spread repeats) and nothing
    // free-running is audible in this patch, so both exports agree sample for
    // sample; the bound leaves room for rounding only.
    const float largest = largestDifference(a, b);
    EXPECT_LT(largest, kSilence) << "largest difference between the exports";
}

#ifdef AMBREL_TEST_LV2_DIR
TEST_F(ArdourSession, Lv2PluginShowsTheSameParametersAndPlaysTheSameAudio) {
    requireBuilt();
    ASSERT_TRUE(ardour->lv2Built) << ardour->failures;
    EXPECT_NE(ardour->knownLv2Plugins.find(std::string(kLv2Plugin) + "\n"), std::string::npos) << ardour->knownLv2Plugins;
    expectParameters(ardour->shownLv2, "LV2");

    ASSERT_TRUE(ardour->exportedLv2 && ardour->exportedSaved) << ardour->failures;
    const Audio& lv2 = *ardour->exportedLv2;
    const Audio& vst3 = *ardour->exportedSaved;
    ASSERT_EQ(lv2.rate, kRate);
    ASSERT_EQ(lv2.left.size(), vst3.left.size()) << "the export is not the session range";
    const std::vector<std::optional<double>> found = onsets(lv2);
    for (size_t i = 0; i < kPhrase.size(); ++i) {
        ASSERT_TRUE(found[i].has_value()) << "key " << kPhrase[i].key << ": no onset";
        EXPECT_LE(std::fabs(*found[i]), kOnsetTolerance) << "key " << kPhrase[i].key;
    }
    const float largest = largestDifference(lv2, vst3);
    std::printf("LV2 and VST 3 exports differ by up to %g\n", static_cast<double>(largest));
    EXPECT_LT(largest, kSilence) << "largest difference between the LV2 and the VST 3 export";
}
#endif

} // namespace

// A factory preset in the per-user preset folder: Ardour lists it for the
// plug-in by its name and loads it, and then shows the preset's values.
TEST_F(ArdourSession, ListsAndLoadsAFactoryPresetFromTheUserPresetFolder) {
    ASSERT_TRUE(ardour->scanned) << ardour->failures;
    ASSERT_TRUE(ardour->presetLoaded) << ardour->failures;
    EXPECT_EQ(ardour->presetUris[kTopPreset], "VST3-S:60E6DF9653191C2C87B695A0FBA95B6E:" + std::string(kTopPreset));
    // Ardour 7 does not look into category folders; reported, not required.
    std::printf("Ardour lists the preset in its category folder: %s\n",
                ardour->presetUris[kNestedPreset] == "-" ? "no" : ardour->presetUris[kNestedPreset].c_str());

    const std::vector<ambrel::presets::Preset> sources = ambrel::presets::readPresetFiles(
        {fs::path(AMBREL_PRESET_SOURCES) / (std::string(kPresetCategory) + ".presets")});
    const auto preset = std::find_if(sources.begin(), sources.end(),
                                     [](const ambrel::presets::Preset& p) { return p.name == kTopPreset; });
    ASSERT_NE(preset, sources.end());
    const std::vector<Row> rows = publishedRows();
    ASSERT_EQ(ardour->shownPreset.size(), rows.size());
    int moved = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto entry = std::find_if(preset->entries.begin(), preset->entries.end(), [&](const auto& e) {
            return e.module == rows[i].module && e.name == rows[i].name;
        });
        ASSERT_NE(entry, preset->entries.end()) << rows[i].module << "/" << rows[i].name;
        const double expected = entry->type == ParamInfo::kFloat ? static_cast<double>(entry->floatValue) : entry->intValue;
        if (std::fabs(expected - rows[i].defaultValue) > 1e-6) ++moved;
        EXPECT_NEAR(ardour->shownPreset[i].value, expected, 1e-6 * (rows[i].max - rows[i].min) + 1e-6)
            << rows[i].module << " \"" << rows[i].name << "\"";
    }
    EXPECT_GE(moved, 8) << "the preset moves parameters away from their defaults";
}
