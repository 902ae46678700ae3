#pragma once

#include <stdexcept>
#include <string>

namespace ambrel::render {

// Exit statuses of the render tool.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // the render itself failed (plug-in error, disk full)
inline constexpr int kExitBadInput = 2; // bad options, files, names or values

// An error that ends the tool: main prints what() as one line and exits with status().
class ToolError : public std::runtime_error {
public:
    explicit ToolError(const std::string& message, int status = kExitBadInput)
        : std::runtime_error(message), status_(status)
    {
    }
    int status() const { return status_; }

private:
    int status_;
};

} // namespace ambrel::render
