/*
 * Builds an ordered list of places where the plug-in bundle may be and picks the first that
 * exists. defaultBundleCandidates gathers the facts about the running process and hands them to
 * bundleCandidates, which takes them as arguments and so can be called with other folders.
 * findBundle then tests the list in order, so the order of insertion is the priority.
 */
#include "BundleSearch.h"

#include "ToolError.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <system_error>

#if !defined(AMBREL_BUNDLE_FROM_BUILT_TOOL) || !defined(AMBREL_BUNDLE_FROM_INSTALLED_TOOL) || \
    !defined(AMBREL_BUNDLE_FILE_NAME)
#error "the build gives the bundle's name and its paths relative to the built and the installed tool"
#endif

namespace ambrel::render {

namespace fs = std::filesystem;

std::vector<fs::path> bundleCandidates(const fs::path& toolDir, const fs::path& home, const fs::path& fromBuiltTool,
                                       const fs::path& fromInstalledTool)
{
    std::vector<fs::path> candidates;
    const auto add = [&](const fs::path& path) {
        // Normalising works on the text of the path alone and makes different spellings
        // comparable: /usr/bin/../lib/vst3 becomes /usr/lib/vst3, so a place reached both ways is
        // listed once.
        const fs::path normal = path.lexically_normal();
        if (std::find(candidates.begin(), candidates.end(), normal) == candidates.end())
            candidates.push_back(normal);
    };
    const fs::path bundle = AMBREL_BUNDLE_FILE_NAME;
    std::error_code ec;
    // A tool with the build tree's bundle beside it is the one in the build
    // tree; any other is an installed copy, whose bundle is where the install
    // put it.
    if (!toolDir.empty() && fs::exists(toolDir / fromBuiltTool, ec))
        add(toolDir / fromBuiltTool);
    else if (!toolDir.empty() || fromInstalledTool.is_absolute())
        add(toolDir / fromInstalledTool);
    if (!home.empty())
        add(home / ".vst3" / bundle);
    add(fs::path("/usr/lib/vst3") / bundle);
    add(fs::path("/usr/local/lib/vst3") / bundle);
    return candidates;
}

std::vector<fs::path> defaultBundleCandidates()
{
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    // getenv answers null when HOME is unset; a path cannot be built from null, so an empty string
    // stands in and drops the home entry.
    const char* home = std::getenv("HOME");
    return bundleCandidates(ec ? fs::path() : self.parent_path(), home != nullptr ? home : "",
                            AMBREL_BUNDLE_FROM_BUILT_TOOL, AMBREL_BUNDLE_FROM_INSTALLED_TOOL);
}

fs::path findBundle(const std::vector<fs::path>& candidates)
{
    std::string looked;
    for (const fs::path& candidate : candidates) {
        std::error_code ec;
        // With an error code, exists() answers false instead of throwing, so a place that cannot
        // be examined is passed over and the search goes on.
        if (fs::exists(candidate, ec))
            return candidate;
        looked += (looked.empty() ? "" : ", ") + candidate.string();
    }
    throw ToolError("no plug-in bundle found (looked for " + looked + "); give its path with --plugin-path");
}

} // namespace ambrel::render
