// SVG through librsvg and cairo. The file is read whole (bounded), inflated here when it
// is gzip-compressed (bounded by its size), and handed to librsvg as bytes without a base
// file: librsvg resolves no relative or absolute reference then, only data: URLs.
// librsvg's own limits on the document (elements, references, nesting) stay on.
//
// Neither parsing nor rendering can be interrupted, and a drawing of a few bytes (a filter
// of a million octaves, references nested ten deep, a million elements) keeps librsvg busy
// for seconds or minutes. So librsvg runs only in child processes, each of which parses
// the drawing's text, renders it once and is killed when it takes too long; this process
// keeps the text, never a librsvg handle.

#include "pictures/svg_drawing.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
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
#include <mutex>
#include <vector>

#include "pictures/decoder_support.h"
#include "pictures/gzip_stream.h"
#include "pictures/picture_decoders.h"
#include "pictures/svg_embedded_pictures.h"
#include "pictures/svg_libraries.h"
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

// librsvg's message on one line: its XML errors end with a line break.
std::string ErrorText(const GErrorPtr& error) {
    if (!error || error->message == nullptr) return Tr("unknown error");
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

// One child process at a time: forking while another thread is inside the libraries
// the child uses could leave their locks taken in the child for good.
std::mutex& ChildProcessMutex() {
    static std::mutex mutex;
    return mutex;
}

// How long one child may take to parse and render the drawing.
constexpr auto kRenderTimeLimit = std::chrono::milliseconds(800);

enum : char { kRendered = 0, kRenderFailed = 1 };

// Writes all of data; false when the pipe breaks.
bool WriteAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        size -= std::size_t(written);
    }
    return true;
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

// Throws pictavo::Exception with the reason when the text is no drawing librsvg can
// use, or has no size.
ParsedDrawing Parse(const std::vector<std::uint8_t>& text) {
    ParsedDrawing drawing;
    if (!svg_embedded::CountEmbeddedPixels(text, drawing.embeddedPixels))
        throw Exception(Tr("the drawing embeds pictures that cannot be read"));
    GObjectPtr<GInputStream> stream(NewGMemoryInputStream(text.data(), gssize(text.size()), nullptr));
    GError* rawError = nullptr;
    drawing.handle.reset(
        rsvg_handle_new_from_stream_sync(stream.get(), nullptr, RSVG_HANDLE_FLAGS_NONE, nullptr, &rawError));
    GErrorPtr error(rawError);
    if (!drawing.handle) throw Exception(ErrorText(error));
    rsvg_handle_set_dpi(drawing.handle.get(), kDpi);
    if (!OwnSize(drawing.handle.get(), drawing.width, drawing.height))
        throw Exception(Tr("the drawing has neither a width and height nor a viewBox"));
    return drawing;
}

// The drawing stretched to width x height: its own box fills the whole surface.
TRgbaImage RenderParsed(const ParsedDrawing& drawing, int width, int height) {
    std::unique_ptr<cairo_surface_t, SurfaceDestroy> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) throw Exception(Tr("out of memory"));
    {
        std::unique_ptr<cairo_t, ContextDestroy> context(cairo_create(surface.get()));
        cairo_scale(context.get(), width / drawing.width, height / drawing.height);
        const RsvgRectangle viewport{0, 0, drawing.width, drawing.height};
        GError* rawError = nullptr;
        const gboolean drawn = rsvg_handle_render_document(drawing.handle.get(), context.get(), &viewport, &rawError);
        GErrorPtr error(rawError);
        if (!drawn) throw Exception(FormatText(Tr("the drawing cannot be rendered - %s"), {ErrorText(error)}));
    }
    cairo_surface_flush(surface.get());
    return StraightPixels(surface.get(), width, height);
}

// What a child hands back: the rendering, and the drawing's own size.
struct Rendering {
    TRgbaImage image;
    double ownWidth = 0, ownHeight = 0;
};

struct RenderingHeader {
    std::int32_t width, height;
    double ownWidth, ownHeight;
};

enum class ChildOutcome { Done, Stuck };

// One child: job's rendering in rendering, or Stuck when the child spent its time waiting
// rather than working (a lock the fork left taken).
template <typename Job, typename Describe>
ChildOutcome RunChildOnce(Job& job, Describe& describe, Rendering& rendering) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw Exception(describe(SystemErrorText(errno)));
    FileDescriptor readEnd(fds[0]);
    FileDescriptor writeEnd(fds[1]);
    const pid_t child = ::fork();
    if (child < 0) throw Exception(describe(SystemErrorText(errno)));
    if (child == 0) {
        // The child only works, reports and leaves: no destructors, no exit handlers.
        char status = kRendered;
        std::string message;
        Rendering rendering;
        try {
            rendering = job();
        } catch (const std::exception& e) {
            status = kRenderFailed;
            message = e.what();
        }
        const RenderingHeader header{rendering.image.Width, rendering.image.Height, rendering.ownWidth,
                                     rendering.ownHeight};
        const bool sent =
            WriteAll(writeEnd.Get(), &status, 1) &&
            (status == kRendered
                 ? WriteAll(writeEnd.Get(), &header, sizeof header) &&
                       WriteAll(writeEnd.Get(), rendering.image.Pixels.data(), rendering.image.Pixels.size())
                 : WriteAll(writeEnd.Get(), message.data(), message.size()));
        ::_exit(sent ? 0 : 1);
    }
    ::close(writeEnd.Release());  // the child holds the only writing end now, so its exit ends the pipe
    struct Reaper {
        pid_t child;
        rusage usage{};
        bool reaped = false;
        void Reap() {
            if (reaped) return;
            ::kill(child, SIGKILL);
            while (::wait4(child, nullptr, 0, &usage) < 0 && errno == EINTR) {
            }
            reaped = true;
        }
        ~Reaper() { Reap(); }
    } reaper{child};

    const auto deadline = std::chrono::steady_clock::now() + kRenderTimeLimit;
    // False for a child that was stuck; throws for one that was too slow or is gone.
    auto check = [&](ReadResult result) {
        if (result == ReadResult::TimedOut) {
            reaper.Reap();
            const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
            const double busy = seconds(reaper.usage.ru_utime) + seconds(reaper.usage.ru_stime);
            const double limit = std::chrono::duration<double>(kRenderTimeLimit).count();
            if (busy < limit / 4) return false;
            throw Exception(describe(FormatText(Tr("the drawing takes longer than %s ms to render"),
                                                {std::to_string(kRenderTimeLimit.count())})));
        }
        if (result == ReadResult::Ended) throw Exception(describe(Tr("the renderer stopped unexpectedly")));
        return true;
    };
    char status = 0;
    if (!check(ReadAll(readEnd.Get(), &status, 1, deadline))) return ChildOutcome::Stuck;
    if (status != kRendered) {
        // The message, up to the end of the pipe (bounded in length and time).
        std::string message;
        char c = 0;
        while (message.size() < 4096 && ReadAll(readEnd.Get(), &c, 1, deadline) == ReadResult::Complete)
            message.push_back(c);
        throw Exception(message);
    }
    RenderingHeader header{};
    if (!check(ReadAll(readEnd.Get(), &header, sizeof header, deadline))) return ChildOutcome::Stuck;
    if (header.width <= 0 || header.height <= 0 ||
        std::uint64_t(header.width) * std::uint64_t(header.height) > kMaxPicturePixels)
        throw Exception(describe(Tr("the renderer stopped unexpectedly")));
    rendering.ownWidth = header.ownWidth;
    rendering.ownHeight = header.ownHeight;
    rendering.image.Width = header.width;
    rendering.image.Height = header.height;
    rendering.image.Pixels.resize(std::size_t(header.width) * std::size_t(header.height) * 4);
    if (!check(ReadAll(readEnd.Get(), rendering.image.Pixels.data(), rendering.image.Pixels.size(), deadline)))
        return ChildOutcome::Stuck;
    return ChildOutcome::Done;
}

// Runs job (it parses and renders, and throws pictavo::Exception with the whole message)
// in a child process and takes its rendering, or its message, through a pipe. The
// failures of the child itself (too slow, gone) are thrown as describe(reason). A child
// that sat idle until the time limit is tried once more.
template <typename Job, typename Describe>
Rendering RunInChildProcess(Job job, Describe describe) {
    const std::lock_guard lock(ChildProcessMutex());
    // GLib and gdk-pixbuf bind their message catalogs, register their types and load their
    // picture modules on first use, under locks that another thread of this process may
    // hold when a child is forked; the child would wait for them for good. So this process
    // does all of that once, before the first child.
    PrepareSvgLibrariesForChildren();
    Rendering rendering;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (RunChildOnce(job, describe, rendering) == ChildOutcome::Done) return rendering;
    }
    throw Exception(describe(FormatText(Tr("the drawing takes longer than %s ms to render"),
                                        {std::to_string(kRenderTimeLimit.count())})));
}

using SvgText = std::shared_ptr<const std::vector<std::uint8_t>>;

class TSvgDrawing final : public TScalableDrawing {
public:
    TSvgDrawing(SvgText text, int pixelWidth, int pixelHeight)
        : text_(std::move(text)), pixelWidth_(pixelWidth), pixelHeight_(pixelHeight) {}

    int Width() const override { return pixelWidth_; }
    int Height() const override { return pixelHeight_; }

    TRgbaImage Render(int width, int height) const override {
        if (width <= 0 || height <= 0 ||
            std::uint64_t(width) * std::uint64_t(height) > kMaxPicturePixels) {
            throw Exception(FormatText(Tr("the picture is too large (%s x %s pixels)"),
                                       {std::to_string(width), std::to_string(height)}));
        }
        Rendering rendering = RunInChildProcess(
            [&] {
                const ParsedDrawing drawing = Parse(*text_);
                return Rendering{RenderParsed(drawing, width, height), drawing.width, drawing.height};
            },
            [](const std::string& reason) { return reason; });
        if (rendering.image.Width != width || rendering.image.Height != height)
            throw Exception(Tr("the renderer stopped unexpectedly"));
        return std::move(rendering.image);
    }

    std::span<const std::uint8_t> Text() const override { return *text_; }

private:
    SvgText text_;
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

    // In the child: parse, weigh the picture against the file, render it at its own size.
    Rendering own = RunInChildProcess(
        [&] {
            ParsedDrawing parsed;
            try {
                parsed = Parse(*text);
            } catch (const Exception& e) {
                Fail(failText, fileName, e.what());
            }
            // Clamped so that the product cannot overflow; anything this large is refused anyway.
            constexpr double kClamp = double(std::uint64_t(1) << 31);
            const auto columns = std::uint64_t(std::min(std::ceil(parsed.width), kClamp));
            const auto rows = std::uint64_t(std::min(std::ceil(parsed.height), kClamp));
            CheckPictureSize(columns, rows, failText, fileName);
            // The embedded pictures' count is capped so that the sum cannot overflow.
            const std::uint64_t embeddedBytes =
                std::min(parsed.embeddedPixels, kMaxPicturePixels * 16) * kEmbeddedBytesPerPixel;
            CheckDecodingBudget(columns * rows * kRenderBytesPerPixel + embeddedBytes, fileBytes, failText, fileName);
            try {
                return Rendering{RenderParsed(parsed, int(columns), int(rows)), parsed.width, parsed.height};
            } catch (const Exception& e) {
                Fail(failText, fileName, e.what());
            }
        },
        [&](const std::string& reason) { return FormatText(failText, {fileName, reason}); });

    TBitmap bitmap = BitmapFromStraightRgba(own.image);
    if (drawing != nullptr) *drawing = std::make_shared<const TSvgDrawing>(text, own.image.Width, own.image.Height);
    if (straight != nullptr) *straight = std::move(own.image);
    return bitmap;
}

}  // namespace pictavo
