#include "PendingFile.h"

#include "InterruptCleanup.h"
#include "ToolError.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace ambrel::render {

namespace fs = std::filesystem;

namespace {

std::string quoted(const fs::path& path)
{
    return "\"" + path.string() + "\"";
}

mode_t currentUmask()
{
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// The file a chain of symbolic links ends at (the path itself when it is no
// link), so that writing replaces the file the link points to and keeps the
// link. A dangling link names the file to create. Relative links count from
// the folder that holds them; more than 40 links in a row are a loop.
fs::path followLinks(fs::path path)
{
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(path, ec)))
            return path;
        const fs::path next = fs::read_symlink(path, ec);
        if (ec)
            throw ToolError("cannot write " + quoted(path) + ": " + ec.message());
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    throw ToolError("cannot write " + quoted(path) + ": too many levels of symbolic links");
}

} // namespace

PendingFile::PendingFile(fs::path target) : target_(std::move(target))
{
    // Where the finished file goes; target_ stays the name the user gave.
    destination_ = followLinks(target_);
    std::error_code ec;
    if (fs::is_directory(destination_, ec))
        throw ToolError("cannot write " + quoted(target_) + ": it is a folder");
    const fs::path folder = destination_.has_parent_path() ? destination_.parent_path() : fs::path(".");
    const std::string pattern = (folder / ("." + destination_.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = mkstemp(name.data());
    if (fd_ < 0)
        throw ToolError("cannot write " + quoted(target_) + ": " + std::strerror(errno));
    temporary_ = name.data();
    interruptSlot_ = removeOnInterrupt(name.data());
    // mkstemp creates the file for the owner only; give it the usual permissions.
    fchmod(fd_, 0666 & ~currentUmask());
}

PendingFile::~PendingFile()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (!committed_ && !temporary_.empty())
        ::unlink(temporary_.c_str());
    forgetOnInterrupt(interruptSlot_);
}

int PendingFile::releaseDescriptor()
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void PendingFile::write(std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            throw ToolError("cannot write " + quoted(target_) + ": " + std::strerror(errno), kExitFailure);
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
}

void PendingFile::commit()
{
    if (fd_ >= 0) {
        const int fd = releaseDescriptor();
        if (::close(fd) != 0)
            throw ToolError("cannot write " + quoted(target_) + ": " + std::strerror(errno), kExitFailure);
    }
    if (std::rename(temporary_.c_str(), destination_.c_str()) != 0)
        throw ToolError("cannot write " + quoted(target_) + ": " + std::strerror(errno), kExitFailure);
    committed_ = true;
    // Forgotten only after the rename: an interruption before it still removes the file.
    forgetOnInterrupt(interruptSlot_);
    interruptSlot_ = -1;
}

} // namespace ambrel::render
