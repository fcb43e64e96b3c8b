#include "cli/batch.h"

#include "core/file_names.h"
#include "env/prog_paths.h"
#include "platform/file_descriptor.h"
#include "platform/file_writer.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include <sched.h>
#include <signal.h>
#include <unistd.h>

namespace pictavo {

namespace {

using Clock = std::chrono::steady_clock;

// Redrawing the progress line more often than this only costs terminal output.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

// The one progress line of a running batch and the lines written around it. Every write
// to standard error goes through here under the mutex, so no line is cut by another.
struct TProgress {
    std::mutex mutex;
    bool showing = false;  // a batch runs and standard error is a terminal
    std::size_t total = 0, done = 0, failed = 0;
    Clock::time_point drawn{};
};

TProgress& Progress() {
    static TProgress progress;
    return progress;
}

void WriteToStandardError(const std::string& text) {
    (void)WriteAll(STDERR_FILENO, text.data(), text.size());  // nowhere to report that reporting failed
}

// The line that goes over the current one ("\r"), clearing what was left of it ("\x1b[K").
std::string ProgressText(const TProgress& p) {
    return "\r" + std::to_string(p.done) + "/" + std::to_string(p.total) + " done, " + std::to_string(p.failed) +
           " failed\x1b[K";
}

void StartProgress(std::size_t total) {
    TProgress& p = Progress();
    const std::lock_guard lock(p.mutex);
    p.total = total;
    p.done = p.failed = 0;
    p.showing = ::isatty(STDERR_FILENO) == 1;
    if (!p.showing) return;
    p.drawn = Clock::now();
    WriteToStandardError(ProgressText(p));
}

void CountDone(bool failed) {
    TProgress& p = Progress();
    const std::lock_guard lock(p.mutex);
    ++p.done;
    if (failed) ++p.failed;
    if (!p.showing) return;
    const Clock::time_point now = Clock::now();
    if (failed || p.done == p.total || now - p.drawn >= kRedrawInterval) {
        p.drawn = now;
        WriteToStandardError(ProgressText(p));
    }
}

// The last counts stay on the screen; later output starts on a line of its own.
void EndProgress() {
    TProgress& p = Progress();
    const std::lock_guard lock(p.mutex);
    if (p.showing) WriteToStandardError(ProgressText(p) + "\n");
    p.showing = false;
}

// The signal that asked a running batch to stop, 0 while none did.
std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

// A second signal ends the program at once, as it would without a handler, after removing
// the temporary files of the writes still running.
extern "C" void OnStopSignal(int signal) {
    if (stopSignal == 0) {
        stopSignal = signal;
        return;
    }
    RemoveTemporaryFilesInProgress();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Installed while a batch runs.
class TStopSignals {
public:
    TStopSignals() {
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        for (const int signal : kSignals) sigaddset(&action.sa_mask, signal);
        for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &action, &saved_[i]);
    }
    ~TStopSignals() {
        for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &saved_[i], nullptr);
    }
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction saved_[std::size(kSignals)] {};
};

QString DecodeName(const std::string& name) { return QFile::decodeName(QByteArray::fromStdString(name)); }
std::string EncodeName(const QString& name) { return QFile::encodeName(name).toStdString(); }

}  // namespace

std::vector<std::string> PlanBatchJobs(const std::vector<std::string>& inputs, const std::string& folder,
                                       const std::string& extension, std::vector<TBatchJob>& jobs) {
    std::vector<std::string> problems;
    std::vector<TBatchJob> planned;
    std::map<std::string, std::size_t> inputOfOutput;  // output -> index of the first input naming it
    const QString folderPart = IncludeTrailingPathDelimiter(DecodeName(folder));
    for (const std::string& input : inputs) {
        const QString fileName = ExtractFileName(DecodeName(input));
        if (fileName.isEmpty()) {
            problems.push_back(input + " names no file");
            continue;
        }
        const std::string output = EncodeName(folderPart + NewExt(fileName, QString::fromStdString(extension)));
        const auto [first, added] = inputOfOutput.emplace(output, planned.size());
        if (!added) {
            problems.push_back(planned[first->second].Input + " and " + input + " would both be written to " + output);
            continue;
        }
        planned.push_back({input, output});
    }
    // An output that is one of the inputs (by any name) would replace a picture the user
    // still has only there.
    for (const TBatchJob& job : planned) {
        std::error_code error;
        if (!std::filesystem::exists(job.Output, error)) continue;
        for (const std::string& input : inputs)
            if (IsSameFile(input, job.Output)) {
                problems.push_back(job.Input + " would be written over " + input);
                break;
            }
    }
    if (problems.empty()) jobs = std::move(planned);
    return problems;
}

bool IsSameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    return std::filesystem::equivalent(a, b, error);
}

std::string MakeOutputFolder(const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!error && !std::filesystem::is_directory(folder, error))
        error = std::make_error_code(std::errc::not_a_directory);
    if (!error) return {};
    return "cannot create the output folder " + folder + ": " + error.message();
}

int AvailableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

std::uint64_t DefaultBatchMemory() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageBytes = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageBytes <= 0) return std::uint64_t(1) << 30;
    return std::uint64_t(pages) * std::uint64_t(pageBytes) / 4;
}

TBatchResult RunBatchJobs(const std::vector<TBatchJob>& jobs, int threads,
                          const std::function<int(const TBatchJob&)>& convert, const TBatchMemory& memory) {
    if (jobs.empty()) return {};
    std::atomic<std::size_t> next{0};
    std::atomic<int> status{0};
    std::atomic<std::size_t> finished{0};
    // The memory the running jobs take; a job waits until its need fits beside them.
    std::mutex memoryLock;
    std::condition_variable memoryFreed;
    std::uint64_t inUse = 0;
    int running = 0;
    auto work = [&]() noexcept {
        for (std::size_t i = next++; i < jobs.size() && stopSignal == 0; i = next++) {
            std::uint64_t need = 0;
            if (memory.Budget > 0 && memory.Need) {
                try {
                    need = memory.Need(jobs[i]);
                } catch (...) {
                    need = memory.Budget;  // unknown: alone
                }
                std::unique_lock<std::mutex> lock(memoryLock);
                memoryFreed.wait(lock, [&] { return running == 0 || (inUse + need <= memory.Budget); });
                inUse += need;
                ++running;
            }
            const int code = convert(jobs[i]);
            if (memory.Budget > 0 && memory.Need) {
                {
                    const std::lock_guard<std::mutex> lock(memoryLock);
                    inUse -= need;
                    --running;
                }
                memoryFreed.notify_all();
            }
            // 3 (not written) outranks 1 (not loaded), which outranks 0: the larger wins.
            int seen = status.load();
            while (code > seen && !status.compare_exchange_weak(seen, code)) {
            }
            ++finished;
            CountDone(code != 0);
        }
    };

    StartProgress(jobs.size());
    {
        const TStopSignals stopSignals;
        const std::size_t wanted = std::clamp<std::size_t>(std::size_t(std::max(threads, 1)), 1, jobs.size());
        std::vector<std::jthread> helpers;
        helpers.reserve(wanted - 1);
        try {
            while (helpers.size() + 1 < wanted) helpers.emplace_back(work);
        } catch (const std::system_error&) {
            // Fewer threads than asked for still convert everything.
        }
        work();
    }
    EndProgress();
    return {status, stopSignal, jobs.size() - finished};
}

void EndBySignal(int signal) {
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    std::_Exit(128 + signal);
}

void ReportLine(const std::string& line) {
    TProgress& p = Progress();
    const std::lock_guard lock(p.mutex);
    if (p.showing) WriteToStandardError("\r\x1b[K" + line + "\n" + ProgressText(p));
    else WriteToStandardError(line + "\n");
}

}  // namespace pictavo
