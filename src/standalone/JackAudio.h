#pragma once

#include "MidiBytes.h"
#include "SpscQueue.h"
#include "SynthHost.h"

#include <jack/jack.h>

#include <array>
#include <atomic>
#include <memory>
#include <string>

namespace ambrel::standalone {

// The application's JACK client: a MIDI input "midi_in", two audio outputs
// "out_L" and "out_R", and the process callback that runs the synthesizer
// once per period with the period's MIDI notes, the notes other threads
// handed in (notes()), and JACK's transport.
//
// Notes from other threads are stamped with JACK's frame clock when they
// arrive and played one period later at the same distance from each other,
// so that they keep their timing whatever the moment the period starts.
class JackAudio {
public:
    // A note from another thread, stamped with stampNow().
    struct StampedNote {
        jack_nframes_t stamp = 0;
        NoteMessage note;
    };
    static constexpr std::size_t kNoteCapacity = 1024;

    enum class OpenFailure { kNone, kNoServer, kOther };

    // Connects to a running server (never starts one). On failure answers
    // null, says which and why.
    static std::unique_ptr<JackAudio> open(const char* clientName, SynthHost& synth, OpenFailure& failure,
                                           std::string& error);
    ~JackAudio();
    JackAudio(const JackAudio&) = delete;
    JackAudio& operator=(const JackAudio&) = delete;

    const char* clientName() const;
    double sampleRate() const;
    jack_nframes_t periodFrames() const;

    // Starts the process callback; with connectOutputs the outputs go to the
    // first two physical playback ports.
    bool activate(bool connectOutputs, std::string& error);
    void deactivate();

    // Called (from a JACK thread) when the server shuts the client down;
    // serverGone() tells afterwards.
    void setShutdownHandler(void (*handler)(void*), void* argument);
    bool serverGone() const { return serverGone_.load(); }

    // Other threads' notes: one producer thread only.
    bool pushNote(const NoteMessage& note);

private:
    explicit JackAudio(SynthHost& synth) : synth_(synth) {}
    static int processCallback(jack_nframes_t frames, void* self);
    static void shutdownCallback(void* self);
    void process(jack_nframes_t frames);
    std::size_t gatherNotes(jack_nframes_t frames, void* midiBuffer);

    SynthHost& synth_;
    jack_client_t* client_ = nullptr;
    jack_port_t* midiIn_ = nullptr;
    jack_port_t* outLeft_ = nullptr;
    jack_port_t* outRight_ = nullptr;
    bool active_ = false;
    std::atomic<bool> serverGone_{false}; // set by JACK's thread on shutdown
    void (*shutdownHandler_)(void*) = nullptr;
    void* shutdownArgument_ = nullptr;

    SpscQueue<StampedNote, kNoteCapacity> pending_;
    std::array<TimedNote, SynthHost::kEventCapacity> notes_{};
};

} // namespace ambrel::standalone
