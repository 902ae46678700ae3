#include "PendingFile.h"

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

} // namespace

PendingFile::PendingFile(fs::path target) : target_(std::move(target))
{
    std::error_code ec;
    if (fs::is_directory(target_, ec))
        throw ToolError("cannot write " + quoted(target_) + ": it is a folder");
    const fs::path folder = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
    const std::string pattern = (folder / ("." + target_.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = mkstemp(name.data());
    if (fd_ < 0)
        throw ToolError("cannot write " + quoted(target_) + ": " + std::strerror(errno));
    temporary_ = name.data();
    // mkstemp creates the file for the owner only; give it the usual permissions.
    fchmod(fd_, 0666 & ~currentUmask());
}

PendingFile::~PendingFile()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (!committed_ && !temporary_.empty())
        ::unlink(temporary_.c_str());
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
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0)
        throw ToolError("cannot write " + quoted(target_) + ": " + std::strerror(errno), kExitFailure);
    committed_ = true;
}

} // namespace ambrel::render
