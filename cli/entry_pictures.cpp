/*
 * Splits an icon, cursor, ICNS file or program into PNG files, one for each entry that can be
 * read. The entries are first gathered in memory as names with PNG bytes, then the names are made
 * unique, and only then is anything written. A file that fails or is refused does not stop the
 * others; the worst status is returned.
 */
#include "cli/entry_pictures.h"

#include "cli/batch.h"
#include "cli/icon_reading.h"
#include "icons/png_encoder.h"
#include "platform/file_writer.h"
#include "platform/system_error.h"

#include <algorithm>
#include <exception>
#include <map>
#include <span>
#include <vector>

namespace pictavo {

namespace {

struct TEntryPicture {
    std::string Name;  // without the extension
    std::vector<std::uint8_t> Png;
};

std::string SizeAndBits(int width, int height, int bits) {
    return "-" + std::to_string(width) + "x" + std::to_string(height) + "-" + std::to_string(bits);
}

void AddIconEntries(const TIconFile& file, const std::string& stem, std::vector<TEntryPicture>& pictures) {
    for (const TIconFileEntry& entry : file.Entries) {
        // Entries that are not sound are passed over without a message. The name takes its size
        // from the decoded picture and its bit count from the entry's header.
        if (!entry.Sound()) continue;
        const TRgbaImage& image = entry.Decoded.Image;
        const std::span<const std::uint8_t> data = file.Data(entry);
        pictures.push_back({stem + SizeAndBits(image.Width, image.Height, entry.Header.BitCount),
                            entry.Header.Png ? std::vector<std::uint8_t>(data.begin(), data.end()) : EncodePng(image)});
    }
}

void AddIcnsElements(const TIcnsFile& file, const std::string& stem, std::vector<TEntryPicture>& pictures) {
    using TKind = TIcnsElement::TKind;
    for (const TIcnsElement& element : file.Elements) {
        // Elements of other kinds are no pictures for this purpose and are skipped silently.
        if (element.Kind != TKind::Png && element.Kind != TKind::Argb && element.Kind != TKind::RunLengthRgb) continue;
        const std::span<const std::uint8_t> data =
            std::span<const std::uint8_t>(file.Bytes).subspan(element.Offset, element.Length);
        try {
            // A PNG element is decoded too, although its own bytes are written: decoding gives the
            // size for the name and throws on damage. Its bit count is read from its bytes, while
            // the other kinds count as 32.
            const TRgbaImage image = DecodeIcnsElement(file.Bytes, element);
            const int bits = element.Kind == TKind::Png ? ReadIconEntryHeader(data).BitCount : 32;
            pictures.push_back({stem + SizeAndBits(image.Width, image.Height, bits),
                                element.Kind == TKind::Png ? std::vector<std::uint8_t>(data.begin(), data.end())
                                                           : EncodePng(image)});
        } catch (const std::exception& e) {
            // One damaged element costs only itself. The exit status stays unaffected unless no
            // picture remains at all.
            ReportLine("pictavo-convert: " + std::string(e.what()) + "; the element is left out");
        }
    }
}

// Names given twice get -2, -3, ... in the order of the entries.
void MakeNamesUnique(std::vector<TEntryPicture>& pictures) {
    // Counts are kept under the name before its suffix: three pictures called "a-32x32-32" become
    // "a-32x32-32", "a-32x32-32-2" and "a-32x32-32-3".
    std::map<std::string, int> seen;
    for (TEntryPicture& picture : pictures)
        if (const int count = ++seen[picture.Name]; count > 1) picture.Name += "-" + std::to_string(count);
}

}  // namespace

int WriteEntryPictures(const std::string& input, const std::string& stem, bool overwrite) {
    TIconInput icon;
    if (!ReadIconInput(input, icon)) return 1;
    if (!icon.IsIcon()) {
        ReportLine("pictavo-convert: " + input + ": --entries all needs an icon, cursor, ICNS file or program");
        return 2;
    }
    std::vector<TEntryPicture> pictures;
    switch (icon.Kind) {
        case TPictureKind::Icns: AddIcnsElements(icon.Icns, stem, pictures); break;
        case TPictureKind::Program:
            for (const TProgramIcon& group : icon.Groups)
                AddIconEntries(group.Icon, icon.Groups.size() > 1 ? stem + "-" + group.Name : stem, pictures);
            break;
        default: AddIconEntries(icon.Icon, stem, pictures); break;
    }
    if (pictures.empty()) {
        ReportLine("pictavo-convert: " + input + ": no entry can be read");
        return 1;
    }
    MakeNamesUnique(pictures);
    int status = 0;
    for (const TEntryPicture& picture : pictures) {
        const std::string name = picture.Name + ".png";
        // The test looks at the content found under the name, not at whether a file exists: only
        // bytes recognised as a picture need --overwrite.
        if (!overwrite && PictureKindOf(ReadFilePrefix(name).Bytes) != TPictureKind::Unknown) {
            ReportLine("pictavo-convert: cannot write " + name + ": it is a picture already (give --overwrite to replace it)");
            // max keeps an earlier 3 from being lowered to 2; the failure below can assign 3
            // directly, as nothing here is higher.
            status = std::max(status, 2);
            continue;
        }
        const std::span<const std::uint8_t> blocks[] = {picture.Png};
        // Empty PNG bytes mean the encoding failed. The made-up result sends them into the error
        // branch without creating an empty file, and the message there tests for them again
        // because error 0 explains nothing.
        const TWriteResult result = picture.Png.empty() ? TWriteResult{wsCreateFailed, 0} : WriteFileReplacing(name, blocks);
        if (result.Status != wsWritten) {
            ReportLine("pictavo-convert: cannot write " + name + ": " +
                       (picture.Png.empty() ? std::string("the entry cannot be encoded as PNG") : SystemErrorText(result.Error)));
            status = 3;
        }
    }
    return status;
}

}  // namespace pictavo
