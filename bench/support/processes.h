#pragma once
// Whole programs started by the benchmarks, run to their end, with what the kernel counted
// for them.

#include <chrono>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace pictavo::bench {

struct TProcessRun {
    bool Started = false;
    int ExitCode = 127;      // 127 when it could not be started, 128 + n when signal n ended it
    double WallSeconds = 0;  // from start to exit
    double CpuSeconds = 0;   // user and system time
    double PeakMiB = 0;      // largest resident size (the kernel counts the starting process's too)

    bool Succeeded() const { return ExitCode == 0; }
};

struct TProcessFiles {
    std::string Stdin = "/dev/null";
    bool DiscardOutput = false;  // standard output and error to /dev/null
};

// Runs args (the program looked up on PATH unless it holds a slash) to its end.
inline TProcessRun RunProcess(const std::vector<std::string>& args, const TProcessFiles& files = {}) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, files.Stdin.c_str(), O_RDONLY, 0);
    if (files.DiscardOutput) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    TProcessRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const bool started = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started) return run;
    run.Started = true;
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) return run;
    run.WallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    run.CpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.PeakMiB = double(usage.ru_maxrss) / 1024.0;
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

}  // namespace pictavo::bench
