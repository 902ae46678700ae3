/*
 * Turns a command line into one action and an exit status. Version and help are answered before
 * findBundle is called, so neither depends on a bundle being found; whatever is thrown on the way
 * ends in fail().
 */
#include "BundleSearch.h"
#include "InterruptCleanup.h"
#include "Options.h"
#include "Render.h"
#include "ToolError.h"

#include "AmbrelVersion.h"

#include <cstdio>
#include <exception>
#include <new>
#include <string>

namespace {

// Every failure is reported as exactly one line.
int fail(std::string message, int status)
{
    // A message "a\nb" prints as "a b".
    for (char& c : message) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    std::fprintf(stderr, "ambrel-render: %s\n", message.c_str());
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace ambrel::render;
    // Must come before any output file is begun, since an interruption removes temporary files
    // only once this has run.
    installInterruptCleanup();
    try {
        Options options = parseOptions(argc, argv);
        if (options.version) {
            std::printf("ambrel-render %s\n", ambrel::kVersion);
            return kExitOk;
        }
        if (options.help) {
            std::fputs(usageText(defaultBundleCandidates()).c_str(), stdout);
            return kExitOk;
        }
        if (options.pluginPath.empty())
            options.pluginPath = findBundle(defaultBundleCandidates());
        if (options.listPresets)
            return listPresets(options);
        return render(options);
    } catch (const ToolError& e) {
        // Caught before std::exception, its base class; otherwise bad input would exit with 1
        // instead of 2.
        return fail(e.what(), e.status());
    } catch (const std::bad_alloc&) {
        return fail("out of memory", kExitFailure);
    } catch (const std::exception& e) {
        return fail(e.what(), kExitFailure);
    } catch (...) {
        return fail("unexpected error", kExitFailure);
    }
}
