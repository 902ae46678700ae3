#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ambrel::standalone {

// The sound the application plays: the component state and the controller's
// own state (empty while the controller keeps none).
struct Sound {
    std::vector<std::uint8_t> component;
    std::vector<std::uint8_t> controller;
};

// Where the current sound is kept between runs: a folder holding
// "sound.vstpreset" (the component state as a preset file of this plug-in,
// which hosts and --preset can load too) and, when the controller has a
// state of its own, "controller.state". Every file is written atomically: a
// temporary file in the same folder, flushed to disk, then renamed over the
// old one, so a crash leaves either the old or the new file, never half.
class SoundStore {
public:
    explicit SoundStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // $XDG_CONFIG_HOME/ambrel-synth, or ~/.config/ambrel-synth when that is
    // unset or not absolute; empty when neither is known.
    static std::filesystem::path defaultFolder();

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path soundFile() const { return folder_ / "sound.vstpreset"; }
    std::filesystem::path controllerFile() const { return folder_ / "controller.state"; }

    enum class Loaded { kNothing, kSound, kDamaged };
    // The saved sound, checked in full before anything uses it; kDamaged with
    // a one-line reason for a file that cannot be used.
    Loaded load(Sound& sound, std::string& why) const;
    // Creates the folder when needed; false with a one-line reason.
    bool save(const Sound& sound, std::string& error) const;

private:
    std::filesystem::path folder_;
};

// The whole content of a small regular file; none with a reason.
std::optional<std::vector<std::uint8_t>> readSmallFile(const std::filesystem::path& path, std::string& why);

// Writes the file atomically (temporary file, fsync, rename); false with a reason.
bool writeFileAtomically(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes,
                         std::string& error);

} // namespace ambrel::standalone
