/*
 * Runs the command line tool: parses the options, then does one job and returns its exit status.
 * Version output takes precedence over help, help over listing presets, and rendering is what
 * remains. Exceptions from any of these steps end in the handlers below, which turn them into one
 * line on stderr and a status.
 */
#include "InterruptCleanup.h"
#include "Options.h"
#include "Render.h"
#include "ToolError.h"

#include "AmbrelVersion.h"

#include <cstdio>
#include <exception>
#include <new>
#include <string>

#ifndef AMBREL_DEFAULT_PLUGIN_PATH
#error "AMBREL_DEFAULT_PLUGIN_PATH must name the bundle built in this tree"
#endif

namespace {

// Every failure is reported as exactly one line.
int fail(std::string message, int status)
{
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
    installInterruptCleanup();
    try {
        const Options options = parseOptions(argc, argv, AMBREL_DEFAULT_PLUGIN_PATH);
        if (options.version) {
            std::printf("ambrel-render %s\n", ambrel::kVersion);
            return kExitOk;
        }
        if (options.help) {
            std::fputs(usageText(AMBREL_DEFAULT_PLUGIN_PATH).c_str(), stdout);
            return kExitOk;
        }
        if (options.listPresets)
            return listPresets(options);
        return render(options);
    } catch (const ToolError& e) {
        return fail(e.what(), e.status());
    } catch (const std::bad_alloc&) {
        return fail("out of memory", kExitFailure);
    } catch (const std::exception& e) {
        return fail(e.what(), kExitFailure);
    } catch (...) {
        return fail("unexpected error", kExitFailure);
    }
}
