/*
 * Runs the synthesizer as a program of its own until a signal, the editor or the loss of the JACK
 * server ends it. run() picks the sound, builds the synth, hooks it to JACK and then to ALSA, and
 * waits in one event loop on the main thread, which the signal and shutdown callbacks reach
 * through a pipe. Teardown stops the sources of notes and periods before the synth they feed, and
 * the sound is saved last.
 */
#include "AlsaMidiInput.h"
#include "Bundle.h"
#include "JackAudio.h"
#include "Options.h"
#include "SoundStore.h"
#include "SynthHost.h"
#if AMBREL_WITH_EDITOR
#include "EditorWindow.h"
#endif

#include "PresetLibrary.h"
#include "vst3host/HostRunLoop.h"

#include "AmbrelVersion.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <string>

namespace {

using namespace ambrel::standalone;
namespace fs = std::filesystem;

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
// Besides bad options, this is returned for a preset that cannot be resolved and when no JACK
// server is found.
constexpr int kExitUsage = 2;

// Every message is one line, beginning with the program's name.
void say(std::string message)
{
    for (char& c : message) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    std::fprintf(stderr, "ambrel: %s\n", message.c_str());
}

// The signal handlers and the JACK shutdown callback only write a byte into
// this pipe; the main loop wakes up on it.
int wakePipe[2] = {-1, -1};

// Runs inside signal handlers, where POSIX allows write() but not stdio. A full pipe makes the
// write fail at once, which loses nothing: the bytes already waiting will wake the loop.
void wake()
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakePipe[1], &byte, 1);
}

void onSignal(int) { wake(); }

void onServerShutdown(void*) { wake(); }

bool installWakeUps()
{
    // Non-blocking at both ends: a handler must not wait for room, and the loop that empties the
    // pipe must get an error, not a wait, once it is empty.
    if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // Writing to a closed pipe or socket now returns an error instead of killing the program
    // before it has saved the sound.
    signal(SIGPIPE, SIG_IGN);
    return true;
}

int listPresets(const std::optional<fs::path>& bundle)
{
    const std::vector<ambrel::presets::PresetFileEntry> all =
        bundle ? ambrel::presets::listPresetFolder(ambrel::presets::bundlePresetFolder(*bundle))
               : std::vector<ambrel::presets::PresetFileEntry>{};
    if (all.empty()) {
        say("no factory presets found (the plug-in's bundle is missing)");
        return kExitFailure;
    }
    for (const ambrel::presets::PresetFileEntry& entry : all)
        std::printf("%s/%s\n", entry.category.c_str(), entry.name.c_str());
    return kExitOk;
}

int run(const Options& options)
{
    const std::optional<fs::path> bundle = findBundle(ownExecutable());
    if (options.listPresets)
        return listPresets(bundle);

    // What can fail without the audio server is checked first.
    const SoundStore store(SoundStore::defaultFolder());
    Sound sound;
    bool haveSound = false;
    // A preset takes the place of the saved sound and brings only a component state. At exit the
    // current sound still goes to the store, whichever way it began.
    if (options.preset) {
        std::string why;
        std::optional<std::vector<std::uint8_t>> state = presetState(*options.preset, bundle, why);
        if (!state) {
            say(why);
            return kExitUsage;
        }
        sound.component = std::move(*state);
        haveSound = true;
    } else if (!store.folder().empty()) {
        std::string why;
        switch (store.load(sound, why)) {
        case SoundStore::Loaded::kSound: haveSound = true; break;
        case SoundStore::Loaded::kDamaged: say(why + "; starting with the default sound"); break;
        case SoundStore::Loaded::kNothing: break;
        }
    }

    bool gui = options.gui;
#if !AMBREL_WITH_EDITOR
    if (gui)
        say("built without the editor; running without a window");
    gui = false;
#endif
    if (gui && !bundle) {
        say("the plug-in's bundle (with the editor's resources) was not found; running without a window");
        gui = false;
    }

    std::string error;
    std::unique_ptr<SynthHost> synth =
        SynthHost::create(gui, bundle ? (*bundle / "Contents" / "Resources").string() : std::string(), error);
    if (!synth) {
        say(error);
        return kExitFailure;
    }
    if (haveSound) {
        if (!synth->loadComponentState(sound.component) ||
            (!sound.controller.empty() && !synth->loadControllerState(sound.controller))) {
            say("the synthesizer refused the " + std::string(options.preset ? "preset" : "saved sound") +
                "; starting with the default sound");
            // The component may have accepted its part before the controller refused, so the
            // half-changed synth is discarded whole and a fresh one built.
            synth.reset();
            synth = SynthHost::create(gui, bundle ? (*bundle / "Contents" / "Resources").string() : "", error);
            if (!synth) {
                say(error);
                return kExitFailure;
            }
        }
    }

    JackAudio::OpenFailure failure{};
    // The client is given the synth, so synth is declared first and thus destroyed after it on the
    // early returns below.
    std::unique_ptr<JackAudio> audio = JackAudio::open("ambrel", *synth, failure, error);
    if (!audio) {
        say(error);
        return failure == JackAudio::OpenFailure::kNoServer ? kExitUsage : kExitFailure;
    }
    // The pipe has to exist before the shutdown handler is set, as that callback writes to it.
    if (!installWakeUps()) {
        say("cannot set up the signal handling");
        return kExitFailure;
    }
    audio->setShutdownHandler(onServerShutdown, nullptr);
    // The synth starts before the client is activated, so the first period finds an active
    // processor; if start() fails, activate() is not called.
    if (!synth->start(audio->sampleRate(), static_cast<Steinberg::int32>(audio->periodFrames()), error) ||
        !audio->activate(options.connectOutputs, error)) {
        say(error);
        return kExitFailure;
    }

    // The callback holds a plain pointer to audio, so this input has to be gone before audio is.
    std::unique_ptr<AlsaMidiInput> alsa = AlsaMidiInput::open(
        audio->clientName(), [raw = audio.get()](const NoteMessage& note) { raw->pushNote(note); }, error);
    if (!alsa)
        say("no ALSA sequencer input (" + error + "); notes come through JACK MIDI only");

    bool quit = false;
    ambrel::host::HostRunLoop loop;
    loop.watch(wakePipe[0], [&quit] {
        char bytes[16];
        // Empties the pipe, which would otherwise stay readable: 20 waiting bytes take reads of 16
        // and 4, and the third read fails and ends the loop.
        while (::read(wakePipe[0], bytes, sizeof bytes) > 0) {
        }
        quit = true;
    });
#if AMBREL_WITH_EDITOR
    std::unique_ptr<EditorWindow> window;
    if (gui) {
        window = EditorWindow::open(synth->createEditor(), loop, [&quit] { quit = true; }, error);
        if (!window)
            say(error + "; running without a window");
    }
#endif
    std::printf("ambrel: playing as JACK client \"%s\" at %.0f Hz, %u frames per period%s\n", audio->clientName(),
                audio->sampleRate(), static_cast<unsigned>(audio->periodFrames()),
                alsa ? (", ALSA sequencer port " + alsa->address()).c_str() : "");
    std::fflush(stdout);

    // quit can be a plain bool because the signal handler and the JACK callback do not touch it;
    // they only write to the pipe.
    while (!quit)
        loop.pump(std::chrono::milliseconds(250));

#if AMBREL_WITH_EDITOR
    if (window)
        window->close();
#endif
    // The order matters: first no more ALSA notes into audio, then no more periods, and only then
    // an inactive processor.
    alsa.reset();
    const bool gone = audio->serverGone();
    audio->deactivate();
    synth->stop();

    int status = gone ? kExitFailure : kExitOk;
    if (gone)
        say("the JACK server went away");
    if (!store.folder().empty()) {
        const Sound current{synth->componentState(), synth->controllerState()};
        if (!store.save(current, error)) {
            say("the sound was not saved: " + error);
            // A failed save turns even a normal exit into a failure.
            status = kExitFailure;
        }
    }
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    // std::bad_alloc derives from std::exception, so its handler must stand before the general one
    // to be reached.
    try {
        const Options options = parseOptions(argc, argv);
        if (options.help) {
            std::fputs(usageText().c_str(), stdout);
            const std::optional<fs::path> bundle = findBundle(ownExecutable());
            std::printf("\nThe editor's resources and the factory presets: %s\n",
                        bundle ? bundle->c_str() : "not found (no installed plug-in bundle)");
            return kExitOk;
        }
        if (options.version) {
            std::printf("ambrel %s\n", ambrel::kVersion);
            return kExitOk;
        }
        return run(options);
    } catch (const OptionError& e) {
        say(e.what());
        return kExitUsage;
    } catch (const std::bad_alloc&) {
        say("out of memory");
        return kExitFailure;
    } catch (const std::exception& e) {
        say(e.what());
        return kExitFailure;
    }
}
