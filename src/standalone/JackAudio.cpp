/*
 * Runs the synthesizer inside a JACK client. open() connects, registers ports and callbacks, and
 * activate() then lets JACK call process() once per period on its own thread. There gatherNotes()
 * merges the MIDI port's events with the notes that pushNote() queued from another thread, and the
 * result goes to the synthesizer together with the transport state. The queue and the atomic
 * serverGone_ carry data between threads; notes_ belongs to the process thread alone.
 */
#include "JackAudio.h"

#include "JackTransport.h"

#include "engine/DenormalGuard.h"

#include <jack/midiport.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace ambrel::standalone {

namespace {

// JACK's own messages (connection attempts, warnings) would spread one
// failure over several lines; the application says what matters itself.
void quiet(const char*) {}

} // namespace

std::unique_ptr<JackAudio> JackAudio::open(const char* clientName, SynthHost& synth, OpenFailure& failure,
                                           std::string& error)
{
    // These handlers apply to the whole process and must be in place before the connection
    // attempt, whose messages they silence.
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
    std::unique_ptr<JackAudio> audio(new JackAudio(synth));
    jack_status_t status{};
    audio->client_ = jack_client_open(clientName, JackNoStartServer, &status);
    if (audio->client_ == nullptr) {
        if ((status & JackServerFailed) != 0) {
            failure = OpenFailure::kNoServer;
            error = "no JACK server is running (start one first, for example with jackd)";
        } else {
            failure = OpenFailure::kOther;
            char hex[16];
            // The status is a set of flag bits, so hexadecimal keeps them readable: bits 0x01 and
            // 0x04 together print as 0x5.
            std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(status));
            error = std::string("cannot open a JACK client (JACK status ") + hex + ")";
        }
        return nullptr;
    }
    audio->midiIn_ = jack_port_register(audio->client_, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    audio->outLeft_ = jack_port_register(audio->client_, "out_L", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    audio->outRight_ = jack_port_register(audio->client_, "out_R", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    if (audio->midiIn_ == nullptr || audio->outLeft_ == nullptr || audio->outRight_ == nullptr) {
        failure = OpenFailure::kOther;
        error = "cannot register the JACK ports";
        return nullptr;
    }
    // JACK takes callbacks only while the client is inactive. It keeps the raw pointer, which
    // stays valid when the unique_ptr moves, and the destructor closes the client before the
    // object goes.
    jack_set_process_callback(audio->client_, processCallback, audio.get());
    jack_on_shutdown(audio->client_, shutdownCallback, audio.get());
    failure = OpenFailure::kNone;
    return audio;
}

JackAudio::~JackAudio()
{
    deactivate();
    if (client_ != nullptr)
        jack_client_close(client_);
}

// JACK may alter a requested name that is already taken, so the name is asked for rather than
// remembered.
const char* JackAudio::clientName() const { return jack_get_client_name(client_); }
double JackAudio::sampleRate() const { return static_cast<double>(jack_get_sample_rate(client_)); }
jack_nframes_t JackAudio::periodFrames() const { return jack_get_buffer_size(client_); }

void JackAudio::setShutdownHandler(void (*handler)(void*), void* argument)
{
    // The shutdown callback reads this pair without a lock on a JACK thread, so set it before
    // activate().
    shutdownArgument_ = argument;
    shutdownHandler_ = handler;
}

bool JackAudio::activate(bool connectOutputs, std::string& error)
{
    if (jack_activate(client_) != 0) {
        error = "cannot activate the JACK client";
        return false;
    }
    active_ = true;
    if (!connectOutputs)
        return true;
    // Ports can be connected only once the client is active. Playback ports count as inputs here,
    // since they take in sound from the graph. With a single port, both channels go to it. A
    // failed connection does not make activate() fail.
    const char** playback =
        jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput);
    if (playback != nullptr) {
        if (playback[0] != nullptr) {
            jack_connect(client_, jack_port_name(outLeft_), playback[0]);
            jack_connect(client_, jack_port_name(outRight_), playback[1] != nullptr ? playback[1] : playback[0]);
        }
        jack_free(playback);
    }
    return true;
}

void JackAudio::deactivate()
{
    // A client the server has shut down is left as it is until it is closed.
    if (active_ && client_ != nullptr && !serverGone_.load())
        jack_deactivate(client_);
    active_ = false;
}

bool JackAudio::pushNote(const NoteMessage& note)
{
    // The stamp is taken on the calling thread, at the moment the note is handed over. The queue's
    // answer is passed on, so the caller can tell whether the note was accepted.
    return pending_.push(StampedNote{jack_frame_time(client_), note});
}

int JackAudio::processCallback(jack_nframes_t frames, void* self)
{
    static_cast<JackAudio*>(self)->process(frames);
    // A value other than zero would make JACK drop the client.
    return 0;
}

void JackAudio::shutdownCallback(void* self)
{
    auto* audio = static_cast<JackAudio*>(self);
    // Set before the handler runs, so that a deactivate() that follows from it already leaves the
    // dead server alone.
    audio->serverGone_.store(true);
    if (audio->shutdownHandler_ != nullptr)
        audio->shutdownHandler_(audio->shutdownArgument_);
}

// The period's notes in time order: JACK MIDI at its own offsets, merged with
// the other threads' notes, which arrived during the previous period and keep
// their distance from its start.
std::size_t JackAudio::gatherNotes(jack_nframes_t frames, void* midiBuffer)
{
    const jack_nframes_t periodStart = jack_last_frame_time(client_);
    // Unsigned arithmetic keeps this right when the frame clock wraps. With 256 frames and a
    // period start of 10000, previousStart is 9744: a stamp of 9800 plays at offset 56, one of
    // 10010 gives 266 and is held at 255, and one of 9700 gives -44 and is held at 0.
    const jack_nframes_t previousStart = periodStart - frames;
    const std::uint32_t midiCount = midiBuffer != nullptr ? jack_midi_get_event_count(midiBuffer) : 0;
    std::uint32_t midiIndex = 0;
    jack_midi_event_t midi{};
    bool haveMidi = false;
    // Moves on to the next event that decodes as a note, skipping others and those JACK cannot
    // deliver. While haveMidi is true, decodeNote() is known to succeed on midi.
    const auto nextMidi = [&] {
        haveMidi = false;
        while (!haveMidi && midiIndex < midiCount) {
            if (jack_midi_event_get(&midi, midiBuffer, midiIndex++) == 0)
                haveMidi = decodeNote(midi.buffer, midi.size).has_value();
        }
    };
    nextMidi();

    std::size_t count = 0;
    StampedNote other;
    while (count < notes_.size()) {
        // The note is only peeked at and stays queued until it is placed, so one that finds notes_
        // full waits for the next period.
        const bool haveOther = pending_.peek(other);
        std::int32_t otherOffset = 0;
        if (haveOther) {
            // Wrap-safe distance from the previous period's start, limited to this period.
            otherOffset = std::clamp(static_cast<std::int32_t>(other.stamp - previousStart), 0,
                                     static_cast<std::int32_t>(frames) - 1);
        }
        // At equal offsets the MIDI port's note goes first.
        if (haveMidi && (!haveOther || static_cast<std::int32_t>(midi.time) <= otherOffset)) {
            notes_[count++] = TimedNote{static_cast<std::int32_t>(midi.time), *decodeNote(midi.buffer, midi.size)};
            nextMidi();
        } else if (haveOther) {
            notes_[count++] = TimedNote{static_cast<std::int32_t>(otherOffset), other.note};
            pending_.pop(other);
        } else {
            break;
        }
    }
    return count;
}

void JackAudio::process(jack_nframes_t frames)
{
    Steinberg::Vst::AmbrelSynth::DenormalGuard denormals;
    // Port buffers are valid for the current period only and must be fetched anew each time.
    auto* left = static_cast<float*>(jack_port_get_buffer(outLeft_, frames));
    auto* right = static_cast<float*>(jack_port_get_buffer(outRight_, frames));
    const std::size_t count = gatherNotes(frames, jack_port_get_buffer(midiIn_, frames));

    jack_position_t position{};
    const jack_transport_state_t state = jack_transport_query(client_, &position);
    synth_.process(static_cast<Steinberg::int32>(frames), left, right, std::span<const TimedNote>(notes_.data(), count),
                   transportFrom(state, position));
}

} // namespace ambrel::standalone
