/*
 * Turns checked command-line text into bundle options, gets the pictures in one of two ways and
 * has the folder written, returning the exit status. RunBundle settles the usage errors it can see
 * first, then holds the stop signals back for the rest of its run. A single input is tried as a
 * stream; otherwise, or when streaming is declined, the inputs are loaded as icon sources. The
 * list of files is made before the folder writer starts, and the writer's result decides between
 * success, an end by signal and a reported failure.
 */
#include "cli/bundle.h"

#include "cli/batch.h"
#include "cli/icon_inputs.h"
#include "core/icon_bundle.h"
#include "core/streamed_conversion.h"
#include "platform/folder_writer.h"
#include "platform/system_error.h"

#include <QFileInfo>
#include <QString>

#include <signal.h>

#include <exception>
#include <utility>

namespace pictavo {

namespace {

constexpr const char* kPrefix = "pictavo-convert: ";

enum { exOk = 0, exLoadFailed = 1, exUsage = 2, exWriteFailed = 3 };

// PartsOf and CheckBundleParts both look names up here, so a part added to this table is known to
// both; the list of names in the check's message is written by hand.
constexpr std::pair<const char*, unsigned> kParts[] = {
    {"windows", bpWindows}, {"macos", bpMacos}, {"linux", bpLinux}, {"web", bpWeb}};

void Fail(const std::string& message) { ReportLine(kPrefix + message); }

// The parts named by a checked --only text; every part for an empty one.
unsigned PartsOf(const std::string& text) {
    if (text.empty()) return kAllBundleParts;
    unsigned parts = 0;
    std::size_t start = 0;
    // The text is cut at commas: "windows,web" gives "windows" (0 to 7), then start is 8, no comma
    // is found and min ends the item at 11. Start becomes 12, past the size, and the loop ends.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, end - start);
        for (const auto& [name, part] : kParts)
            if (item == name) parts |= part;
        start = end + 1;
    }
    return parts;
}

// The stop signals are held back while the bundle is made, so that none ends the program
// with the new folder half-written; the folder writer asks whether one came.
class TStopSignalsHeld {
public:
    // The previous mask is saved because the destructor restores it rather than unblocking the
    // three signals: one that was blocked before stays blocked.
    TStopSignalsHeld() {
        sigemptyset(&stop_);
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stop_, signal);
        pthread_sigmask(SIG_BLOCK, &stop_, &saved_);
    }
    ~TStopSignalsHeld() { Release(); }
    TStopSignalsHeld(const TStopSignalsHeld&) = delete;
    TStopSignalsHeld& operator=(const TStopSignalsHeld&) = delete;

    // The stop signal waiting, 0 for none.
    int Pending() const {
        sigset_t pending;
        // A failed query counts as no signal. When several wait, the first in the order SIGINT,
        // SIGTERM, SIGHUP is reported.
        if (sigpending(&pending) != 0) return 0;
        for (int signal : {SIGINT, SIGTERM, SIGHUP})
            if (sigismember(&pending, signal) == 1) return signal;
        return 0;
    }
    // Lets a waiting signal take its course.
    void Release() {
        // Release may be called early and runs again from the destructor; the flag makes the
        // second call do nothing.
        if (released_) return;
        released_ = true;
        pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    }

private:
    sigset_t stop_{}, saved_{};
    bool released_ = false;
};

// The message must come before the release, which can end the program on the spot. EndBySignal
// covers the case where Release returns.
[[noreturn]] void EndByPendingSignal(TStopSignalsHeld& held, int signal, const std::string& folder) {
    Fail("interrupted: " + folder + " not written");
    held.Release();
    EndBySignal(signal);
}

}  // namespace

std::string CheckBundleParts(const std::string& text) {
    std::size_t start = 0;
    // The comparison is <= so that a trailing comma yields a last, empty item: "web," has size 4,
    // start reaches 4, and the empty item is refused. An empty text is refused the same way,
    // though PartsOf takes it as all parts.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, end - start);
        bool known = false;
        for (const auto& part : kParts) known = known || item == part.first;
        if (!known) return "must be a list of windows, macos, linux and web, not '" + text + "'";
        start = end + 1;
    }
    return {};
}

int RunBundle(const TBundleRequest& request) {
    TBundleOptions options;
    // Without a name there must be at least one input. Only the last extension is dropped:
    // "my.icon.png" gives "my.icon".
    options.Name = request.Name.empty()
                       ? QFileInfo(QString::fromStdString(request.Inputs.front())).completeBaseName().toStdString()
                       : request.Name;
    if (const std::string problem = CheckBundleName(options.Name); !problem.empty()) {
        Fail("cannot write " + request.Folder + ": " + problem + " (give --name NAME)");
        return exUsage;
    }
    if (!request.Replace && FolderHasContent(request.Folder)) {
        Fail("cannot write " + request.Folder + ": it exists and is not an empty folder (give --overwrite to replace it)");
        return exUsage;
    }
    options.Parts = PartsOf(request.Only);
    ParseHexColor(request.Background, options.Background);
    options.InsetPercent = request.InsetPercent;
    options.Icon = request.Icon;

    // From here each return releases the signals through the destructor, so a waiting one acts as
    // the function is left.
    TStopSignalsHeld held;
    TColor color = clNone;
    const TTransparencyChoice choice = TransparencyChoiceOf(request.Transparency, color);
    options.Icon.Transparency = choice;
    // A bundle of one picture is made from its rows as they are decoded where the picture allows it.
    TBundlePictureSet streamed;
    bool isStreamed = false;
    // Listing the sources needs them loaded, so --list style requests skip the stream. A false
    // result is no error: the ordinary loading below takes over.
    if (request.Inputs.size() == 1 && !request.ListSources) {
        const std::string& input = request.Inputs.front();
        try {
            isStreamed = StreamBundlePictures(QFile::decodeName(QByteArray::fromStdString(input)), options, color, streamed);
        } catch (const std::exception& e) {
            // The decoder's own message, as loading the picture gives it.
            const std::string message = e.what();
            Fail(message.find(input) != std::string::npos ? message : input + ": " + message);
            return exLoadFailed;
        }
    }
    std::vector<TIconSource> sources;
    if (!isStreamed) {
        if (const std::string problem = LoadIconSources(request.Inputs, choice, color, sources); !problem.empty()) {
            Fail(problem);
            return exLoadFailed;
        }
        if (request.ListSources) PrintSourceChoices(sources, BundlePictureSides(options));
    }

    std::vector<TFolderFile> files;
    try {
        files = isStreamed ? MakeIconBundle(std::move(streamed), options) : MakeIconBundle(sources, options);
    } catch (const std::exception& e) {
        Fail("cannot write " + request.Folder + ": " + e.what());
        return exWriteFailed;
    }
    // The files are made, so the source pictures need not take memory during the write.
    sources.clear();

    const TFolderResult result =
        WriteFolderReplacing(request.Folder, files, request.Replace, [&held] { return held.Pending() != 0; });
    switch (result.Status) {
    // A signal that came too late to stop the writer is still waiting; it acts when held is
    // destroyed, with the bundle in place.
    case fsWritten: return exOk;
    // Pending can be asked again because a blocked signal stays waiting until released. The call
    // never returns, so the next case is not entered.
    case fsStopped: EndByPendingSignal(held, held.Pending(), request.Folder);
    case fsNotEmpty:
        Fail("cannot write " + request.Folder + ": it is not empty (give --overwrite to replace it)");
        return exUsage;
    case fsFailed: break;
    }
    Fail("cannot write " + request.Folder + ": " + result.Where + ": " + SystemErrorText(result.Error));
    return exWriteFailed;
}

}  // namespace pictavo
