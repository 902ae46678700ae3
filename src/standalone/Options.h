#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace ambrel::standalone {

struct Options {
    bool help = false;
    bool version = false;
    bool listPresets = false;
    bool gui = true;
    bool connectOutputs = true;
    std::optional<std::string> preset;
};

// A command line that cannot be used; the message is one line.
struct OptionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

Options parseOptions(int argc, const char* const* argv);
std::string usageText();

} // namespace ambrel::standalone
