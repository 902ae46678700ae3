#pragma once

#include "MidiBytes.h"

#include <alsa/asoundlib.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace ambrel::standalone {

// The note in one ALSA sequencer event: note-on (velocity 0 is a note-off)
// and note-off, any channel; none for every other event.
std::optional<NoteMessage> noteOf(const snd_seq_event_t& event);

// The application's ALSA sequencer client with one input port, "midi in",
// that keyboards and other sequencer clients connect to. A thread of its own
// waits for events and hands every note to the sink, on that thread.
class AlsaMidiInput {
public:
    using Sink = std::function<void(const NoteMessage&)>;

    // On failure (no sequencer on this machine, say) answers null and why.
    static std::unique_ptr<AlsaMidiInput> open(const std::string& clientName, Sink sink, std::string& error);
    ~AlsaMidiInput();
    AlsaMidiInput(const AlsaMidiInput&) = delete;
    AlsaMidiInput& operator=(const AlsaMidiInput&) = delete;

    // "client:port" numbers, as sequencer tools name the port.
    std::string address() const;

private:
    AlsaMidiInput() = default;
    void run();

    snd_seq_t* seq_ = nullptr;
    int port_ = -1;
    int wakeFd_ = -1;
    Sink sink_;
    std::thread thread_;
};

} // namespace ambrel::standalone
