/*
 * Runs external programs and JACK clients so that tests can play notes into an application and
 * check the audio it returns. A server has to be up first, because its constructor exports the
 * name that child processes and clients opened later use to find it. Children are started through
 * one spawn helper and collected through one polling helper, and both process classes remember
 * that a child was collected so its id is not signalled again. The client side hands work from the
 * test thread to JACK's process callbacks through atomic flags: arm() publishes messages and
 * buffers, the callbacks fill them, and waitUntilRecorded() hands them back.
 */
#include "JackHarness.h"

#include <jack/midiport.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace ambrel::test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

void quiet(const char*) {}

// A file that cannot be opened gives an empty string, so callers may poll before anything was
// written.
std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

fs::path freshFolder()
{
    // mkdtemp() replaces the X's in place, so it needs a writable string, which then holds the
    // folder's real name.
    std::string pattern = (fs::temp_directory_path() / "ambrel-jack-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        return fs::temp_directory_path();
    return pattern;
}

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& environment, const fs::path& out,
            const fs::path& err, const fs::path& workDir)
{
    // posix_spawnp() takes arrays of non-const char pointers ending in null. The pointers refer to
    // these local copies, which must stay unchanged until the call returns.
    std::vector<std::string> argStrings = args;
    std::vector<char*> argv;
    for (std::string& s : argStrings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings = environment;
    std::vector<char*> envp;
    for (std::string& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // File actions run in the order they were added: the output files are opened before the
    // directory changes, so relative paths to them still resolve against the caller's directory.
    posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    pid_t pid = -1;
    const int result = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // Failure comes back as the return value and leaves pid unspecified, so it is mapped to -1,
    // which callers test for.
    return result == 0 ? pid : -1;
}

std::vector<std::string> currentEnvironment(const std::map<std::string, std::string>& overrides)
{
    std::vector<std::string> result;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // An entry without '=' makes find() return npos, and the whole entry becomes the key.
        const std::string key = entry.substr(0, entry.find('='));
        if (overrides.count(key) == 0)
            result.push_back(entry);
    }
    // Overridden keys were left out above, so each appears once here. With a duplicate, a lookup
    // could still find the inherited value.
    for (const auto& [key, value] : overrides)
        result.push_back(key + "=" + value);
    return result;
}

// The exit status of a child that ended, else none (waiting at most timeout).
std::optional<int> reap(int pid, std::chrono::milliseconds timeout)
{
    // The child is polled before the deadline is checked, so a timeout of 0 still polls once.
    // Success collects the child, so callers must keep the result: a second call for the same id
    // gives -1. A child killed by SIGKILL (9) gives 128 + 9 = 137.
    const Clock::time_point end = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (done < 0 && errno != EINTR)
            return -1;
        if (Clock::now() >= end)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

bool serverAnswers(const std::string& name)
{
    // Failed opens are normal while a server starts, and without these handlers each one would
    // print to the test's output.
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
    jack_status_t status{};
    jack_client_t* client = jack_client_open(
        "ambrel-test-probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status, name.c_str());
    if (client == nullptr)
        return false;
    jack_client_close(client);
    return true;
}

JackServer::JackServer()
{
    static int counter = 0;
    const fs::path folder = freshFolder();
    for (int attempt = 0; attempt < 3 && pid_ < 0; ++attempt) {
        // The process id separates test programs running at once, and the counter separates
        // servers and attempts within one. Process 4242 tries ambrel-test-4242-0, then
        // ambrel-test-4242-1.
        name_ = "ambrel-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        logFile_ = folder / (name_ + ".log");
        // After a timeout the server is still running, and stop() ends it and resets pid_ so that
        // the loop can try again. If it ended by itself, pid_ is already -1 and stop() does
        // nothing.
        if (!start(logFile_))
            stop();
    }
    if (pid_ > 0)
        setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
}

JackServer::~JackServer()
{
    stop();
    std::error_code ignored;
    fs::remove_all(logFile_.parent_path(), ignored);
}

bool JackServer::start(const fs::path& logFile)
{
    // A generous client timeout: a sanitizer build on a loaded machine is slow.
    pid_ = spawn({"jackd", "-n", name_, "-t", "10000", "-d", "dummy", "-r", "48000", "-p", std::to_string(kPeriod)},
                 currentEnvironment({}), logFile, logFile, fs::temp_directory_path());
    if (pid_ < 0)
        return false;
    const Clock::time_point end = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < end) {
        // An exit status of 0 counts too, since the optional only says whether the child ended. It
        // has been collected by then, so pid_ must be cleared before stop() could signal a reused
        // id.
        if (reap(pid_, std::chrono::milliseconds(0))) {
            pid_ = -1; // it ended: a clash or a slow start; try again
            return false;
        }
        if (serverAnswers(name_))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

void JackServer::stop()
{
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    if (!reap(pid_, std::chrono::seconds(10))) {
        kill(pid_, SIGKILL);
        reap(pid_, std::chrono::seconds(10));
    }
    // Makes running() false and a second stop() harmless.
    pid_ = -1;
}

std::string JackServer::log() const { return slurp(logFile_); }

AppProcess::AppProcess(const fs::path& program, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& environment, const fs::path& workDir)
    : outFile_(workDir / "app.out"), errFile_(workDir / "app.err")
{
    // The child expects its own path as the first argument. The folder must already exist, as it
    // holds both output files and becomes the child's working directory.
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = spawn(argv, currentEnvironment(environment), outFile_, errFile_, workDir);
}

AppProcess::~AppProcess()
{
    // A stored status means the child was already collected, and its id may belong to another
    // process by now.
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        reap(pid_, std::chrono::seconds(10));
    }
}

bool AppProcess::waitForOutput(const std::string& text, std::chrono::seconds timeout)
{
    const Clock::time_point end = Clock::now() + timeout;
    while (Clock::now() < end) {
        if (out().find(text) != std::string::npos)
            return true;
        if (!status_)
            status_ = reap(pid_, std::chrono::milliseconds(0));
        // The output is read once more, because the program may have printed the text between the
        // search above and its exit.
        if (status_)
            return out().find(text) != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void AppProcess::signal(int number) const
{
    if (pid_ > 0 && !status_)
        kill(pid_, number);
}

std::optional<int> AppProcess::wait(std::chrono::seconds timeout)
{
    // The status is kept, so later calls return it without asking for a child that is gone.
    if (!status_ && pid_ > 0)
        status_ = reap(pid_, timeout);
    return status_;
}

std::string AppProcess::out() const { return slurp(outFile_); }
std::string AppProcess::err() const { return slurp(errFile_); }

PlayerClient::PlayerClient(const char* name)
{
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
    jack_status_t status{};
    // No server name is given, so JACK uses JACK_DEFAULT_SERVER, which JackServer sets.
    client_ = jack_client_open((std::string(name) + "-keys").c_str(), JackNoStartServer, &status);
    recorder_ = jack_client_open((std::string(name) + "-recorder").c_str(), JackNoStartServer, &status);
    if (client_ == nullptr || recorder_ == nullptr) {
        error_ = "cannot open the test's JACK clients";
        return;
    }
    midiOut_ = jack_port_register(client_, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    inLeft_ = jack_port_register(recorder_, "in_L", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    inRight_ = jack_port_register(recorder_, "in_R", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    // JACK accepts a process callback only on an inactive client, so both are set before either
    // activation.
    if (midiOut_ == nullptr || inLeft_ == nullptr || inRight_ == nullptr ||
        jack_set_process_callback(client_, sendCallback, this) != 0 ||
        jack_set_process_callback(recorder_, recordCallback, this) != 0 || jack_activate(client_) != 0 ||
        jack_activate(recorder_) != 0)
        error_ = "cannot set up the test's JACK clients";
}

PlayerClient::~PlayerClient()
{
    for (jack_client_t* c : {client_, recorder_}) {
        if (c != nullptr) {
            // Processing has to end before the members go, as the callbacks use the buffers and
            // the message list.
            jack_deactivate(c);
            jack_client_close(c);
        }
    }
}

bool PlayerClient::connect(const std::string& midiPort, const std::string& left, const std::string& right)
{
    // JACK connects from source to destination, hence the differing argument order. The chain
    // stops at the first failure and leaves earlier connections in place.
    return jack_connect(client_, jack_port_name(midiOut_), midiPort.c_str()) == 0 &&
           jack_connect(recorder_, left.c_str(), jack_port_name(inLeft_)) == 0 &&
           jack_connect(recorder_, right.c_str(), jack_port_name(inRight_)) == 0;
}

jack_nframes_t PlayerClient::now() const { return jack_frame_time(client_); }

bool PlayerClient::rollTransport(double bpm)
{
    // Stored first, because the callback may run as soon as it is registered.
    bpm_.store(bpm);
    if (jack_set_timebase_callback(client_, 0, timebaseCallback, this) != 0)
        return false;
    jack_transport_locate(client_, 0);
    jack_transport_start(client_);
    return true;
}

void PlayerClient::stopTransport()
{
    jack_transport_stop(client_);
    jack_release_timebase(client_);
}

void PlayerClient::timebaseCallback(jack_transport_state_t, jack_nframes_t, jack_position_t* position, int,
                                    void* self)
{
    constexpr double kTicksPerBeat = 1920.0;
    const double bpm = static_cast<PlayerClient*>(self)->bpm_.load();
    // Derived from the frame alone, so a relocation needs no correction. Frame 132000 at 48 kHz
    // and 120 BPM is beat 5.5: bar 2, beat 2, tick 960, with the bar starting at tick 4 * 1920 =
    // 7680.
    const double beats = static_cast<double>(position->frame) * bpm / (60.0 * position->frame_rate);
    const auto whole = static_cast<std::int64_t>(std::floor(beats));
    position->valid = JackPositionBBT;
    position->beats_per_bar = 4.0f;
    position->beat_type = 4.0f;
    position->ticks_per_beat = kTicksPerBeat;
    position->beats_per_minute = bpm;
    position->bar = static_cast<std::int32_t>(whole / 4 + 1);
    position->beat = static_cast<std::int32_t>(whole % 4 + 1);
    position->tick = static_cast<std::int32_t>((beats - static_cast<double>(whole)) * kTicksPerBeat);
    position->bar_start_tick = static_cast<double>(whole / 4 * 4) * kTicksPerBeat;
}

// Messages must be in ascending frame order, since send() stops at the first one that is not due.
void PlayerClient::arm(std::vector<Message> messages, jack_nframes_t recordFrom, std::size_t frames)
{
    armed_.store(false);
    messages_ = std::move(messages);
    left_.assign(frames, 0.0f);
    right_.assign(frames, 0.0f);
    recordFrom_ = recordFrom;
    nextMessage_ = 0;
    written_.store(0);
    late_.store(0);
    recorded_.store(false);
    // The release store pairs with the acquire loads in the callbacks: one that sees true also
    // sees everything set above.
    armed_.store(true, std::memory_order_release);
}

bool PlayerClient::waitUntilRecorded(std::chrono::seconds timeout) const
{
    const Clock::time_point end = Clock::now() + timeout;
    while (Clock::now() < end) {
        // Pairs with the release in record(), so the samples are visible once this returns true.
        if (recorded_.load(std::memory_order_acquire))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

int PlayerClient::sendCallback(jack_nframes_t frames, void* self)
{
    static_cast<PlayerClient*>(self)->send(frames);
    return 0;
}

int PlayerClient::recordCallback(jack_nframes_t frames, void* self)
{
    static_cast<PlayerClient*>(self)->record(frames);
    return 0;
}

void PlayerClient::send(jack_nframes_t frames)
{
    void* midi = jack_port_get_buffer(midiOut_, frames);
    // Needed every period, armed or not, or the previous period's events could remain in the
    // buffer.
    jack_midi_clear_buffer(midi);
    if (!armed_.load(std::memory_order_acquire))
        return;
    const jack_nframes_t start = jack_last_frame_time(client_);
    while (nextMessage_ < messages_.size()) {
        const Message& m = messages_[nextMessage_];
        // The unsigned difference read as signed survives the wrap of the 32-bit frame clock:
        // frame 10 with a start of 4294967280 gives 26.
        auto offset = static_cast<std::int32_t>(m.frame - start);
        // Due in a later period. With a start of 1000 and 256 frames, a message at 1256 waits and
        // goes out at offset 0 of the next.
        if (offset >= static_cast<std::int32_t>(frames))
            break;
        if (offset < 0) {
            late_.fetch_add(1);
            offset = 0;
        }
        jack_midi_event_write(midi, static_cast<jack_nframes_t>(offset), m.bytes, 3);
        written_.fetch_add(1);
        ++nextMessage_;
    }
}

void PlayerClient::record(jack_nframes_t frames)
{
    const jack_nframes_t start = jack_last_frame_time(recorder_);
    // Updated before the armed check, so the phase is known without a recording. A start of 1000
    // with 256 frames gives 232.
    periodPhase_.store(frames > 0 ? start % frames : 0);
    if (!armed_.load(std::memory_order_acquire) || recorded_.load(std::memory_order_relaxed))
        return;
    const auto* left = static_cast<const float*>(jack_port_get_buffer(inLeft_, frames));
    const auto* right = static_cast<const float*>(jack_port_get_buffer(inRight_, frames));
    const auto size = static_cast<std::int64_t>(left_.size());
    for (jack_nframes_t i = 0; i < frames; ++i) {
        // Samples are placed by clock, not by count, so a skipped period leaves the zeros from
        // arm(). When recording from 1100, a period starting at 1000 stores its sample 100 at
        // index 0.
        const std::int64_t index = static_cast<std::int32_t>(start + i - recordFrom_);
        if (index >= 0 && index < size) {
            left_[static_cast<std::size_t>(index)] = left[i];
            right_[static_cast<std::size_t>(index)] = right[i];
        }
    }
    if (static_cast<std::int32_t>(start + frames - recordFrom_) >= size)
        recorded_.store(true, std::memory_order_release);
}

} // namespace ambrel::test
