#pragma once

// Where the render tool finds the plug-in when it is given no --plugin-path.

#include <filesystem>
#include <vector>

namespace ambrel::render {

// The places searched, in order, with duplicates removed:
//   1. the bundle of the build tree the tool was built in, found relative to the
//      tool's folder (build/tools/render/ -> build/VST3/), when it is there;
//      else the bundle installed together with the tool (bin/ -> lib/vst3/ in
//      the system layout, .local/bin/ -> .vst3/ in the user layout);
//   2. the folders hosts scan: home/.vst3, /usr/lib/vst3, /usr/local/lib/vst3.
// fromBuiltTool and fromInstalledTool are relative to toolDir (or absolute); an
// empty toolDir (unknown) or an empty home skips what depends on it.
std::vector<std::filesystem::path> bundleCandidates(const std::filesystem::path& toolDir,
                                                    const std::filesystem::path& home,
                                                    const std::filesystem::path& fromBuiltTool,
                                                    const std::filesystem::path& fromInstalledTool);

// The candidates for this program: its own folder (/proc/self/exe), $HOME and
// the paths the build compiled in.
std::vector<std::filesystem::path> defaultBundleCandidates();

// The first candidate that exists; throws ToolError naming every place looked at.
std::filesystem::path findBundle(const std::vector<std::filesystem::path>& candidates);

} // namespace ambrel::render
