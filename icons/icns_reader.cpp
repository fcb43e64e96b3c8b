/*
 * Walks the chain of elements in an ICNS file and turns a chosen one into RGBA pixels.
 * ListIcnsElements checks the chain and settles each element's kind and size, asking the data
 * first and kTypes second. DecodeIcnsElement then needs the same file bytes again, because an
 * element holds an offset and a length, not data. Run-length planes pass through UnpackRuns and
 * SpreadPlanes, masks through SpreadPlanes alone, and PNG data goes to the icon entry reader. No
 * state is kept between calls, and damage that is found is thrown as an Exception.
 */
#include "icons/icns_reader.h"

#include "icons/icon_entry_reader.h"
#include "platform/byte_order.h"
#include "platform/exception.h"
#include "platform/translation.h"

#include <algorithm>
#include <cstring>

namespace pictavo {

namespace {

using TKind = TIcnsElement::TKind;

// The file's header and an element's header have the same shape, four characters and a 32-bit
// length, and both lengths count these 8 bytes too.
constexpr std::size_t kHeaderBytes = 8;

struct TTypeInfo {
    const char* Type;
    // Width and height alike, as the types listed here hold square pictures.
    int Side;
    TKind Kind;  // what the type holds when its data does not say otherwise
};

// Every type with a known side. ic04, ic05 and the small retina types hold ARGB planes or
// a PNG; the others a PNG or JPEG 2000; the data itself tells which.
constexpr TTypeInfo kTypes[] = {
    {"is32", 16, TKind::RunLengthRgb}, {"il32", 32, TKind::RunLengthRgb}, {"ih32", 48, TKind::RunLengthRgb},
    {"it32", 128, TKind::RunLengthRgb}, {"s8mk", 16, TKind::Mask},        {"l8mk", 32, TKind::Mask},
    {"h8mk", 48, TKind::Mask},          {"t8mk", 128, TKind::Mask},        {"ic04", 16, TKind::Argb},
    {"ic05", 32, TKind::Argb},          {"icsb", 18, TKind::Argb},         {"icsB", 36, TKind::Argb},
    {"sb24", 24, TKind::Argb},          {"SB24", 48, TKind::Argb},         {"icp4", 16, TKind::Png},
    {"icp5", 32, TKind::Png},           {"icp6", 64, TKind::Png},          {"ic07", 128, TKind::Png},
    {"ic08", 256, TKind::Png},          {"ic09", 512, TKind::Png},         {"ic10", 1024, TKind::Png},
    {"ic11", 32, TKind::Png},           {"ic12", 64, TKind::Png},          {"ic13", 256, TKind::Png},
    {"ic14", 512, TKind::Png},
};

// The comparison is exact, so case matters: "icsb" is 18 pixels wide, "icsB" 36. The pointer leads
// into the constant table and stays valid.
const TTypeInfo* FindType(const std::string& type) {
    for (const TTypeInfo& info : kTypes)
        if (type == info.Type) return &info;
    return nullptr;
}

// The mask element that carries the alpha of a run-length colour element.
const char* MaskTypeOf(const std::string& type) {
    if (type == "is32") return "s8mk";
    if (type == "il32") return "l8mk";
    if (type == "ih32") return "h8mk";
    if (type == "it32") return "t8mk";
    // DecodeRunLengthRgb compares strings with this result without testing for null, so each
    // RunLengthRgb type in kTypes needs its line above.
    return nullptr;
}

// The size test comes first, so that std::equal does not read past data shorter than the prefix.
bool StartsWith(std::span<const std::uint8_t> data, std::initializer_list<std::uint8_t> prefix) {
    return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

// The picture may come wrapped in its file format or as a bare codestream; either beginning
// counts.
bool IsJpeg2000(std::span<const std::uint8_t> data) {
    return StartsWith(data, {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A}) ||
           StartsWith(data, {0xFF, 0x4F, 0xFF, 0x51});
}

bool IsArgb(std::span<const std::uint8_t> data) { return StartsWith(data, {'A', 'R', 'G', 'B'}); }

// Translates reason itself, so the checks pass the untranslated message.
[[noreturn]] void Damaged(const TIcnsElement& element, const char* reason) {
    throw Exception(FormatText(Tr("The ICNS element %s is damaged: %s"), {element.Type, Tr(reason)}));
}

// Apple's run-length code: a byte below 128 is followed by that many plus one literal
// bytes; a byte n from 128 repeats the next byte n - 125 times. Fills out completely from
// the front of data and gives the number of bytes used.
std::size_t UnpackRuns(std::span<const std::uint8_t> data, std::span<std::uint8_t> out, const TIcnsElement& element) {
    std::size_t in = 0, done = 0;
    // The end is reached when out is full, not when data is used up; what is left over belongs to
    // the next plane, or is ignored after the last.
    while (done < out.size()) {
        if (in >= data.size()) Damaged(element, PICTAVO_N_("its run-length data ends early"));
        const unsigned code = data[in++];
        if (code < 0x80) {
            // Code 0 means one literal byte, code 127 means 128 of them.
            const std::size_t count = code + 1;
            // in is at most data.size() here, so the subtraction cannot wrap, and memcpy stays
            // inside both buffers only because of this check and the next.
            if (count > data.size() - in) Damaged(element, PICTAVO_N_("its run-length data ends early"));
            if (count > out.size() - done) Damaged(element, PICTAVO_N_("a run goes beyond its pixels"));
            std::memcpy(out.data() + done, data.data() + in, count);
            in += count;
            done += count;
        } else {
            // Code 128 repeats 3 times, 130 repeats 5 times and 255 repeats 130 times.
            const std::size_t count = code - 125;
            if (in >= data.size()) Damaged(element, PICTAVO_N_("its run-length data ends early"));
            if (count > out.size() - done) Damaged(element, PICTAVO_N_("a run goes beyond its pixels"));
            std::memset(out.data() + done, data[in++], count);
            done += count;
        }
    }
    return in;
}

std::span<const std::uint8_t> DataOf(std::span<const std::uint8_t> file, const TIcnsElement& element) {
    // Added in 64 bits, since a 32-bit sum could wrap and pass: 0xFFFFFFF0 + 0x20 would become
    // 0x10.
    if (std::uint64_t(element.Offset) + element.Length > file.size())
        throw Exception(FormatText(Tr("The ICNS element %s lies beyond the end of the file"), {element.Type}));
    return file.subspan(element.Offset, element.Length);
}

TRgbaImage SizedImage(const TIcnsElement& element) {
    TRgbaImage image;
    image.Width = element.Width;
    image.Height = element.Height;
    // Starts as opaque white, so channels that a decoder does not fill keep 255: colour without a
    // mask stays opaque, and a mask alone shows as white. DecodeIcnsElement has checked the sides
    // against kTypes before this size is computed.
    image.Pixels.assign(4 * std::size_t(element.Width) * std::size_t(element.Height), 255);
    return image;
}

// Planes of width x height bytes, one after another, into channels of the RGBA pixels.
void SpreadPlanes(std::span<const std::uint8_t> planes, std::initializer_list<int> channels, TRgbaImage& image) {
    // The caller must supply this many bytes for each channel listed; it is not checked here.
    const std::size_t pixels = std::size_t(image.Width) * std::size_t(image.Height);
    std::size_t plane = 0;
    for (int channel : channels) {
        // For a 16 x 16 picture the planes begin at 0, 256, 512 and 768.
        const std::uint8_t* from = planes.data() + plane * pixels;
        for (std::size_t i = 0; i < pixels; ++i) image.Pixels[4 * i + channel] = from[i];
        ++plane;
    }
}

TRgbaImage DecodeRunLengthRgb(std::span<const std::uint8_t> file, std::span<const std::uint8_t> data,
                              const TIcnsElement& element, const std::vector<TIcnsElement>& elements) {
    // Apple's it32 data starts with four zero bytes; a writer that leaves them out starts
    // with its first run.
    if (element.Type == "it32" && StartsWith(data, {0, 0, 0, 0})) data = data.subspan(4);
    TRgbaImage image = SizedImage(element);
    const std::size_t pixels = std::size_t(element.Width) * std::size_t(element.Height);
    // For is32 this is 3 * 256 = 768 bytes.
    std::vector<std::uint8_t> planes(3 * pixels);
    // Each colour plane is coded on its own, so no run crosses from one into the next.
    std::size_t used = 0;
    for (std::size_t plane = 0; plane < 3; ++plane)
        used += UnpackRuns(data.subspan(used), std::span(planes).subspan(plane * pixels, pixels), element);
    SpreadPlanes(planes, {0, 1, 2}, image);

    // Not null here, because DecodeIcnsElement lets only the run-length types of kTypes through.
    const char* maskType = MaskTypeOf(element.Type);
    // The kind is tested too: an element of a mask type that really holds a PNG is passed over,
    // and the picture stays opaque. With several masks the first one counts.
    const auto mask = std::find_if(elements.begin(), elements.end(),
                                   [&](const TIcnsElement& e) { return e.Type == maskType && e.Kind == TKind::Mask; });
    if (mask != elements.end()) {
        const std::span<const std::uint8_t> alpha = DataOf(file, *mask);
        // The error names the mask, not the colour element. Bytes beyond the pixels are ignored.
        if (alpha.size() < pixels) Damaged(*mask, PICTAVO_N_("it is shorter than its pixels"));
        SpreadPlanes(alpha.first(pixels), {3}, image);
    }
    return image;
}

TRgbaImage DecodeArgb(std::span<const std::uint8_t> data, const TIcnsElement& element) {
    TRgbaImage image = SizedImage(element);
    const std::size_t pixels = std::size_t(element.Width) * std::size_t(element.Height);
    std::vector<std::uint8_t> planes(4 * pixels);
    // Skips the four letters that IsArgb found; the caller's check guarantees that they are there.
    data = data.subspan(4);
    std::size_t used = 0;
    for (std::size_t plane = 0; plane < 4; ++plane)
        used += UnpackRuns(data.subspan(used), std::span(planes).subspan(plane * pixels, pixels), element);
    // Alpha is the first plane in the data but the last channel of a pixel.
    SpreadPlanes(planes, {3, 0, 1, 2}, image);
    return image;
}

TRgbaImage DecodeMask(std::span<const std::uint8_t> data, const TIcnsElement& element) {
    TRgbaImage image = SizedImage(element);
    const std::size_t pixels = std::size_t(element.Width) * std::size_t(element.Height);
    // A mask is not run-length coded: s8mk needs 16 * 16 = 256 plain bytes.
    if (data.size() < pixels) Damaged(element, PICTAVO_N_("it is shorter than its pixels"));
    SpreadPlanes(data.first(pixels), {3}, image);
    return image;
}

}  // namespace

std::vector<TIcnsElement> ListIcnsElements(std::span<const std::uint8_t> file) {
    // The four letters alone do not prove that the length field after them can be read, hence the
    // second test.
    if (!StartsWith(file, {'i', 'c', 'n', 's'}) || file.size() < kHeaderBytes)
        throw Exception(Tr("The file is not an ICNS file"));
    const std::uint64_t announced = GetBE32(file.data() + 4);
    if (announced < kHeaderBytes) throw Exception(Tr("The ICNS file's length is wrong"));
    // A file longer than announced is accepted, and what follows the announced end is not looked
    // at.
    if (announced > file.size())
        throw Exception(FormatText(Tr("The ICNS file is cut off: it announces %s bytes and has %s"),
                                   {std::to_string(announced), std::to_string(file.size())}));

    std::vector<TIcnsElement> elements;
    std::uint64_t at = kHeaderBytes;
    // at stays at or below announced, so the differences below cannot wrap. A file announcing just
    // 8 bytes gives an empty list.
    while (at < announced) {
        if (announced - at < kHeaderBytes) throw Exception(Tr("The ICNS file ends inside an element's header"));
        TIcnsElement element;
        element.Type.assign(reinterpret_cast<const char*>(file.data() + at), 4);
        const std::uint64_t length = GetBE32(file.data() + at + 4);
        // The lower bound also makes the loop advance; a length of 0 would keep it on the same
        // element forever.
        if (length < kHeaderBytes || length > announced - at)
            throw Exception(FormatText(Tr("The ICNS element %s has a wrong length (%s bytes)"),
                                       {element.Type, std::to_string(length)}));
        // Both casts keep their value, since the element ends within announced, which came from 32
        // bits.
        element.Offset = std::uint32_t(at + kHeaderBytes);
        element.Length = std::uint32_t(length - kHeaderBytes);
        const std::span<const std::uint8_t> data = file.subspan(element.Offset, element.Length);

        // May be null. An unknown type is still listed, and as Png or Jpeg2000 if its data says
        // so.
        const TTypeInfo* info = FindType(element.Type);
        if (IsPngEntryData(data)) {
            element.Kind = TKind::Png;
            // The header's own size: IHDR is the first chunk, width and height at 16 and 20.
            if (data.size() >= 24 && StartsWith(data.subspan(12), {'I', 'H', 'D', 'R'})) {
                // Limited to the largest int, as a damaged header's 0x80000000 would otherwise
                // turn negative. The size is only reported here; no memory is reserved for it.
                element.Width = int(std::min<std::uint32_t>(GetBE32(data.data() + 16), 0x7FFFFFFF));
                element.Height = int(std::min<std::uint32_t>(GetBE32(data.data() + 20), 0x7FFFFFFF));
            }
        } else if (IsJpeg2000(data)) {
            element.Kind = TKind::Jpeg2000;
            // The JPEG 2000 header is not read, so under an unknown type the size stays 0.
            if (info != nullptr) element.Width = element.Height = info->Side;
        } else if (info != nullptr && (info->Kind == TKind::RunLengthRgb || info->Kind == TKind::Mask ||
                                       (info->Kind == TKind::Argb && IsArgb(data)))) {
            // Run-length colour and masks have no signature, so their type alone decides. An ic08
            // whose data is neither PNG nor JPEG 2000 ends up in no branch and stays Other with
            // size 0.
            element.Kind = info->Kind;
            element.Width = element.Height = info->Side;
        }
        elements.push_back(std::move(element));
        at += length;
    }
    return elements;
}

// Goes by the type alone, so it can differ from the size of a PNG stored under that type.
int IcnsTypeSide(const std::string& type) {
    const TTypeInfo* info = FindType(type);
    return info != nullptr ? info->Side : 0;
}

TRgbaImage DecodeIcnsElement(std::span<const std::uint8_t> file, const TIcnsElement& element) {
    const std::span<const std::uint8_t> data = DataOf(file, element);
    switch (element.Kind) {
    case TKind::Png: {
        TDecodedEntry decoded = DecodeIconEntry(data);
        if (!decoded.Ok()) Damaged(element, decoded.Error.c_str());
        // A member of a local object is not moved on return by itself; without std::move the
        // pixels would be copied.
        return std::move(decoded.Image);
    }
    case TKind::Jpeg2000:
        throw Exception(FormatText(Tr("The ICNS element %s is JPEG 2000, which Pictavo does not read"), {element.Type}));
    case TKind::Other:
        throw Exception(FormatText(Tr("The ICNS element %s holds no picture that Pictavo reads"), {element.Type}));
    default:
        break;
    }
    // The kinds below carry their sides in their type; the element given must agree.
    const TTypeInfo* info = FindType(element.Type);
    // The decoders size their buffers from Width and Height, so an element changed by the caller
    // is refused: is32 must be RunLengthRgb and 16 x 16.
    if (info == nullptr || info->Kind != element.Kind || element.Width != info->Side || element.Height != info->Side)
        throw Exception(FormatText(Tr("The ICNS element %s does not match its type"), {element.Type}));
    if (element.Kind == TKind::Mask) return DecodeMask(data, element);
    if (element.Kind == TKind::Argb) {
        // Tested again although the listing did so, because the caller may pair the element with
        // other file bytes.
        if (!IsArgb(data)) Damaged(element, PICTAVO_N_("its ARGB data has no ARGB header"));
        return DecodeArgb(data, element);
    }
    // Lists the file anew to find the mask, so a broken element header anywhere in the chain makes
    // this throw, even when the colour data is whole.
    return DecodeRunLengthRgb(file, data, element, ListIcnsElements(file));
}

}  // namespace pictavo
