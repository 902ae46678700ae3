#pragma once

#include "Options.h"

namespace ambrel::render {

// Renders what the options ask for and writes the output files. Returns the exit
// status on success; throws ToolError (or another exception) on failure, after
// the plug-in has been shut down and every temporary file removed.
int render(const Options& options);

// Prints the factory presets of the bundle at options.pluginPath by category.
int listPresets(const Options& options);

} // namespace ambrel::render
