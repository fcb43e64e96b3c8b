#pragma once
// Starts the built pictavo-convert, with standard output and standard error going to the
// named files or as the caller arranges.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace pictavo::test {

// Starts the built pictavo-convert with the given file actions; false when it could not
// be started.
inline bool StartConvert(std::vector<std::string> args, const posix_spawn_file_actions_t* actions, pid_t& pid) {
    args.insert(args.begin(), PICTAVO_CONVERT);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return posix_spawn(&pid, argv[0], actions, nullptr, argv.data(), environ) == 0;
}

// The window's choices for every icon option args leave out: "Original", "256 colors",
// "Automatic", pixels by nearest neighbour, the picture stretched, linear light, the fixed
// colour tables without dithering. The tests of the conversion the window makes give only
// the options they vary.
inline std::vector<std::string> WithWindowChoices(std::vector<std::string> args) {
    const std::pair<const char*, const char*> choices[] = {
        {"--size", "original"}, {"--colors", "256"},   {"--transparency", "auto"}, {"--scale", "nearest"},
        {"--fit", "stretch"},   {"--light", "linear"}, {"--palette", "fixed"},     {"--dither", "none"}};
    for (const auto& [option, value] : choices)
        if (std::find(args.begin(), args.end(), option) == args.end()) {
            args.push_back(option);
            args.push_back(value);
        }
    return args;
}

// The exit status, or -1 when the program could not be started or did not exit normally.
inline int RunConvert(std::vector<std::string> args, const std::string& outPath, const std::string& errPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int code = -1;
    pid_t pid;
    if (StartConvert(std::move(args), &actions, pid)) {
        int status = 0;
        waitpid(pid, &status, 0);
        if (WIFEXITED(status)) code = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    return code;
}

}  // namespace pictavo::test
