#pragma once

// Runs a command-line tool as a child process and collects what it printed.

#include <filesystem>
#include <string>
#include <vector>

namespace ambrel::test {

struct ToolResult {
    int status = -1; // exit status; 128 + signal number when killed by a signal
    std::string out;
    std::string err;
};

// Runs program with args in workDir, standard input from /dev/null, and the
// environment of the test (so sanitizer options reach the tool).
ToolResult runTool(const std::filesystem::path& program, const std::vector<std::string>& args,
                   const std::filesystem::path& workDir);

// Starts program with args in workDir, its standard streams on /dev/null, and
// answers its process id at once (the caller waits for it).
int startTool(const std::filesystem::path& program, const std::vector<std::string>& args,
              const std::filesystem::path& workDir);

// Waits for a started tool; answers its exit status as ToolResult::status does.
int waitTool(int pid);

} // namespace ambrel::test
