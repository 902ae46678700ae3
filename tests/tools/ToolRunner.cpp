/*
 * Runs a program as a child process through posix_spawn, either blocking with its output captured
 * or detached for a later wait. Both routes start in spawnTool and take their exit status from
 * waitTool. A blocking run sends output to files in a private temporary directory, reads them back
 * once the child has ended, then deletes the directory.
 */
#include "ToolRunner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace ambrel::test {

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// posix_spawn of program with args in workDir, standard input from /dev/null
// and the outputs to the given files.
pid_t spawnTool(const fs::path& program, const std::vector<std::string>& args, const fs::path& workDir,
                const char* outPath, const char* errPath)
{
    std::vector<std::string> argvStrings{program.string()};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers refer into argvStrings, so that vector must be complete before this loop;
    // growing it afterwards could leave them dangling.
    for (std::string& s : argvStrings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Actions run in the order added, so a relative outPath or errPath resolves against the
    // caller's directory, while a relative program is looked up from workDir.
    posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());

    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number directly; callers only see -1.
    return spawned == 0 ? pid : -1;
}

} // namespace

int startTool(const fs::path& program, const std::vector<std::string>& args, const fs::path& workDir)
{
    const pid_t pid = spawnTool(program, args, workDir, "/dev/null", "/dev/null");
    if (pid < 0)
        throw std::runtime_error("cannot start " + program.string());
    return pid;
}

int waitTool(int pid)
{
    int status = 0;
    // A signal handled in this process can interrupt the wait, so EINTR retries.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by signal 11 gives 139.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

ToolResult runTool(const fs::path& program, const std::vector<std::string>& args, const fs::path& workDir)
{
    // The captures live outside workDir, whose content the tests inspect.
    std::string captureDir = (fs::temp_directory_path() / "ambrel-tool-run-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so captureDir then holds the real name.
    if (mkdtemp(captureDir.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    const fs::path outPath = fs::path(captureDir) / "stdout";
    const fs::path errPath = fs::path(captureDir) / "stderr";

    const pid_t pid = spawnTool(program, args, workDir, outPath.c_str(), errPath.c_str());
    ToolResult result;
    if (pid < 0) {
        fs::remove_all(captureDir);
        throw std::runtime_error("cannot start " + program.string());
    }
    // Waiting before reading cannot stall the child, since files, unlike pipes, do not block a
    // writer when nobody reads.
    result.status = waitTool(pid);
    result.out = slurp(outPath);
    result.err = slurp(errPath);
    fs::remove_all(captureDir);
    return result;
}

} // namespace ambrel::test
