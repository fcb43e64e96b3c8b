#pragma once
// Batches of pictavo-convert: many pictures converted into one folder on several threads,
// with one progress line on a terminal. The conversion of one picture is the caller's.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pictavo {

struct TBatchJob {
    std::string Input;
    std::string Output;
};

// One job per input, writing folder/<input's file name without extension>.<extension>.
// Names are compared exactly: on Linux "A.ico" and "a.ico" are two files. Returns one
// line per problem (an input that names no file, two inputs with the same output name, an
// output that is one of the inputs); jobs is filled only when there is none.
std::vector<std::string> PlanBatchJobs(const std::vector<std::string>& inputs, const std::string& folder,
                                       const std::string& extension, std::vector<TBatchJob>& jobs);

// Whether two names are one existing file: the same name, or links to one.
bool IsSameFile(const std::string& a, const std::string& b);

// Creates folder and the folders above it where they are missing; an error line on failure.
std::string MakeOutputFolder(const std::string& folder);

// The processors this process may run on (at least 1).
int AvailableCores();

struct TBatchResult {
    // The largest of the jobs' statuses: 3 when some output was not written, else 2 when some
    // picture was refused, else 1 when some input was not loaded, else 0.
    int Status = 0;
    // SIGINT, SIGTERM or SIGHUP when one stopped the batch (0: it ran to the end), and how
    // many jobs were not done then.
    int StopSignal = 0;
    std::size_t NotDone = 0;
};

// A batch's memory: the most its jobs may take together, and what one job takes at most.
// A job that needs more than Budget alone runs when no other does. Budget 0: no limit.
struct TBatchMemory {
    std::uint64_t Budget = 0;
    std::function<std::uint64_t(const TBatchJob&)> Need;
};

// The default budget: a quarter of the machine's memory.
std::uint64_t DefaultBatchMemory();

// Runs convert for every job on up to `threads` threads, as many at once as memory allows. convert returns the job's exit
// status (0 written, 1 not loaded, 2 refused, 3 not written), reports its own failures with
// ReportLine and must not throw. On SIGINT, SIGTERM or SIGHUP no new job starts, the
// running ones finish (so that no temporary file is left), and a second such signal ends
// the program at once.
TBatchResult RunBatchJobs(const std::vector<TBatchJob>& jobs, int threads,
                          const std::function<int(const TBatchJob&)>& convert, const TBatchMemory& memory = {});

// Ends the program by signal, as it would have ended without a handler, so that a calling
// shell sees the interruption.
[[noreturn]] void EndBySignal(int signal);

// Writes one line (without its newline) to standard error in one piece; while a batch
// shows its progress line, that line is cleared first and drawn again below.
void ReportLine(const std::string& line);

}  // namespace pictavo
