/*
 * Turns a song and a plug-in into a WAV file, and lists the presets in a plug-in bundle. render()
 * first reads and checks its inputs, plans the note frames and opens temporary output files, and
 * only then loads the plug-in. It applies the saved state, then the single parameter settings, and
 * runs the plug-in block by block, passing each block to the WAV writer. The outputs get their
 * final names at the very end, so an error thrown before that leaves existing files as they were.
 * Errors travel as exceptions, and cleanup rests on destructors.
 */
#include "Render.h"

#include "DemoPhrase.h"
#include "ParameterSettings.h"
#include "PendingFile.h"
#include "ProgressBar.h"
#include "RenderPlan.h"
#include "Smf.h"
#include "TempoMap.h"
#include "ToolError.h"
#include "PresetLibrary.h"
#include "WavWriter.h"

#include "vst3host/Module.h"
#include "vst3host/ParameterList.h"
#include "vst3host/PluginInstance.h"
#include "vst3host/StereoRenderer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ambrel::render {

namespace fs = std::filesystem;
namespace Vst = Steinberg::Vst;

namespace {

constexpr std::size_t kMaxInputFileBytes = 64u << 20;

std::string quoted(const fs::path& path)
{
    return "\"" + path.string() + "\"";
}

// The whole content of a small input file; what names the file in messages.
std::vector<std::uint8_t> readInputFile(const fs::path& path, const char* what)
{
    // Builds the exception but leaves the throw to the caller, so each failing check stays visible
    // as a throw statement.
    const auto fail = [&](const std::string& reason) {
        return ToolError(std::string("cannot read ") + what + " " + quoted(path) + ": " + reason);
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw fail(std::strerror(errno));
    // Closes the descriptor on each way out, including the throws below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat info {};
    if (::fstat(fd, &info) != 0)
        throw fail(std::strerror(errno));
    if (S_ISDIR(info.st_mode))
        throw fail("it is a folder");
    // The size from fstat decides how much is read, and it is only a dependable length for a
    // regular file.
    if (!S_ISREG(info.st_mode))
        throw fail("not a regular file");
    // Checked before the buffer is allocated, so a huge file costs no memory.
    if (static_cast<std::uint64_t>(info.st_size) > kMaxInputFileBytes)
        throw fail("larger than " + std::to_string(kMaxInputFileBytes >> 20) + " MiB");

    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    // read() may deliver less than asked, so the loop continues from done until the buffer is
    // full. An interrupted call is simply repeated.
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw fail(std::strerror(errno));
        // The file became shorter after fstat. The resize below drops the unread rest of the
        // buffer, so no padding zeros pass for content.
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    return bytes;
}

// Compares the paths as text after making them absolute and removing "." and ".." parts, so
// neither file has to exist yet. For example, "out/../a.wav" and "a.wav" count as the same file.
bool sameFile(const fs::path& a, const fs::path& b)
{
    std::error_code ec;
    const fs::path first = fs::absolute(a, ec).lexically_normal();
    const fs::path second = fs::absolute(b, ec).lexically_normal();
    return first == second;
}

std::string resultName(Steinberg::tresult result)
{
    switch (result) {
    case Steinberg::kResultFalse: return "kResultFalse";
    case Steinberg::kNotImplemented: return "kNotImplemented";
    case Steinberg::kInvalidArgument: return "kInvalidArgument";
    default: return "result " + std::to_string(result);
    }
}

// The component state of --preset: a .vstpreset file when the text names one
// (it ends in ".vstpreset" or holds a '/'), else a factory preset by name.
// Checked in full here, before the plug-in is loaded, so a bad file changes nothing.
std::vector<std::uint8_t> presetState(const std::string& preset, const fs::path& pluginPath)
{
    fs::path file = preset;
    if (!preset.ends_with(".vstpreset") && preset.find('/') == std::string::npos) {
        const std::vector<presets::PresetFileEntry> all =
            presets::listPresetFolder(presets::bundlePresetFolder(pluginPath));
        const auto found = std::find_if(all.begin(), all.end(),
                                        [&](const presets::PresetFileEntry& e) { return e.name == preset; });
        if (found == all.end())
            throw ToolError("unknown preset \"" + preset + "\" (see --list-presets)");
        file = found->path;
    }
    const std::vector<std::uint8_t> bytes = readInputFile(file, "preset file");
    std::string why;
    // An empty result means the file was refused, and the reason is then taken from why.
    std::optional<std::vector<std::uint8_t>> state = presets::presetComponentState(bytes, why);
    if (!state)
        throw ToolError("cannot use preset file " + quoted(file) + ": " + why);
    return std::move(*state);
}

} // namespace

// Prints a heading whenever the category differs from the previous entry's, so it relies on the
// list keeping entries of one category together. Entries with an empty category at the front get
// no heading.
int listPresets(const Options& options)
{
    const fs::path folder = presets::bundlePresetFolder(options.pluginPath);
    const std::vector<presets::PresetFileEntry> all = presets::listPresetFolder(folder);
    if (all.empty())
        throw ToolError("no presets in " + quoted(folder));
    std::string category;
    for (const presets::PresetFileEntry& entry : all) {
        if (entry.category != category) {
            category = entry.category;
            // The address comparison recognises the first entry, which gets no blank line above
            // its heading.
            std::printf("%s%s:\n", &entry == &all.front() ? "" : "\n", category.c_str());
        }
        std::printf("  %s\n", entry.name.c_str());
    }
    return kExitOk;
}

int render(const Options& options)
{
    // Everything that can be checked without the plug-in comes first.
    std::vector<ParameterSetting> settings;
    // Settings are only split here. Whether the module and name exist can be told only once the
    // plug-in's parameter list is available.
    for (const std::string& text : options.settings)
        settings.push_back(parseSetting(text));

    Song song;
    double initialBpm = kDemoBpm;
    if (options.midiFile) {
        const std::vector<std::uint8_t> bytes = readInputFile(*options.midiFile, "MIDI file");
        try {
            song = parseSmf(bytes);
        } catch (const SmfError& e) {
            throw ToolError("cannot read MIDI file " + quoted(*options.midiFile) + ": " + e.what());
        }
        // The SMF default tempo holds until the first tempo event; --tempo only
        // stands in for a file that has none.
        initialBpm = song.tempoChanges.empty() ? options.tempo.value_or(120.0) : 120.0;
    } else {
        song = demoPhrase();
        initialBpm = options.tempo.value_or(kDemoBpm);
    }

    // Holds the bytes of either source. If both options are set, the preset is read last and
    // replaces the state file's content.
    std::vector<std::uint8_t> savedState;
    if (options.loadState)
        savedState = readInputFile(*options.loadState, "state file");
    if (options.preset)
        savedState = presetState(*options.preset, options.pluginPath);

    const double sampleRate = options.sampleRate;
    const TempoMap tempo(song, initialBpm);
    const RenderPlan plan = planRender(song, tempo, sampleRate, options.tailSeconds, options.blockSize);

    // With one shared name, the second rename in the commit step would replace the finished WAV
    // with the state.
    if (options.saveState && sameFile(*options.saveState, options.output))
        throw ToolError("-o and --save-state name the same file " + quoted(options.output));
    // Created before the plug-in is loaded, so an output folder that cannot be written is reported
    // before any long work. Being declared earlier than the plug-in, both pending files are also
    // destroyed after it.
    PendingFile wavFile(options.output);
    std::optional<PendingFile> stateFile;
    if (options.saveState)
        stateFile.emplace(*options.saveState);

    // The plug-in.
    std::string error;
    // Declared before the plugin pointer, so on leaving the function the instance is released
    // first and this reference to its module afterwards.
    std::shared_ptr<host::Module> module = host::Module::load(options.pluginPath, error);
    if (!module)
        throw ToolError(error);
    std::unique_ptr<host::PluginInstance> plugin = host::PluginInstance::create(module, options.className, error);
    if (!plugin)
        throw ToolError(error);

    // The whole state goes in before the single settings, so a --set value overrides what the
    // state or preset holds for that parameter.
    if (options.loadState || options.preset) {
        if (const Steinberg::tresult result = plugin->setComponentState(savedState); result != Steinberg::kResultOk)
            throw ToolError("the plug-in rejected the state in " +
                                (options.preset ? "preset \"" + *options.preset + "\"" : quoted(*options.loadState)) +
                                " (" + resultName(result) + ")");
    }

    const host::ParameterList parameters(plugin->controller());
    std::vector<ParameterValue> values;
    // Each value is given to the controller at once and also kept in values, because the processor
    // receives it separately through the renderer's input changes further down.
    for (const ParameterSetting& setting : settings) {
        values.push_back(resolveSetting(setting, parameters, plugin->controller()));
        plugin->controller().setParamNormalized(values.back().id, values.back().normalized);
    }

    const Vst::ProcessSetup setup{Vst::kOffline, Vst::kSample32, options.blockSize, sampleRate};
    // A failure here is reported with kExitFailure, while the input checks above leave the exit
    // status at ToolError's default.
    if (!plugin->startProcessing(setup, error))
        throw ToolError(error, kExitFailure);

    // Sized from the plan and the settings before the loop starts. The lower bound of 1 keeps the
    // capacities positive for a song without notes or a run without settings.
    host::StereoRenderer::Capacity capacity;
    capacity.events = std::max(plan.maxNotesPerBlock, 1);
    capacity.parameters = std::max(static_cast<Steinberg::int32>(values.size()), 1);
    capacity.pointsPerParameter = 1;
    host::StereoRenderer renderer(plugin->processor(), setup, capacity);
    // Queued at offset 0 before the first process call, so the settings apply from the first frame
    // of audio.
    for (const ParameterValue& value : values)
        renderer.inputChanges().add(value.id, 0, value.normalized);

    WavWriter wav(wavFile, options.sampleRate, options.blockSize);
    ProgressBar progress(plan.totalFrames, sampleRate);

    // The render loop: nothing in it allocates.
    std::size_t nextNote = 0;
    for (std::int64_t position = 0; position < plan.totalFrames;) {
        // The last block may be shorter: 1000 frames with a block size of 512 are rendered as 512
        // and then 488.
        const auto frames = static_cast<Steinberg::int32>(
            std::min<std::int64_t>(options.blockSize, plan.totalFrames - position));
        host::EventList& events = renderer.events();
        // Takes the notes that fall before the end of this block. nextNote only moves forward,
        // which works because the plan keeps notes in frame order. A note exactly on the boundary
        // waits for the next block and gets offset 0 there.
        while (nextNote < plan.notes.size() && plan.notes[nextNote].frame < position + frames) {
            const TimedNote& note = plan.notes[nextNote++];
            // Offsets count from the block's start: a note at frame 700 in the block starting at
            // 512 gets 188.
            const auto offset = static_cast<Steinberg::int32>(note.frame - position);
            if (note.on)
                events.addNoteOn(offset, note.key, note.velocity, note.channel);
            else
                events.addNoteOff(offset, note.key, note.velocity, note.channel);
        }
        // Tempo and position are taken at the block's first frame, so a tempo change inside a
        // block reaches the transport with the next one.
        const TempoMap::Position musical = tempo.positionAt(static_cast<double>(position) / sampleRate);
        renderer.setTransport(musical.bpm, musical.quarters);
        if (const Steinberg::tresult result = renderer.process(frames); result != Steinberg::kResultOk)
            throw ToolError("the plug-in's process failed at frame " + std::to_string(position) + " (" +
                                resultName(result) + ")",
                            kExitFailure);
        wav.write(renderer.left(), renderer.right());
        position += frames;
        progress.update(position);
    }

    plugin->stopProcessing();
    wav.close();
    // The state is fetched after the last block, so it includes whatever the plug-in changed while
    // rendering. Both files are fully written before either is renamed, so a failure here leaves
    // no new WAV behind.
    if (stateFile) {
        std::vector<std::uint8_t> state;
        if (const Steinberg::tresult result = plugin->getComponentState(state); result != Steinberg::kResultOk)
            throw ToolError("the plug-in did not give its state (" + resultName(result) + ")", kExitFailure);
        stateFile->write(state);
    }
    // Clears the bar before the summary line is printed.
    progress.finish();
    wavFile.commit();
    if (stateFile)
        stateFile->commit();

    const double seconds = static_cast<double>(plan.totalFrames) / sampleRate;
    const double cpu = renderer.processCpuSeconds();
    // Guards the division when no CPU time was measured. Ten seconds of audio processed in 0.5 s
    // give a factor of 20.0.
    if (cpu > 0.0)
        std::printf("%s: %.2f s of audio at %d Hz, real-time factor %.1f\n", options.output.c_str(), seconds,
                    options.sampleRate, seconds / cpu);
    else
        std::printf("%s: %.2f s of audio at %d Hz, real-time factor not measurable\n", options.output.c_str(),
                    seconds, options.sampleRate);
    return kExitOk;
}

} // namespace ambrel::render
