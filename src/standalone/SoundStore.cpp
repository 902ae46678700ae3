/*
 * Keeps the current sound on disk between runs. save() wraps the component state as a preset file
 * and writes it, then writes or removes the controller's file; load() reads both back and hands
 * over a sound only when all of it could be read. Both rest on two general helpers, one that reads
 * a regular file of limited size and one that replaces a file in a single step. Failures come back
 * as a return value with a reason in a string.
 */
#include "SoundStore.h"

#include "PresetLibrary.h"
#include "VstPresetFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace ambrel::standalone {

namespace fs = std::filesystem;

namespace {

// 1048576 bytes; a file of exactly this size is still read. The limit bounds the memory that
// readSmallFile() allocates.
constexpr std::size_t kMaxFileBytes = 1u << 20;

std::string quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

} // namespace

fs::path SoundStore::defaultFolder()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // Looking for the leading slash also passes over a variable that is set but empty.
    if (config != nullptr && config[0] == '/')
        return fs::path(config) / "ambrel-synth";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0')
        return fs::path(home) / ".config" / "ambrel-synth";
    return {};
}

// The reason doubles as the failure flag at the end, so the caller must pass an empty string.
std::optional<std::vector<std::uint8_t>> readSmallFile(const fs::path& path, std::string& why)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    struct stat info {};
    // Only a regular file has a size that can be relied on to allocate the buffer.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        why = "not a regular file";
    } else if (static_cast<std::uint64_t>(info.st_size) > kMaxFileBytes) {
        why = "larger than 1 MiB";
    } else {
        bytes.resize(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        // A read may return less than asked for or be interrupted by a signal, so it repeats until
        // the buffer is full. If the file has shrunk since fstat(), read() returns 0 and the short
        // count is reported below.
        while (done < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += static_cast<std::size_t>(got);
        }
        if (done != bytes.size())
            why = "cannot read it in full";
    }
    ::close(fd);
    if (!why.empty())
        return std::nullopt;
    return bytes;
}

bool writeFileAtomically(const fs::path& path, const std::vector<std::uint8_t>& bytes, std::string& error)
{
    // The file sits beside its target because rename() cannot cross file systems. For
    // sound.vstpreset the pattern is ".sound.vstpreset.XXXXXX", and mkstemp() overwrites the X's
    // in place, so the string must be writable.
    std::string temporary = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        error = "cannot create a file in " + quoted(path.parent_path()) + ": " + std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            break;
        done += static_cast<std::size_t>(put);
    }
    // mkstemp() creates the file readable by its owner alone, hence the fchmod(). The fsync() has
    // to come before the rename, or a crash could leave the final name on incomplete data.
    const bool written = done == bytes.size() && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    // Saved because close() may change errno. close() stands first in the condition so that the
    // descriptor is released even after a failed write.
    const int writeErrno = errno;
    if (::close(fd) != 0 || !written) {
        error = "cannot write " + quoted(fs::path(temporary)) + ": " + std::strerror(written ? errno : writeErrno);
        ::unlink(temporary.c_str());
        return false;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot replace " + quoted(path) + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename itself reaches the disk with the folder.
    if (const int folder = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

SoundStore::Loaded SoundStore::load(Sound& sound, std::string& why) const
{
    std::error_code ec;
    if (!fs::exists(soundFile(), ec))
        return Loaded::kNothing;
    // Fills in the reason and yields the result in one step, so each failure below is a single
    // return.
    const auto damaged = [&](const fs::path& file, const std::string& reason) {
        why = "the saved sound " + quoted(file) + " cannot be used (" + reason + ")";
        return Loaded::kDamaged;
    };
    std::string reason;
    const std::optional<std::vector<std::uint8_t>> bytes = readSmallFile(soundFile(), reason);
    if (!bytes)
        return damaged(soundFile(), reason);
    std::optional<std::vector<std::uint8_t>> component = presets::presetComponentState(*bytes, reason);
    if (!component)
        return damaged(soundFile(), reason);
    // Built aside and moved into the caller's sound at the very end, so a damaged file leaves that
    // sound untouched. A missing controller file is no error and leaves its state empty.
    Sound loaded;
    loaded.component = std::move(*component);
    if (fs::exists(controllerFile(), ec)) {
        std::optional<std::vector<std::uint8_t>> controller = readSmallFile(controllerFile(), reason);
        if (!controller)
            return damaged(controllerFile(), reason);
        loaded.controller = std::move(*controller);
    }
    sound = std::move(loaded);
    return Loaded::kSound;
}

bool SoundStore::save(const Sound& sound, std::string& error) const
{
    std::error_code ec;
    // A folder that already exists is not an error here.
    fs::create_directories(folder_, ec);
    if (ec) {
        error = "cannot create " + quoted(folder_) + ": " + ec.message();
        return false;
    }
    const std::vector<std::uint8_t> preset = presets::writeVstPreset(presets::ownClassIds().front(), sound.component);
    if (!writeFileAtomically(soundFile(), preset, error))
        return false;
    if (!sound.controller.empty())
        return writeFileAtomically(controllerFile(), sound.controller, error);
    // A controller state of an earlier run would no longer match the sound.
    fs::remove(controllerFile(), ec);
    return true;
}

} // namespace ambrel::standalone
