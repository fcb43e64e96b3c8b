#include "pictures/svg_embedded_pictures.h"

#include "pictures/svg_libraries.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <QByteArray>
#include <QXmlStreamReader>

#include <algorithm>
#include <memory>
#include <string_view>

namespace pictavo::svg_embedded {

namespace {

constexpr int kMaxNestedDrawings = 3;
constexpr std::size_t kMaxMediaTypeLength = 256;

struct GObjectUnref {
    void operator()(gpointer object) const { UnrefGObject(object); }
};
using LoaderPtr = std::unique_ptr<GdkPixbufLoader, GObjectUnref>;

std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
}

// Base64 from `at` on, white space skipped, up to the first other character.
std::string DecodeBase64(std::string_view text, std::size_t at) {
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (IsSpace(c) || c == '=') continue;
        const int value = Base64Value(c);
        if (value < 0) break;
        bits = (bits << 6) | std::uint32_t(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(char((bits >> count) & 0xFF));
        }
    }
    return out;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = Lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Percent-encoded data from `at` on, up to a character that ends a URL in markup or CSS.
std::string DecodePercent(std::string_view text, std::size_t at) {
    std::string out;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '"' || c == '\'' || c == ')' || c == '<' || IsSpace(c)) break;
        if (c == '%' && at + 2 < text.size() && HexValue(text[at + 1]) >= 0 && HexValue(text[at + 2]) >= 0) {
            out.push_back(char(HexValue(text[at + 1]) * 16 + HexValue(text[at + 2])));
            at += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

void SizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
    auto* pixels = static_cast<std::uint64_t*>(data);
    if (width > 0 && height > 0) *pixels = std::max(*pixels, std::uint64_t(width) * std::uint64_t(height));
    gdk_pixbuf_loader_set_size(loader, 0, 0);  // stops the loader before it allocates
}

// The size the picture's header announces, as gdk-pixbuf reads it: the loader stops as
// soon as it knows the size. 0 when it finds none (then librsvg shows nothing either).
std::uint64_t AnnouncedPixels(GdkPixbufLoader* rawLoader, const std::string& data) {
    std::uint64_t pixels = 0;
    if (rawLoader == nullptr) return 0;
    const LoaderPtr loader(rawLoader);
    ConnectGSignal(loader.get(), "size-prepared", G_CALLBACK(SizePrepared), &pixels);
    // In growing pieces, up to the size: a stopped loader still decodes all it is given, and
    // a flat picture's few compressed bytes inflate to megabytes.
    const auto* bytes = reinterpret_cast<const guchar*>(data.data());
    for (std::size_t at = 0, piece = 64; at < data.size() && pixels == 0; at += piece, piece *= 2) {
        if (!gdk_pixbuf_loader_write(loader.get(), bytes + at, std::min(piece, data.size() - at), nullptr)) break;
    }
    gdk_pixbuf_loader_close(loader.get(), nullptr);
    return pixels;
}

bool CountInText(std::string_view text, int depth, std::uint64_t& pixels);

// One data: URL whose text starts at `at` (after "data:").
bool CountDataUrl(std::string_view text, std::size_t at, int depth, std::uint64_t& pixels) {
    const std::size_t comma = text.find(',', at);
    if (comma == std::string_view::npos || comma - at > kMaxMediaTypeLength) return true;  // not a data: URL
    std::string mediaType;
    for (std::size_t i = at; i < comma; ++i) {
        if (!IsSpace(text[i])) mediaType.push_back(Lower(text[i]));
    }
    const bool base64 = mediaType.size() >= 7 && mediaType.compare(mediaType.size() - 7, 7, ";base64") == 0;
    const std::string data = base64 ? DecodeBase64(text, comma + 1) : DecodePercent(text, comma + 1);
    const std::string mime = mediaType.substr(0, mediaType.find(';'));
    if (mime == "image/svg+xml") {
        if (depth >= kMaxNestedDrawings) return false;
        return CountInText(data, depth + 1, pixels);
    }
    std::uint64_t announced = AnnouncedPixels(gdk_pixbuf_loader_new(), data);
    if (!mime.empty()) {
        announced = std::max(announced, AnnouncedPixels(gdk_pixbuf_loader_new_with_mime_type(mime.c_str(), nullptr), data));
    }
    pixels = SaturatingAdd(pixels, announced);
    return true;
}

// Every "data:" in the text, in any case.
bool CountInPlainText(std::string_view text, int depth, std::uint64_t& pixels) {
    for (std::size_t at = 0; at + 5 <= text.size(); ++at) {
        if (Lower(text[at]) != 'd' || Lower(text[at + 1]) != 'a' || Lower(text[at + 2]) != 't' ||
            Lower(text[at + 3]) != 'a' || text[at + 4] != ':')
            continue;
        if (!CountDataUrl(text, at + 5, depth, pixels)) return false;
    }
    return true;
}

// The attribute values and text of the markup with its character and entity references
// resolved, as librsvg sees them; the plain text when the markup does not parse.
bool CountInText(std::string_view text, int depth, std::uint64_t& pixels) {
    if (text.size() >= 2 && std::uint8_t(text[0]) == 0x1F && std::uint8_t(text[1]) == 0x8B)
        return false;  // a compressed drawing inside a drawing: not inflated here
    QXmlStreamReader reader(QByteArray::fromRawData(text.data(), qsizetype(text.size())));
    reader.setNamespaceProcessing(false);
    std::uint64_t found = 0;
    auto scan = [&](const QString& value) {
        const QByteArray utf8 = value.toUtf8();
        return CountInPlainText(std::string_view(utf8.constData(), std::size_t(utf8.size())), depth, found);
    };
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            for (const QXmlStreamAttribute& attribute : reader.attributes()) {
                if (!scan(attribute.value().toString())) return false;
            }
        } else if (token == QXmlStreamReader::Characters) {
            if (!scan(reader.text().toString())) return false;
        }
    }
    if (reader.hasError()) {
        found = 0;
        if (!CountInPlainText(text, depth, found)) return false;
    }
    pixels = SaturatingAdd(pixels, found);
    return true;
}

}  // namespace

bool CountEmbeddedPixels(const std::vector<std::uint8_t>& text, std::uint64_t& pixels) {
    pixels = 0;
    return CountInText(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), 0, pixels);
}

}  // namespace pictavo::svg_embedded
