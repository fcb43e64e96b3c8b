#pragma once
// What a file holds, told by its first bytes: the picture formats the decoders read, the
// icon, cursor and ICNS files, and Windows programs, whose icons are read. The loader asks when a file's
// extension names no decoder or another format than the bytes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pictavo {

enum class TPictureKind {
    Unknown,  // no signature the program knows (also an empty prefix)
    Bmp,      // "BM" and a header size the bitmap reader knows
    Gif,      // GIF87a, GIF89a
    Jpeg,     // FF D8 FF
    Png,      // the eight bytes of the PNG signature
    Tiff,     // II*\0, MM\0*, and BigTIFF II+\0, MM\0+
    Webp,     // RIFF, four bytes, WEBP
    Svg,      // an <svg element after the XML prolog, plain or gzip-compressed
    Ico,      // 00 00 01 00 and at least one image
    Cur,      // 00 00 02 00 and at least one image
    Icns,     // "icns" and a big-endian length of at least its header
    Program,  // a Windows program or library: "MZ" and, where its header points, "PE\0\0"
};

// How many of a file's first bytes tell its kind; a gzip file's are inflated to at most
// as many.
inline constexpr std::size_t kPictureKindPrefixBytes = 4096;

// The kind whose signature the bytes begin with. Looks at kPictureKindPrefixBytes of them
// at most. An SVG's text may start with a byte order mark (UTF-8 or UTF-16), whitespace,
// an XML declaration and other processing instructions, comments and a DOCTYPE before its
// <svg element; a prolog that runs past the prefix is Unknown.
TPictureKind PictureKindOf(std::span<const std::uint8_t> prefix);

// The first kPictureKindPrefixBytes bytes of a file (all of a shorter one), read without
// blocking. Error: why the file could not be read (then Bytes is empty); empty on success.
struct TFilePrefix {
    std::vector<std::uint8_t> Bytes;
    std::string Error;
};
TFilePrefix ReadFilePrefix(const std::string& fileName);

// The format's name in messages ("PNG", "WebP", "ICO", ...); empty for Unknown.
std::string_view PictureKindName(TPictureKind kind);

// The formats the decoders read, for messages: "BMP, GIF, JPEG, PNG, TIFF, WebP, SVG, ICO, CUR, ICNS, EXE/DLL".
std::string ReadablePictureKinds();

}  // namespace pictavo
