#pragma once

// What the application's tests need around it: a JACK server of their own
// (dummy driver, 48 kHz, 256-frame periods), the application as a child
// process, and a JACK client that plays MIDI notes into it at chosen frames
// and records what it plays.

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ambrel::test {

// `jackd -n NAME -d dummy -r 48000 -p 256`, started and waited for (a few
// attempts: the server's start can race with a machine under load), and
// JACK_DEFAULT_SERVER set to its name for this process and its children.
// Stopped by its process id.
class JackServer {
public:
    static constexpr double kRate = 48000.0;
    static constexpr int kPeriod = 256;

    JackServer();
    ~JackServer();
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    bool running() const { return pid_ > 0; }
    // Stops the server (SIGTERM, then SIGKILL after 10 s); the destructor does too.
    void stop();
    const std::string& name() const { return name_; }
    // What the server printed, for failure messages.
    std::string log() const;

private:
    bool start(const std::filesystem::path& logFile);

    std::string name_;
    std::filesystem::path logFile_;
    int pid_ = -1;
};

// The application started with arguments and an environment of the test's
// (HOME and XDG_CONFIG_HOME in a folder of the test), its outputs in files.
class AppProcess {
public:
    AppProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& environment, const std::filesystem::path& workDir);
    ~AppProcess();
    AppProcess(const AppProcess&) = delete;
    AppProcess& operator=(const AppProcess&) = delete;

    // Waits until standard output holds this text or the program ended.
    bool waitForOutput(const std::string& text, std::chrono::seconds timeout);
    void signal(int number) const;
    // The exit status (128 + signal when killed), none while still running
    // after the timeout.
    std::optional<int> wait(std::chrono::seconds timeout);
    std::string out() const;
    std::string err() const;
    int pid() const { return pid_; }

private:
    int pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path outFile_;
    std::filesystem::path errFile_;
};

// Two JACK clients of the test's: one with a MIDI output, one with two audio
// inputs (one client with both would close a loop through the program, which
// JACK breaks with a period's delay). Once armed, the first writes the
// scheduled MIDI messages at their absolute frames (JACK's frame clock) and
// the second records `frames` frames of both inputs from the given absolute
// frame on. Their process callbacks allocate nothing.
class PlayerClient {
public:
    struct Message {
        jack_nframes_t frame = 0;
        std::uint8_t bytes[3] = {0, 0, 0};
    };

    explicit PlayerClient(const char* name);
    ~PlayerClient();
    PlayerClient(const PlayerClient&) = delete;
    PlayerClient& operator=(const PlayerClient&) = delete;

    bool ok() const { return client_ != nullptr && recorder_ != nullptr; }
    const std::string& error() const { return error_; }
    // Connects the MIDI output to `midiPort` and `left`, `right` to the inputs.
    bool connect(const std::string& midiPort, const std::string& left, const std::string& right);
    // JACK's current frame (an estimate between periods).
    jack_nframes_t now() const;

    // Makes the MIDI client JACK's timebase master at this tempo (4/4) and
    // rolls the transport from its start; stopTransport() stops it.
    bool rollTransport(double bpm);
    void stopTransport();

    void arm(std::vector<Message> messages, jack_nframes_t recordFrom, std::size_t frames);
    // Waits until the recording is complete.
    bool waitUntilRecorded(std::chrono::seconds timeout) const;
    const std::vector<float>& left() const { return left_; }
    const std::vector<float>& right() const { return right_; }
    // Messages written, and periods whose recording or writing came too late.
    std::size_t written() const { return written_.load(); }
    std::size_t lateMessages() const { return late_.load(); }
    // Where JACK's periods begin, as a frame modulo the period size (the
    // recorder's period starts are every client's).
    jack_nframes_t periodPhase() const { return periodPhase_.load(); }

private:
    static void timebaseCallback(jack_transport_state_t state, jack_nframes_t frames, jack_position_t* position,
                                 int newPosition, void* self);
    static int sendCallback(jack_nframes_t frames, void* self);
    static int recordCallback(jack_nframes_t frames, void* self);
    void send(jack_nframes_t frames);
    void record(jack_nframes_t frames);

    jack_client_t* client_ = nullptr;
    jack_client_t* recorder_ = nullptr;
    jack_port_t* midiOut_ = nullptr;
    jack_port_t* inLeft_ = nullptr;
    jack_port_t* inRight_ = nullptr;
    std::string error_;

    std::vector<Message> messages_;
    std::vector<float> left_;
    std::vector<float> right_;
    jack_nframes_t recordFrom_ = 0;
    std::size_t nextMessage_ = 0;
    std::atomic<bool> armed_{false};
    std::atomic<bool> recorded_{false};
    std::atomic<std::size_t> written_{0};
    std::atomic<std::size_t> late_{0};
    std::atomic<jack_nframes_t> periodPhase_{0};
    std::atomic<double> bpm_{120.0};
};

// Tries to open a client on the named server, never starting one.
bool serverAnswers(const std::string& name);

} // namespace ambrel::test
