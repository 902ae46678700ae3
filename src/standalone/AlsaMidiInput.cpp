/*
 * Receives notes from the ALSA sequencer on a dedicated thread and passes them to a sink. open
 * acquires the sequencer handle, the port and an event descriptor, and starts the thread last,
 * when everything it uses is in place. run sleeps in poll on the sequencer's descriptors and the
 * event descriptor together, so the destructor can wake it by writing to the latter. The sink runs
 * on that thread and must tolerate this.
 */
#include "AlsaMidiInput.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace ambrel::standalone {

namespace {

// The library's own diagnostics (a missing /dev/snd/seq, say) would add
// lines to the one the application prints.
void quiet(const char*, int, const char*, int, const char*, ...) {}

} // namespace

std::optional<NoteMessage> noteOf(const snd_seq_event_t& event)
{
    if (event.type != SND_SEQ_EVENT_NOTEON && event.type != SND_SEQ_EVENT_NOTEOFF)
        return std::nullopt;
    // The event's data is a union, and its note member is meaningful only for the types let
    // through above.
    const snd_seq_ev_note_t& note = event.data.note;
    if (note.note > 127 || note.velocity > 127)
        return std::nullopt;
    const bool on = event.type == SND_SEQ_EVENT_NOTEON && note.velocity != 0;
    return NoteMessage{on, note.note, note.velocity};
}

std::unique_ptr<AlsaMidiInput> AlsaMidiInput::open(const std::string& clientName, Sink sink, std::string& error)
{
    snd_lib_error_set_handler(quiet);
    std::unique_ptr<AlsaMidiInput> input(new AlsaMidiInput());
    // Non-blocking mode is needed by run: its inner loop must get -EAGAIN when the input is empty
    // and go back to poll, where it can also notice the wake-up.
    if (const int result = snd_seq_open(&input->seq_, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK); result < 0) {
        input->seq_ = nullptr;
        error = snd_strerror(result);
        return nullptr;
    }
    snd_seq_set_client_name(input->seq_, clientName.c_str());
    input->port_ = snd_seq_create_simple_port(input->seq_, "midi in",
                                              SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                              SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    // From here on an early return destroys `input`, whose destructor releases just what has been
    // acquired so far.
    if (input->port_ < 0) {
        error = std::string("cannot create the port: ") + snd_strerror(input->port_);
        return nullptr;
    }
    input->wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (input->wakeFd_ < 0) {
        error = "cannot create an event descriptor";
        return nullptr;
    }
    // The sink has to be stored before the thread starts, as the first event may arrive at once.
    // The raw pointer stays valid because the destructor joins the thread.
    input->sink_ = std::move(sink);
    input->thread_ = std::thread([raw = input.get()] { raw->run(); });
    return input;
}

AlsaMidiInput::~AlsaMidiInput()
{
    // The thread must have ended before the descriptor and the sequencer it polls are closed. An
    // eventfd takes writes of 8 bytes, hence the 64-bit value.
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
        thread_.join();
    }
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
    if (seq_ != nullptr)
        snd_seq_close(seq_);
}

std::string AlsaMidiInput::address() const
{
    return std::to_string(snd_seq_client_id(seq_)) + ":" + std::to_string(port_);
}

void AlsaMidiInput::run()
{
    const int seqCount = snd_seq_poll_descriptors_count(seq_, POLLIN);
    // One slot more than the sequencer needs; the last is for the wake-up descriptor.
    std::vector<pollfd> fds(static_cast<std::size_t>(seqCount) + 1);
    snd_seq_poll_descriptors(seq_, fds.data(), static_cast<unsigned>(seqCount), POLLIN);
    fds.back() = pollfd{wakeFd_, POLLIN, 0};
    for (;;) {
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            return;
        // Tested before the input is read, so a shutdown does not wait for queued notes, which are
        // dropped.
        if ((fds.back().revents & POLLIN) != 0)
            return;
        snd_seq_event_t* event = nullptr;
        // -EAGAIN once the input is drained; -ENOSPC after an overrun, which
        // lost events but leaves the input usable.
        for (int result = 0; (result = snd_seq_event_input(seq_, &event)) >= 0 || result == -ENOSPC;) {
            if (result >= 0 && event != nullptr) {
                if (const std::optional<NoteMessage> note = noteOf(*event))
                    sink_(*note);
            }
        }
    }
}

} // namespace ambrel::standalone
