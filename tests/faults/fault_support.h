#pragma once
// Running the programs under test in child processes (under the fault shim, a file size
// limit, another user or a signal) and reading what they left in a folder.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace pictavo::test {

namespace fs = std::filesystem;

struct TChild {
    int exitCode = -1;   // -1 when it ended by a signal
    int signal = 0;      // the signal that ended it
    std::string err;     // its standard error
};

// A started child and the pipe its standard error goes to (a pipe, not a file, so that a
// file size limit of the child does not cut its messages).
struct TStarted {
    pid_t pid = -1;
    int err = -1;
};

inline std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void PutFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The names in a folder, sorted; empty when it does not exist.
inline std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline bool IsOurTemporary(const std::string& name) { return name.rfind(".pictavo-", 0) == 0; }

// The environment of this process with the given variables added (NAME=value each).
inline std::vector<std::string> EnvironmentWith(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    for (const std::string& add : extra) {
        const std::string name = add.substr(0, add.find('=') + 1);
        std::erase_if(env, [&](const std::string& v) { return v.rfind(name, 0) == 0; });
        env.push_back(add);
    }
    return env;
}

// The environment that preloads the fault shim (tests/faults/shim) with its settings:
// the action is an errno number, "vanish" or "stall". In the ASan build the shim comes
// before ASan's runtime, which ASan then has to be told to accept.
inline std::vector<std::string> ShimEnvironment(const fs::path& folder, const std::string& call, int nth,
                                                const std::string& action, const fs::path& report) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return {"LD_PRELOAD=" PICTAVO_FAULT_SHIM,
            "PICTAVO_FAULT_DIR=" + folder.string(),
            "PICTAVO_FAULT_CALL=" + call,
            "PICTAVO_FAULT_NTH=" + std::to_string(nth),
            "PICTAVO_FAULT_ERRNO=" + action,
            "PICTAVO_FAULT_REPORT=" + report.string(),
            std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : std::string()) + "verify_asan_link_order=0"};
}

// What a child does between fork and exec besides its standard error going to errPath.
struct TChildSetup {
    rlim_t fileSizeLimit = RLIM_INFINITY;
    uid_t user = 0;  // 0: stay who we are
};

// Starts program with args. pid -1 when it cannot start.
inline TStarted StartChild(const std::string& program, std::vector<std::string> args,
                           const std::vector<std::string>& extraEnv, const TChildSetup& setup = {}) {
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = EnvironmentWith(extraEnv);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return {};
    const pid_t pid = ::fork();
    if (pid != 0) {
        ::close(pipeEnds[1]);
        if (pid > 0) return {pid, pipeEnds[0]};
        ::close(pipeEnds[0]);
        return {};
    }
    // The child: only async-signal-safe calls until exec.
    ::dup2(pipeEnds[1], STDERR_FILENO);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) ::dup2(null, STDOUT_FILENO);
    if (setup.fileSizeLimit != RLIM_INFINITY) {
        rlimit limit{setup.fileSizeLimit, setup.fileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (setup.user != 0 && (::setgid(setup.user) != 0 || ::setuid(setup.user) != 0)) ::_exit(126);
    // The tests' own handlers and dispositions are not the program's.
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) ::signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
}

// Reads the child's standard error to its end and waits for it.
inline TChild WaitChild(const TStarted& started) {
    TChild child;
    if (started.pid < 0) return child;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(started.err, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        child.err.append(buffer, std::size_t(n));
    }
    ::close(started.err);
    int status = 0;
    while (::waitpid(started.pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) child.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) child.signal = WTERMSIG(status);
    return child;
}

inline TChild RunChild(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& extraEnv, const TChildSetup& setup = {}) {
    return WaitChild(StartChild(program, args, extraEnv, setup));
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// A picture of side x side pixels with a few colours and some transparency, as PNG.
inline void MakePicture(const fs::path& path, int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgba((x * 255) / width, (y * 255) / height, (x ^ y) & 0xFF, x < width / 8 ? 0 : 255));
    image.save(QString::fromStdString(path.string()));
}

}  // namespace pictavo::test
