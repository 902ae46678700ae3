#pragma once

#include <filesystem>
#include <span>
#include <cstdint>

namespace ambrel::render {

// A file that appears under its name only when it is complete. It is written to
// a temporary file in the same folder, which commit() renames into place; the
// destructor removes the temporary file if commit() was not reached, and so does
// an interruption once installInterruptCleanup() has run. A target that is a
// symbolic link is written through: the file it points to is replaced and the
// link stays.
class PendingFile {
public:
    // Creates the temporary file. Throws ToolError (bad input) when the folder
    // cannot be written or the target is a folder.
    explicit PendingFile(std::filesystem::path target);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const std::filesystem::path& target() const { return target_; }
    const std::filesystem::path& temporaryPath() const { return temporary_; }
    // The open descriptor of the temporary file (-1 after close()).
    int descriptor() const { return fd_; }
    // Hands the descriptor to someone who closes it (libsndfile).
    int releaseDescriptor();

    // Writes all bytes; throws ToolError on failure.
    void write(std::span<const std::uint8_t> bytes);
    // Closes the temporary file (if still open) and renames it to the target.
    void commit();

private:
    std::filesystem::path target_;
    std::filesystem::path destination_; // target_ with its symbolic links followed
    std::filesystem::path temporary_;
    int interruptSlot_ = -1;
    int fd_ = -1;
    bool committed_ = false;
};

} // namespace ambrel::render
