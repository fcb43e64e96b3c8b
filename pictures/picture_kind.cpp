#include "pictures/picture_kind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "pictures/gzip_stream.h"
#include "platform/byte_order.h"
#include "platform/file_descriptor.h"
#include "platform/system_error.h"
#include "platform/translation.h"

namespace pictavo {

namespace {

using Bytes = std::span<const std::uint8_t>;

bool StartsWith(Bytes bytes, std::string_view signature) {
    return bytes.size() >= signature.size() &&
           std::equal(signature.begin(), signature.end(), bytes.begin(),
                      [](char a, std::uint8_t b) { return std::uint8_t(a) == b; });
}

std::uint16_t Le16(Bytes bytes, std::size_t at) { return std::uint16_t(bytes[at] | bytes[at + 1] << 8); }

std::uint32_t Le32(Bytes bytes, std::size_t at) {
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16 |
           std::uint32_t(bytes[at + 3]) << 24;
}

// "BM" alone starts many a text; the size of the header after the file header is one of
// those the bitmap reader knows.
bool IsBmp(Bytes bytes) {
    if (bytes.size() < 18 || !StartsWith(bytes, "BM")) return false;
    switch (Le32(bytes, 14)) {
        case 12: case 40: case 52: case 56: case 64: case 108: case 124: return true;
        default: return false;
    }
}

// Reserved 0, the type (1 icon, 2 cursor), and at least one image.
bool IsIconFile(Bytes bytes, std::uint16_t type) {
    return bytes.size() >= 6 && Le16(bytes, 0) == 0 && Le16(bytes, 2) == type && Le16(bytes, 4) > 0;
}

// The DOS header's "MZ" and, at the offset it keeps at 0x3C, the PE signature.
bool IsProgram(Bytes bytes) {
    if (bytes.size() < 0x40 || !StartsWith(bytes, "MZ")) return false;
    const std::uint64_t at = Le32(bytes, 0x3C);
    return at + 4 <= bytes.size() && StartsWith(bytes.subspan(std::size_t(at)), std::string_view("PE\0\0", 4));
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The text of the prefix as single bytes: after a UTF-8 byte order mark as it is, after a
// UTF-16 one each unit's low byte (markup is ASCII; other characters become '?').
std::string TextOf(Bytes bytes) {
    if (StartsWith(bytes, "\xEF\xBB\xBF")) bytes = bytes.subspan(3);
    const bool little = StartsWith(bytes, "\xFF\xFE"), big = StartsWith(bytes, "\xFE\xFF");
    if (!little && !big) return std::string(bytes.begin(), bytes.end());
    std::string text;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        const unsigned unit = little ? Le16(bytes, i) : unsigned(bytes[i] << 8 | bytes[i + 1]);
        text.push_back(unit < 0x80 ? char(unit) : '?');
    }
    return text;
}

// Where the DOCTYPE that starts at `at` ends: past its '>', outside quotes and the
// internal subset in brackets (whose comments may hold anything); npos when it does not
// end in the text.
std::size_t EndOfDoctype(std::string_view text, std::size_t at) {
    char quote = 0;
    int depth = 0;
    for (std::size_t i = at; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (depth > 0 && text.substr(i, 4) == "<!--") {
            const std::size_t end = text.find("-->", i + 4);
            if (end == std::string_view::npos) return end;
            i = end + 2;
        } else if (c == '[') {
            ++depth;
        } else if (c == ']') {
            if (depth > 0) --depth;
        } else if (c == '>' && depth == 0) {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

// Whether the text's first element, after the prolog, is <svg.
bool IsSvgText(std::string_view text) {
    std::size_t i = 0;
    for (;;) {
        while (i < text.size() && IsSpace(text[i])) ++i;
        const std::string_view rest = text.substr(i);
        std::size_t end = std::string_view::npos;
        if (rest.starts_with("<?")) {
            end = text.find("?>", i + 2);
            if (end != std::string_view::npos) end += 2;
        } else if (rest.starts_with("<!--")) {
            end = text.find("-->", i + 4);
            if (end != std::string_view::npos) end += 3;
        } else if (rest.starts_with("<!DOCTYPE")) {
            end = EndOfDoctype(text, i + 9);
        } else {
            return rest.size() > 4 && rest.starts_with("<svg") &&
                   (IsSpace(rest[4]) || rest[4] == '>' || rest[4] == '/');
        }
        if (end == std::string_view::npos) return false;
        i = end;
    }
}

// Whether a gzip file inflates to an SVG's text: the start of it, inflated from the
// prefix alone into no more than kPictureKindPrefixBytes.
bool IsGzipSvg(Bytes bytes) {
    if (!StartsWith(bytes, "\x1F\x8B")) return false;
    TGzipStream gzip;
    if (!gzip.Open()) return false;
    z_stream& stream = gzip.Stream();
    std::array<std::uint8_t, kPictureKindPrefixBytes> text;
    stream.next_in = const_cast<Bytef*>(bytes.data());
    stream.avail_in = uInt(bytes.size());
    stream.next_out = text.data();
    stream.avail_out = uInt(text.size());
    // A prefix ends inside the stream: what it gives is enough.
    const int status = inflate(&stream, Z_SYNC_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) return false;
    const std::size_t produced = text.size() - stream.avail_out;
    return IsSvgText(TextOf(Bytes(text.data(), produced)));
}

}  // namespace

TPictureKind PictureKindOf(std::span<const std::uint8_t> prefix) {
    const Bytes bytes = prefix.first(std::min(prefix.size(), kPictureKindPrefixBytes));
    if (StartsWith(bytes, "\x89PNG\r\n\x1A\n")) return TPictureKind::Png;
    if (StartsWith(bytes, "\xFF\xD8\xFF")) return TPictureKind::Jpeg;
    if (StartsWith(bytes, "GIF87a") || StartsWith(bytes, "GIF89a")) return TPictureKind::Gif;
    if (IsBmp(bytes)) return TPictureKind::Bmp;
    using namespace std::string_view_literals;
    for (const std::string_view tiff : {"II*\0"sv, "MM\0*"sv, "II+\0"sv, "MM\0+"sv})
        if (StartsWith(bytes, tiff)) return TPictureKind::Tiff;
    if (bytes.size() >= 12 && StartsWith(bytes, "RIFF") && StartsWith(bytes.subspan(8), "WEBP")) return TPictureKind::Webp;
    if (IsIconFile(bytes, 1)) return TPictureKind::Ico;
    if (IsIconFile(bytes, 2)) return TPictureKind::Cur;
    if (bytes.size() >= 8 && StartsWith(bytes, "icns") && GetBE32(bytes.data() + 4) >= 8) return TPictureKind::Icns;
    if (IsProgram(bytes)) return TPictureKind::Program;
    if (IsGzipSvg(bytes) || IsSvgText(TextOf(bytes))) return TPictureKind::Svg;
    return TPictureKind::Unknown;
}

TFilePrefix ReadFilePrefix(const std::string& fileName) {
    TFilePrefix prefix;
    // Non-blocking, so that a FIFO of that name cannot hold the caller up.
    const FileDescriptor file(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    if (!file.Valid() || ::fstat(file.Get(), &info) != 0) {
        prefix.Error = SystemErrorText(errno);
        return prefix;
    }
    if (!S_ISREG(info.st_mode)) {
        prefix.Error = Tr("not a regular file");
        return prefix;
    }
    prefix.Bytes.resize(kPictureKindPrefixBytes);
    std::size_t filled = 0;
    while (filled < prefix.Bytes.size()) {
        const ssize_t got = ::pread(file.Get(), prefix.Bytes.data() + filled, prefix.Bytes.size() - filled, off_t(filled));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            prefix.Error = SystemErrorText(errno);
            prefix.Bytes.clear();
            return prefix;
        }
        if (got == 0) break;
        filled += std::size_t(got);
    }
    prefix.Bytes.resize(filled);
    return prefix;
}

std::string_view PictureKindName(TPictureKind kind) {
    switch (kind) {
        case TPictureKind::Unknown: return {};
        case TPictureKind::Bmp: return "BMP";
        case TPictureKind::Gif: return "GIF";
        case TPictureKind::Jpeg: return "JPEG";
        case TPictureKind::Png: return "PNG";
        case TPictureKind::Tiff: return "TIFF";
        case TPictureKind::Webp: return "WebP";
        case TPictureKind::Svg: return "SVG";
        case TPictureKind::Ico: return "ICO";
        case TPictureKind::Cur: return "CUR";
        case TPictureKind::Icns: return "ICNS";
        case TPictureKind::Program: return "EXE/DLL";
    }
    return {};
}

std::string ReadablePictureKinds() {
    std::string names;
    for (const TPictureKind kind : {TPictureKind::Bmp, TPictureKind::Gif, TPictureKind::Jpeg, TPictureKind::Png,
                                    TPictureKind::Tiff, TPictureKind::Webp, TPictureKind::Svg, TPictureKind::Ico,
                                    TPictureKind::Cur, TPictureKind::Icns, TPictureKind::Program}) {
        if (!names.empty()) names += ", ";
        names += PictureKindName(kind);
    }
    return names;
}

}  // namespace pictavo
