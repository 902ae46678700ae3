/*
 * Reads the command line into an Options value and supplies the help text. parseOptions() only
 * records what was asked for and throws OptionError at the first argument it cannot use; acting on
 * the flags is left to the caller. The two functions share no table, so a new option has to be
 * added to both.
 */
#include "Options.h"

#include <string_view>

namespace ambrel::standalone {

Options parseOptions(int argc, const char* const* argv)
{
    Options options;
    // Parsing goes on after --help or --version, so a bad argument later on still throws. When
    // --preset is repeated, the last one wins.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "--no-gui") {
            options.gui = false;
        } else if (arg == "--no-connect") {
            options.connectOutputs = false;
        } else if (arg == "--list-presets") {
            // The equals sign is part of the prefix, so a word such as --presets is reported as
            // unknown.
            options.listPresets = true;
        } else if (arg == "--preset" || arg.starts_with("--preset=")) {
            std::string_view value;
            if (arg == "--preset") {
                if (i + 1 >= argc)
                    throw OptionError("--preset needs a preset name or file");
                // The next argument is taken whatever it looks like: "--preset --no-gui" asks for
                // a preset named "--no-gui". Advancing i keeps it from being parsed again as an
                // option.
                value = argv[++i];
            } else {
                value = arg.substr(std::string_view("--preset=").size());
            }
            // Catches both "--preset=" and an empty argument after --preset.
            if (value.empty())
                throw OptionError("--preset needs a preset name or file");
            options.preset = std::string(value);
        } else {
            throw OptionError("unknown option \"" + std::string(arg) + "\" (see --help)");
        }
    }
    return options;
}

std::string usageText()
{
    // The port names repeat those registered in JackAudio::open(), and the folder that of
    // SoundStore::defaultFolder(); change them together.
    return "usage: ambrel [--no-gui] [--preset NAME|FILE] [--no-connect]\n"
           "       ambrel --list-presets | --help | --version\n"
           "\n"
           "Plays the Ambrel Synth four-voice synthesizer as a JACK client: notes from\n"
           "the JACK MIDI port ambrel:midi_in and the ALSA sequencer port \"ambrel:midi in\",\n"
           "sound on ambrel:out_L and ambrel:out_R. The sound is saved on exit and played\n"
           "again on the next start.\n"
           "\n"
           "  --no-gui                run without the editor window\n"
           "  --preset NAME|FILE      start from this factory preset (see --list-presets)\n"
           "                          or .vstpreset file instead of the saved sound\n"
           "  --no-connect            leave the outputs unconnected (by default they go to\n"
           "                          the first two playback ports)\n"
           "  --list-presets          print the factory presets by category and exit\n"
           "  --help                  print this text and exit\n"
           "  --version               print the version and exit\n"
           "\n"
           "The sound is kept in $XDG_CONFIG_HOME/ambrel-synth/ (~/.config/ambrel-synth/).\n"
           "Exit status: 0 after a clean quit (window closed, SIGINT or SIGTERM), 1 when the\n"
           "JACK server went away or audio could not start, 2 for a wrong command line, an\n"
           "unknown preset or no running JACK server.\n";
}

} // namespace ambrel::standalone
