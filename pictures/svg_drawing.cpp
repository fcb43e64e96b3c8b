// SVG through librsvg and cairo. The file is read whole (bounded), inflated here when it
// is gzip-compressed (bounded by its size), and handed to librsvg as bytes without a base
// file: librsvg resolves no relative or absolute reference then, only data: URLs.
// librsvg's own limits on the document (elements, references, nesting) stay on.
//
// Neither parsing nor rendering can be interrupted, and a drawing of a few bytes (a filter
// of a million octaves, references nested ten deep, a million elements) keeps librsvg busy
// for seconds or minutes. So librsvg runs only in child processes: one per drawing, which
// parses its text once, renders every size asked of it and is killed when one answer takes
// too long (a later request starts another); this process keeps the text, never a librsvg
// handle. The renderers are forked by the render server (render_server.cpp), never by this
// process, whose other threads may hold locks at any moment; each receives the text over
// its socket.

#include "pictures/svg_drawing.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cairo.h>
#include <gio/gio.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "pictures/decoder_support.h"
#include "pictures/gzip_stream.h"
#include "pictures/picture_decoders.h"
#include "pictures/render_server_client.h"
#include "pictures/svg_embedded_pictures.h"
#include "pictures/svg_libraries.h"
#include "pictures/supersampling.h"
#include "platform/exception.h"
#include "platform/file_descriptor.h"
#include "platform/system_error.h"
#include "platform/translation.h"
#include "raster/alpha_bitmap.h"

namespace pictavo {

namespace {

using namespace decoder_support;

constexpr std::uint64_t kMaxSvgFileBytes = std::uint64_t(64) << 20;
// What an SVGZ may inflate to: a fixed allowance and a multiple of its size, far above
// what compressed drawings reach and far below deflate's largest expansion.
constexpr std::uint64_t kSvgzFixedAllowance = std::uint64_t(1) << 20;
constexpr std::uint64_t kSvgzPerFileByte = 32;
// Peak bytes per pixel of loading and converting the drawing at its own size: cairo's
// surface, the straight copy, the bitmap, and what the icon conversion makes of it (about
// 12, measured with pictavo-convert); and of an embedded picture: gdk-pixbuf's and
// cairo's copy.
constexpr std::uint64_t kRenderBytesPerPixel = 4 + 4 + 4 + 12;
constexpr std::uint64_t kEmbeddedBytesPerPixel = 4 + 4;
constexpr double kDpi = 96;

struct GObjectUnref {
    void operator()(gpointer object) const { UnrefGObject(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
    void operator()(GError* error) const { FreeGError(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct SurfaceDestroy {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDestroy {
    void operator()(cairo_t* context) const { cairo_destroy(context); }
};

// librsvg's message on one line: its XML errors end with a line break. Empty when it has none.
std::string ErrorText(const GErrorPtr& error) {
    if (!error || error->message == nullptr) return {};
    std::string text = error->message;
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

bool IsGzip(const std::vector<std::uint8_t>& bytes) {
    return bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B;
}

// The text of a gzip file (all of its members), or false when it is damaged or would
// inflate beyond limit.
bool Inflate(const std::vector<std::uint8_t>& compressed, std::uint64_t limit,
             std::vector<std::uint8_t>& text) {
    TGzipStream gzip;
    if (!gzip.Open()) return false;
    z_stream& stream = gzip.Stream();
    stream.next_in = const_cast<Bytef*>(compressed.data());
    stream.avail_in = uInt(compressed.size());
    std::uint8_t chunk[64 * 1024];
    for (;;) {
        stream.next_out = chunk;
        stream.avail_out = sizeof chunk;
        const int status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) return false;
        const std::size_t produced = sizeof chunk - stream.avail_out;
        if (text.size() + produced > limit) return false;
        text.insert(text.end(), chunk, chunk + produced);
        if (status == Z_STREAM_END) {
            if (stream.avail_in == 0) return true;
            if (inflateReset(&stream) != Z_OK) return false;  // the next member
        } else if (produced == 0 && stream.avail_in == 0) {
            return false;  // the data end inside a member
        }
    }
}

constexpr auto kRenderTimeLimit = kSvgRenderTimeLimit;

enum : char { kRendered = 0, kRenderFailed = 1, kReady = 2 };

// What went wrong in a renderer, sent as one byte before the details: the renderer has no
// message catalog (it comes from a process forked before they were bound), so this process
// words the reason.
enum class FailureKind : char { Plain, EmbeddedUnreadable, NoSize, CannotRender, OutOfMemory };

// A failure inside a renderer. The details are librsvg's message or the system's, or empty.
struct TRendererFailure {
    FailureKind kind;
    std::string details;
};

std::string FailureText(FailureKind kind, const std::string& details) {
    const std::string known = details.empty() ? Tr("unknown error") : details;
    switch (kind) {
    case FailureKind::EmbeddedUnreadable: return Tr("the drawing embeds pictures that cannot be read");
    case FailureKind::NoSize: return Tr("the drawing has neither a width and height nor a viewBox");
    case FailureKind::CannotRender: return FormatText(Tr("the drawing cannot be rendered - %s"), {known});
    case FailureKind::OutOfMemory: return Tr("out of memory");
    case FailureKind::Plain: break;
    }
    return known;
}

// Reads size bytes unless the deadline passes first or the pipe ends early.
enum class ReadResult { Complete, Ended, TimedOut };
ReadResult ReadAll(int fd, void* data, std::size_t size, std::chrono::steady_clock::time_point deadline) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return ReadResult::TimedOut;
        pollfd wait{fd, POLLIN, 0};
        const int ready = ::poll(&wait, 1, int(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return ReadResult::Ended;
        if (ready == 0) return ReadResult::TimedOut;
        const ssize_t got = ::read(fd, bytes, size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return ReadResult::Ended;
        bytes += got;
        size -= std::size_t(got);
    }
    return ReadResult::Complete;
}

// cairo's premultiplied native-endian ARGB words to straight RGBA bytes.
TRgbaImage StraightPixels(cairo_surface_t* surface, int width, int height) {
    TRgbaImage image;
    image.Width = width;
    image.Height = height;
    image.Pixels.resize(std::size_t(width) * std::size_t(height) * 4);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const std::size_t stride = std::size_t(cairo_image_surface_get_stride(surface));
    std::uint8_t* out = image.Pixels.data();
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride);
        for (int x = 0; x < width; ++x, out += 4) {
            const std::uint32_t argb = row[x];
            const unsigned alpha = argb >> 24;
            if (alpha == 0) {
                out[0] = out[1] = out[2] = out[3] = 0;
                continue;
            }
            const unsigned channels[3] = {(argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF};
            for (int c = 0; c < 3; ++c) {
                const unsigned straight = (channels[c] * 255 + alpha / 2) / alpha;
                out[c] = std::uint8_t(straight > 255 ? 255 : straight);
            }
            out[3] = std::uint8_t(alpha);
        }
    }
    return image;
}

// An absolute length in pixels at kDpi; 0 for percentages and lengths relative to a font.
double AbsolutePixels(gboolean given, const RsvgLength& length) {
    if (!given) return 0;
    switch (length.unit) {
    case RSVG_UNIT_PX: return length.length;
    case RSVG_UNIT_IN: return length.length * kDpi;
    case RSVG_UNIT_CM: return length.length * kDpi / 2.54;
    case RSVG_UNIT_MM: return length.length * kDpi / 25.4;
    case RSVG_UNIT_PT: return length.length * kDpi / 72;
    case RSVG_UNIT_PC: return length.length * kDpi / 6;
    default: return 0;
    }
}

// The drawing's own size in pixels: its width and height when both are absolute, else
// its viewBox, scaled to the one of width and height that is absolute. False when it has
// neither.
bool OwnSize(RsvgHandle* handle, double& width, double& height) {
    auto usable = [](double w, double h) { return std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0; };
    if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height) && usable(width, height))
        return true;
    gboolean hasWidth = FALSE, hasHeight = FALSE, hasViewBox = FALSE;
    RsvgLength lengthWidth{}, lengthHeight{};
    RsvgRectangle viewBox{};
    rsvg_handle_get_intrinsic_dimensions(handle, &hasWidth, &lengthWidth, &hasHeight, &lengthHeight,
                                         &hasViewBox, &viewBox);
    if (!hasViewBox || !usable(viewBox.width, viewBox.height)) return false;
    const double givenWidth = AbsolutePixels(hasWidth, lengthWidth);
    const double givenHeight = AbsolutePixels(hasHeight, lengthHeight);
    width = viewBox.width;
    height = viewBox.height;
    if (givenWidth > 0 && std::isfinite(givenWidth)) {
        height = givenWidth * viewBox.height / viewBox.width;
        width = givenWidth;
    } else if (givenHeight > 0 && std::isfinite(givenHeight)) {
        width = givenHeight * viewBox.width / viewBox.height;
        height = givenHeight;
    }
    return usable(width, height);
}

// The drawing as librsvg holds it, in a child process.
struct ParsedDrawing {
    GObjectPtr<RsvgHandle> handle;
    double width = 0, height = 0;  // its own size in pixels
    std::uint64_t embeddedPixels = 0;
};

// Throws TRendererFailure when the text is no drawing librsvg can use, or has no size.
ParsedDrawing Parse(const std::vector<std::uint8_t>& text) {
    ParsedDrawing drawing;
    if (!svg_embedded::CountEmbeddedPixels(text, drawing.embeddedPixels))
        throw TRendererFailure{FailureKind::EmbeddedUnreadable, {}};
    GObjectPtr<GInputStream> stream(NewGMemoryInputStream(text.data(), gssize(text.size()), nullptr));
    GError* rawError = nullptr;
    drawing.handle.reset(
        rsvg_handle_new_from_stream_sync(stream.get(), nullptr, RSVG_HANDLE_FLAGS_NONE, nullptr, &rawError));
    GErrorPtr error(rawError);
    if (!drawing.handle) throw TRendererFailure{FailureKind::Plain, ErrorText(error)};
    rsvg_handle_set_dpi(drawing.handle.get(), kDpi);
    if (!OwnSize(drawing.handle.get(), drawing.width, drawing.height)) throw TRendererFailure{FailureKind::NoSize, {}};
    return drawing;
}

// The drawing stretched to width x height: its own box fills the whole surface.
TRgbaImage RenderParsed(const ParsedDrawing& drawing, int width, int height) {
    std::unique_ptr<cairo_surface_t, SurfaceDestroy> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) throw TRendererFailure{FailureKind::OutOfMemory, {}};
    {
        std::unique_ptr<cairo_t, ContextDestroy> context(cairo_create(surface.get()));
        cairo_scale(context.get(), width / drawing.width, height / drawing.height);
        const RsvgRectangle viewport{0, 0, drawing.width, drawing.height};
        GError* rawError = nullptr;
        const gboolean drawn = rsvg_handle_render_document(drawing.handle.get(), context.get(), &viewport, &rawError);
        GErrorPtr error(rawError);
        if (!drawn) throw TRendererFailure{FailureKind::CannotRender, ErrorText(error)};
    }
    cairo_surface_flush(surface.get());
    return StraightPixels(surface.get(), width, height);
}

enum class ChildOutcome { Done, Stuck };

// The most bytes of text a renderer accepts: an SVGZ of the largest size inflated as far
// as it may.
constexpr std::uint64_t kMaxSvgTextBytes = kSvgzFixedAllowance + kSvgzPerFileByte * kMaxSvgFileBytes;

// The most bytes of the caller's locale and environment a renderer accepts.
constexpr std::uint32_t kMaxSettingsBytes = 1 << 20;

// The caller's locale and environment (the language the window chose among them), which a
// renderer forked from the server does not inherit: its locale, then its variables, each
// ending in a zero byte. Variables beyond kMaxSettingsBytes are left out.
std::string CallerSettings() {
    const char* locale = std::setlocale(LC_ALL, nullptr);
    std::string settings = locale != nullptr ? locale : "";
    settings.push_back('\0');
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::size_t length = std::strlen(*variable);
        if (settings.size() + length + 1 > kMaxSettingsBytes) break;
        settings.append(*variable, length);
        settings.push_back('\0');
    }
    return settings;
}

// Takes on the caller's settings in a renderer. Its environment is replaced for good: the
// renderer leaves without freeing anything.
void ApplyCallerSettings(std::vector<char>& settings) {
    if (settings.empty() || settings.back() != '\0') return;
    const char* locale = settings.data();
    const char* end = settings.data() + settings.size();
    ::clearenv();
    for (char* variable = settings.data() + std::strlen(locale) + 1; variable < end;
         variable += std::strlen(variable) + 1) {
        if (std::strchr(variable, '=') != nullptr) ::putenv(variable);
    }
    if (*locale != '\0') std::setlocale(LC_ALL, locale);
}

// The most renderings one request asks for.
constexpr std::int32_t kMaxRenderingsPerRequest = 64;

struct ReadyHeader {
    double ownWidth, ownHeight;
    std::uint64_t embeddedPixels;
};
struct RenderingHeader {
    std::int32_t width, height;
};

// Reads size bytes, waiting as long as it takes; false when the socket ends first.
bool ReadBlocking(int fd, void* data, std::size_t size) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t got = ::read(fd, bytes, size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes += got;
        size -= std::size_t(got);
    }
    return true;
}

// A failure as the renderer sends it after kRenderFailed: its kind, then its details.
std::string FailureBytes(const TRendererFailure& failure) {
    return char(failure.kind) + failure.details;
}
std::string FailureBytes(const std::exception& e) { return FailureBytes({FailureKind::Plain, e.what()}); }

// Renders size in a process of its own, forked from the renderer, and writes the outcome
// into out: kRendered, the header and the pixels, or kRenderFailed and the failure.
[[noreturn]] void RenderInGrandchild(const ParsedDrawing& drawing, const RenderingHeader& size, int out) {
    char status = kRendered;
    std::string message;
    TRgbaImage image;
    try {
        image = RenderParsed(drawing, size.width, size.height);
    } catch (const TRendererFailure& failure) {
        status = kRenderFailed;
        message = FailureBytes(failure);
    } catch (const std::exception& e) {
        status = kRenderFailed;
        message = FailureBytes(e);
    }
    const bool sent = WriteAll(out, &status, 1) &&
                      (status == kRendered ? WriteAll(out, &size, sizeof size) &&
                                                 WriteAll(out, image.Pixels.data(), image.Pixels.size())
                                           : WriteAll(out, message.data(), message.size()));
    ::_exit(sent ? 0 : 1);
}

// Copies size bytes from one descriptor to the other; false when either ends first.
bool Relay(int from, int to, std::size_t size) {
    char buffer[64 * 1024];
    while (size > 0) {
        const std::size_t part = std::min(size, sizeof buffer);
        if (!ReadBlocking(from, buffer, part) || !WriteAll(to, buffer, part)) return false;
        size -= part;
    }
    return true;
}

// How many renderings of one request are made at once: at most one per processor, so that
// on a small machine each still answers within the time limit.
std::size_t ParallelRenderings() {
    constexpr std::size_t kMost = 8;
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMost);
}

}  // namespace

// The renderer: receives the text, parses it once, reports the drawing's size, then renders
// every size it is asked for until its socket ends. It never renders itself but forks a process for each
// rendering, which inherits the parsed drawing: the renderer stays single-threaded (librsvg
// starts threads of its own when it renders), so that forking it is safe, and the
// renderings of one request are made side by side. It only works, reports and leaves: no
// destructors, no exit handlers.
[[noreturn]] void ServeSvgRenderer(int socket) {
    // Its own process group, which the caller kills whole, with every rendering under way.
    ::setpgid(0, 0);
    auto fail = [&](const std::string& message) {
        const char status = kRenderFailed;
        (void)(WriteAll(socket, &status, 1) && WriteAll(socket, message.data(), message.size()));
        ::_exit(1);
    };
    std::uint32_t settingsLength = 0;
    if (!ReadBlocking(socket, &settingsLength, sizeof settingsLength) || settingsLength > kMaxSettingsBytes) ::_exit(1);
    std::vector<char> settings(settingsLength);
    if (!ReadBlocking(socket, settings.data(), settings.size())) ::_exit(1);
    ApplyCallerSettings(settings);
    std::uint64_t length = 0;
    if (!ReadBlocking(socket, &length, sizeof length) || length > kMaxSvgTextBytes) ::_exit(1);
    ParsedDrawing drawing;
    try {
        std::vector<std::uint8_t> text(length);
        if (!ReadBlocking(socket, text.data(), text.size())) ::_exit(1);
        drawing = Parse(text);
    } catch (const TRendererFailure& failure) {
        fail(FailureBytes(failure));
    } catch (const std::exception& e) {
        fail(FailureBytes(e));
    }
    const char ready = kReady;
    const ReadyHeader own{drawing.width, drawing.height, drawing.embeddedPixels};
    if (!WriteAll(socket, &ready, 1) || !WriteAll(socket, &own, sizeof own)) ::_exit(1);
    const pid_t renderer = ::getpid();
    for (;;) {
        std::int32_t count = 0;
        if (!ReadBlocking(socket, &count, sizeof count)) ::_exit(0);  // the drawing is gone
        if (count <= 0 || count > kMaxRenderingsPerRequest) ::_exit(1);
        std::vector<RenderingHeader> sizes(std::size_t(count), RenderingHeader{});
        if (!ReadBlocking(socket, sizes.data(), sizes.size() * sizeof(RenderingHeader))) ::_exit(1);
        // Each rendering's process and the reading end of its pipe, started up to
        // ParallelRenderings() ahead of the one whose outcome is passed on.
        std::vector<pid_t> processes;
        std::vector<int> outcomes;
        auto launch = [&](const RenderingHeader& size) {
            int fds[2];
            if (::pipe2(fds, O_CLOEXEC) != 0) fail(FailureBytes({FailureKind::Plain, SystemErrorText(errno)}));
            const pid_t process = ::fork();
            if (process < 0) fail(FailureBytes({FailureKind::Plain, SystemErrorText(errno)}));
            if (process == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (::getppid() != renderer) ::_exit(1);
                ::close(socket);
                ::close(fds[0]);
                RenderInGrandchild(drawing, size, fds[1]);
            }
            ::close(fds[1]);
            processes.push_back(process);
            outcomes.push_back(fds[0]);
        };
        const std::size_t parallel = ParallelRenderings();
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            while (processes.size() < sizes.size() && processes.size() < i + parallel)
                launch(sizes[processes.size()]);
            const int from = outcomes[i];
            char status = 0;
            if (!ReadBlocking(from, &status, 1)) ::_exit(1);  // reported as the renderer stopping
            if (status != kRendered) {
                // The message, up to the end of the pipe, and the end of this renderer.
                std::string message;
                char c = 0;
                while (message.size() < 4096 && ReadBlocking(from, &c, 1)) message.push_back(c);
                fail(message);
            }
            const std::size_t pixels = std::size_t(sizes[i].width) * std::size_t(sizes[i].height) * 4;
            if (!WriteAll(socket, &status, 1) || !Relay(from, socket, sizeof(RenderingHeader) + pixels)) ::_exit(1);
            ::close(from);
            while (::waitpid(processes[i], nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }
}

namespace {

std::string TooSlowText() {
    return FormatText(Tr("the drawing takes longer than %s ms to render"), {std::to_string(kRenderTimeLimit.count())});
}

// A rendering that took longer than kRenderTimeLimit.
class TRenderTimeout : public Exception {
public:
    TRenderTimeout() : Exception(TooSlowText()) {}
};

// The processor time a process of ours has used so far, in seconds; 0 when it cannot be read.
double ProcessorSeconds(pid_t process) {
    const FileDescriptor stat(::open(("/proc/" + std::to_string(process) + "/stat").c_str(), O_RDONLY | O_CLOEXEC));
    if (!stat.Valid()) return 0;
    char text[1024];
    const ssize_t got = ::read(stat.Get(), text, sizeof text - 1);
    if (got <= 0) return 0;
    text[got] = 0;
    // After the name, in parentheses that it may contain itself: the state, then eleven
    // fields to the user and system times in clock ticks.
    const char* fields = std::strrchr(text, ')');
    if (fields == nullptr) return 0;
    unsigned long user = 0, system = 0;
    if (std::sscanf(fields + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system) != 2) return 0;
    const long ticks = ::sysconf(_SC_CLK_TCK);
    return ticks > 0 ? double(user + system) / double(ticks) : 0;
}

// A renderer process that holds the parsed drawing and renders it on request; killed when it
// takes too long for one answer, and when this object goes.
class TRendererProcess {
public:
    TRendererProcess() = default;
    TRendererProcess(const TRendererProcess&) = delete;
    TRendererProcess& operator=(const TRendererProcess&) = delete;
    ~TRendererProcess() { Stop(); }

    // Has the server fork a renderer, sends it the text and waits for its answer: Stuck when
    // the renderer spent its time waiting rather than working (a lock its fork left taken).
    // Throws describe(reason) for what went wrong.
    template <typename Describe>
    ChildOutcome Start(const std::vector<std::uint8_t>& text, Describe& describe) {
        try {
            TLaunchedRenderer launched = LaunchRenderer();
            child_ = launched.Process;
            handle_ = launched.ProcessHandle.Release();
            socket_ = launched.Socket.Release();
        } catch (const Exception& e) {
            throw Exception(describe(e.what()));
        }

        const auto deadline = std::chrono::steady_clock::now() + kRenderTimeLimit;
        const std::string settings = CallerSettings();
        const auto settingsLength = std::uint32_t(settings.size());
        const std::uint64_t length = text.size();
        // A renderer that fails before it has read everything ends the socket: its answer
        // still comes first.
        ReadResult result = SendUntil(&settingsLength, sizeof settingsLength, deadline);
        if (result == ReadResult::Complete) result = SendUntil(settings.data(), settings.size(), deadline);
        if (result == ReadResult::Complete) result = SendUntil(&length, sizeof length, deadline);
        if (result == ReadResult::Complete) result = SendUntil(text.data(), text.size(), deadline);
        char status = 0;
        if (result != ReadResult::TimedOut) result = ReadAll(socket_, &status, 1, deadline);
        if (result == ReadResult::Complete && status == kRenderFailed) throw Exception(describe(FailureMessage(deadline)));
        ReadyHeader own{};
        if (result == ReadResult::Complete) {
            result = status == kReady ? ReadAll(socket_, &own, sizeof own, deadline) : ReadResult::Ended;
        }
        if (result == ReadResult::TimedOut) {
            const double busy = Stop();
            if (busy < std::chrono::duration<double>(kRenderTimeLimit).count() / 4) {
                DiscardLateRenderServer();
                return ChildOutcome::Stuck;
            }
            throw Exception(describe(TooSlowText()));
        }
        if (result == ReadResult::Ended) {
            Stop();
            throw Exception(describe(Tr("the renderer stopped unexpectedly")));
        }
        ownWidth_ = own.ownWidth;
        ownHeight_ = own.ownHeight;
        embeddedPixels_ = own.embeddedPixels;
        return ChildOutcome::Done;
    }

    // False once it has been stopped, or has ended (with the server, say) since its last answer.
    bool Running() const {
        if (child_ <= 0) return false;
        pollfd ended{handle_, POLLIN, 0};
        return ::poll(&ended, 1, 0) == 0;
    }
    double OwnWidth() const { return ownWidth_; }
    double OwnHeight() const { return ownHeight_; }
    // The pixels of the pictures the drawing embeds.
    std::uint64_t EmbeddedPixels() const { return embeddedPixels_; }

    // Renders each of sizes, in order, into take; each has kRenderTimeLimit. Any failure
    // ends the child (the next request starts another).
    void Render(const std::vector<TSize>& sizes, const TRenderingSink& take) {
        try {
            RenderOrThrow(sizes, take);
        } catch (...) {
            Stop();
            throw;
        }
    }

private:
    void RenderOrThrow(const std::vector<TSize>& sizes, const TRenderingSink& take) {
        for (std::size_t first = 0; first < sizes.size(); first += std::size_t(kMaxRenderingsPerRequest)) {
            const std::size_t count = std::min(sizes.size() - first, std::size_t(kMaxRenderingsPerRequest));
            RequestOrThrow(std::vector<TSize>(sizes.begin() + long(first), sizes.begin() + long(first + count)), take);
        }
    }

    // One request of at most kMaxRenderingsPerRequest sizes.
    void RequestOrThrow(const std::vector<TSize>& sizes, const TRenderingSink& take) {
        std::vector<std::int32_t> request{std::int32_t(sizes.size())};
        for (const TSize& size : sizes) {
            request.push_back(size.Width);
            request.push_back(size.Height);
        }
        if (!SendAll(request.data(), request.size() * sizeof(std::int32_t)))
            throw Exception(Tr("the renderer stopped unexpectedly"));
        for (const TSize& size : sizes) {
            const auto deadline = std::chrono::steady_clock::now() + kRenderTimeLimit;
            char status = 0;
            Expect(ReadAll(socket_, &status, 1, deadline));
            if (status == kRenderFailed) throw Exception(FailureMessage(deadline));
            RenderingHeader header{};
            if (status != kRendered) Expect(ReadResult::Ended);
            Expect(ReadAll(socket_, &header, sizeof header, deadline));
            if (header.width != size.Width || header.height != size.Height) Expect(ReadResult::Ended);
            TRgbaImage image;
            image.Width = size.Width;
            image.Height = size.Height;
            image.Pixels.resize(std::size_t(size.Width) * std::size_t(size.Height) * 4);
            Expect(ReadAll(socket_, image.Pixels.data(), image.Pixels.size(), deadline));
            take(std::move(image));
        }
    }

    static void Expect(ReadResult result) {
        if (result == ReadResult::TimedOut) throw TRenderTimeout();
        if (result == ReadResult::Ended) throw Exception(Tr("the renderer stopped unexpectedly"));
    }

    // The renderer's failure, up to the end of the socket (bounded in length and time), in words.
    std::string FailureMessage(std::chrono::steady_clock::time_point deadline) const {
        char kind = char(FailureKind::Plain);
        if (ReadAll(socket_, &kind, 1, deadline) != ReadResult::Complete) return Tr("the renderer stopped unexpectedly");
        std::string details;
        char c = 0;
        while (details.size() < 4096 && ReadAll(socket_, &c, 1, deadline) == ReadResult::Complete)
            details.push_back(c);
        return FailureText(FailureKind(kind), details);
    }

    // Writes all of data unless the deadline passes first; Ended when the renderer is gone
    // (no SIGPIPE).
    ReadResult SendUntil(const void* data, std::size_t size, std::chrono::steady_clock::time_point deadline) const {
        const auto* bytes = static_cast<const char*>(data);
        while (size > 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return ReadResult::TimedOut;
            pollfd wait{socket_, POLLOUT, 0};
            const int ready = ::poll(&wait, 1, int(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return ReadResult::Ended;
            if (ready == 0) return ReadResult::TimedOut;
            const ssize_t sent = ::send(socket_, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (sent <= 0) return ReadResult::Ended;
            bytes += sent;
            size -= std::size_t(sent);
        }
        return ReadResult::Complete;
    }

    // Writes all of data; false when the child is gone (no SIGPIPE).
    bool SendAll(const void* data, std::size_t size) const {
        const auto* bytes = static_cast<const char*>(data);
        while (size > 0) {
            const ssize_t sent = ::send(socket_, bytes, size, MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR) continue;
            if (sent <= 0) return false;
            bytes += sent;
            size -= std::size_t(sent);
        }
        return true;
    }

    // Ends the renderer; the seconds of processor time it used.
    double Stop() {
        if (child_ <= 0) return 0;
        ::close(socket_);
        socket_ = -1;
        const double busy = ProcessorSeconds(child_);
        ::kill(-child_, SIGKILL);  // its group: the renderer and its renderings under way
        ::syscall(SYS_pidfd_send_signal, handle_, SIGKILL, nullptr, 0);
        // Its end; the server reaps it.
        pollfd wait{handle_, POLLIN, 0};
        while (::poll(&wait, 1, -1) < 0 && errno == EINTR) {
        }
        ::close(handle_);
        handle_ = -1;
        child_ = -1;
        return busy;
    }

    pid_t child_ = -1;
    int handle_ = -1;  // pidfd of child_
    int socket_ = -1;
    std::uint64_t embeddedPixels_ = 0;
    double ownWidth_ = 0, ownHeight_ = 0;
};

// A renderer that has parsed the drawing. A child that sat idle until the time limit is
// tried once more.
template <typename Describe>
std::unique_ptr<TRendererProcess> StartRenderer(const std::vector<std::uint8_t>& text, Describe describe) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto renderer = std::make_unique<TRendererProcess>();
        if (renderer->Start(text, describe) == ChildOutcome::Done) return renderer;
    }
    throw Exception(describe(TooSlowText()));
}

using SvgText = std::shared_ptr<const std::vector<std::uint8_t>>;

class TSvgDrawing final : public TScalableDrawing {
public:
    TSvgDrawing(SvgText text, std::unique_ptr<TRendererProcess> renderer, int pixelWidth, int pixelHeight)
        : text_(std::move(text)), renderer_(std::move(renderer)), pixelWidth_(pixelWidth), pixelHeight_(pixelHeight) {}

    int Width() const override { return pixelWidth_; }
    int Height() const override { return pixelHeight_; }

    std::vector<TRgbaImage> RenderSizes(const std::vector<TSize>& sizes, TLight light) const override {
        for (const TSize& size : sizes) {
            if (size.Width <= 0 || size.Height <= 0 ||
                std::uint64_t(size.Width) * std::uint64_t(size.Height) > kMaxPicturePixels) {
                throw Exception(FormatText(Tr("the picture is too large (%s x %s pixels)"),
                                           {std::to_string(size.Width), std::to_string(size.Height)}));
            }
        }
        if (sizes.empty()) return {};
        const std::lock_guard lock(mutex_);
        try {
            return RenderSupersampled(sizes, light, [&](const std::vector<TSize>& renderings, const TRenderingSink& take) {
                Renderer().Render(renderings, take);
            });
        } catch (const TRenderTimeout&) {
            // Too slow to render larger (heavy filters grow with the pixels): each size
            // rendered once at itself, within the same bound.
            return RenderOnce(sizes);
        }
    }

    // The drawing rendered once at its own size, as the working bitmap shows it.
    TRgbaImage RenderOwnSize() const {
        const std::lock_guard lock(mutex_);
        return std::move(RenderOnce({TSize{pixelWidth_, pixelHeight_}}).front());
    }

    std::span<const std::uint8_t> Text() const override { return *text_; }

private:
    std::vector<TRgbaImage> RenderOnce(const std::vector<TSize>& sizes) const {
        std::vector<TRgbaImage> images;
        Renderer().Render(sizes, [&](TRgbaImage&& image) { images.push_back(std::move(image)); });
        return images;
    }

    // A renderer ended by a failure, or gone, is started afresh, from the text.
    TRendererProcess& Renderer() const {
        if (!renderer_ || !renderer_->Running())
            renderer_ = StartRenderer(*text_, [](const std::string& reason) { return reason; });
        return *renderer_;
    }

    SvgText text_;
    mutable std::mutex mutex_;  // one request at a time
    mutable std::unique_ptr<TRendererProcess> renderer_;
    int pixelWidth_;
    int pixelHeight_;
};

}  // namespace

TBitmap LoadSvgFile(const std::string& fileName, TRgbaImage* straight,
                    std::shared_ptr<const TScalableDrawing>* drawing) {
    const std::string failText = Tr("Reading SVG image \"%s\" failed - %s");
    std::vector<std::uint8_t> bytes = ReadPictureFile(fileName, failText, kMaxSvgFileBytes);
    if (bytes.empty()) return {};
    const std::uint64_t fileBytes = bytes.size();
    if (IsGzip(bytes)) {
        std::vector<std::uint8_t> text;
        const std::uint64_t limit = kSvgzFixedAllowance + kSvgzPerFileByte * fileBytes;
        // librsvg would inflate a second layer of compression itself, without a limit.
        if (!Inflate(bytes, limit, text) || IsGzip(text))
            Fail(failText, fileName, Tr("the compressed drawing is damaged or too large"));
        bytes = std::move(text);
    }
    const auto text = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));

    // Clamped so that the product cannot overflow; anything this large is refused anyway.
    constexpr double kClamp = double(std::uint64_t(1) << 31);
    auto pixelSide = [&](double side) { return std::uint64_t(std::min(std::ceil(side), kClamp)); };
    std::unique_ptr<TRendererProcess> renderer =
        StartRenderer(*text, [&](const std::string& reason) { return FormatText(failText, {fileName, reason}); });
    // The picture weighed against the file.
    const std::uint64_t columns = pixelSide(renderer->OwnWidth()), rows = pixelSide(renderer->OwnHeight());
    CheckPictureSize(columns, rows, failText, fileName);
    // The embedded pictures' count is capped so that the sum cannot overflow.
    const std::uint64_t embeddedBytes =
        std::min(renderer->EmbeddedPixels(), kMaxPicturePixels * 16) * kEmbeddedBytesPerPixel;
    CheckDecodingBudget(columns * rows * kRenderBytesPerPixel + embeddedBytes, fileBytes, failText, fileName);
    if (columns == 0 || rows == 0 || columns * rows > kMaxPicturePixels)
        Fail(failText, fileName, Tr("the renderer stopped unexpectedly"));

    const auto svg = std::make_shared<const TSvgDrawing>(text, std::move(renderer), int(columns), int(rows));
    TRgbaImage own;
    try {
        own = svg->RenderOwnSize();
    } catch (const Exception& e) {
        Fail(failText, fileName, e.what());
    }
    TBitmap bitmap = BitmapFromStraightRgba(own);
    if (drawing != nullptr) *drawing = svg;
    if (straight != nullptr) *straight = std::move(own);
    return bitmap;
}

}  // namespace pictavo
