/*
 * Takes a file into memory, hands its bytes to a format reader and, in the picture loaders,
 * reduces the result to one bitmap. What decoding may take is bounded by a budget computed from
 * the file's size, and a program's groups draw on one shared budget. A reader's exception is
 * thrown again with the file's name, except while ICNS elements are tried in turn, where it is
 * only remembered until all have failed. The bitmap is returned; its straight-alpha pixels, and
 * for icons the entire decoded icon, reach the caller through extras under shared ownership.
 */
#include "core/icon_loading.h"

#include "icons/icns_reader.h"
#include "icons/program_icons.h"
#include "pictures/coding_bounds.h"
#include "platform/exception.h"
#include "platform/translation.h"
#include "raster/alpha_bitmap.h"

#include <QFile>

#include <algorithm>

namespace pictavo {

namespace {

// An icon's directory names at most 65535 entries of a few hundred kilobytes each; a
// larger file (and a program larger than this) is refused before it is read.
constexpr qint64 kLargestIconFile = qint64(256) << 20;

[[noreturn]] void FailIcon(const std::string& fileName, const std::string& reason) {
    throw Exception(FormatText(Tr("Reading icon \"%s\" failed - %s"), {fileName, reason}));
}

// The size is checked before the buffer is allocated. An empty file gives an empty vector, which
// is left to the format reader to judge; a read that delivers fewer bytes than the size fails.
std::vector<std::uint8_t> ReadWholeFile(const std::string& fileName) {
    QFile file(QFile::decodeName(fileName.c_str()));
    if (!file.open(QIODevice::ReadOnly)) FailIcon(fileName, file.errorString().toStdString());
    const qint64 size = file.size();
    if (size > kLargestIconFile) FailIcon(fileName, Tr("the file is too large for an icon"));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (size > 0 && file.read(reinterpret_cast<char*>(bytes.data()), size) != size)
        FailIcon(fileName, file.errorString().toStdString());
    return bytes;
}

// MaxDeflateOutput is passed as a function, not as a value: the limit depends on the length of
// each piece of compressed data.
TIconReadLimits LimitsFor(std::uint64_t fileBytes) { return {DecodingBudget(fileBytes), MaxDeflateOutput}; }

TIconFile ReadIcon(const std::string& fileName, std::vector<std::uint8_t> bytes, std::uint64_t fileBytes) {
    try {
        return ReadIconFile(std::move(bytes), LimitsFor(fileBytes));
    } catch (const Exception& e) {
        FailIcon(fileName, e.what());
    }
}

// The bitmap is built from the straight pixels before extras takes the pointer, since the move
// leaves straight null.
TBitmap Picture(TRgbaImage&& image, TPictureExtras& extras) {
    auto straight = std::make_shared<const TRgbaImage>(std::move(image));
    TBitmap picture = BitmapFromStraightRgba(*straight);
    extras.Straight = std::move(straight);
    return picture;
}

TBitmap BestEntryPicture(const std::string& fileName, TIconFile&& file, TPictureExtras& extras) {
    auto icon = std::make_shared<const TIconFile>(std::move(file));
    const std::size_t best = BestIconEntry(*icon);
    // BestIconEntry answers with the number of entries when none can be used, so this test must
    // precede the indexing below.
    if (best == icon->Entries.size())
        FailIcon(fileName, FormatText(Tr("no entry can be read (the first: %s)"), {Tr(icon->Entries.front().Decoded.Error)}));
    // The pixels are copied, not moved: the icon is const by now and extras keeps it whole.
    TBitmap picture = Picture(TRgbaImage(icon->Entries[best].Decoded.Image), extras);
    extras.Icon = std::move(icon);
    return picture;
}

// The largest picture element that can be read; JPEG 2000 and damaged elements give way
// to the next smaller one.
TBitmap LargestIcnsPicture(const std::string& fileName, TPictureExtras& extras) {
    TIcnsFile file = LoadIcnsFile(fileName);
    const std::vector<std::uint8_t>& bytes = file.Bytes;
    std::vector<TIcnsElement>& elements = file.Elements;
    std::erase_if(elements, [](const TIcnsElement& e) {
        return e.Kind == TIcnsElement::TKind::Mask || e.Kind == TIcnsElement::TKind::Other;
    });
    if (elements.empty()) FailIcon(fileName, Tr("the file holds no picture"));
    // Largest area first, multiplied in 64 bits so that big sides cannot overflow. Equal areas
    // keep the order in which they were listed.
    std::stable_sort(elements.begin(), elements.end(), [](const TIcnsElement& a, const TIcnsElement& b) {
        return std::uint64_t(a.Width) * std::uint64_t(a.Height) > std::uint64_t(b.Width) * std::uint64_t(b.Height);
    });
    std::string firstError;
    for (const TIcnsElement& element : elements) {
        // Four bytes a pixel: 1024 x 1024 needs 4,194,304. An element over the budget is passed
        // over without setting firstError, so an empty firstError after the loop means that the
        // budget ruled out every element.
        if (4 * std::uint64_t(element.Width) * std::uint64_t(element.Height) > DecodingBudget(bytes.size())) continue;
        // A PNG's rows take at least one bit per pixel: a header that its data cannot fill is
        // refused before its pixels are allocated.
        if (element.Kind == TIcnsElement::TKind::Png &&
            PngRowBytes(std::uint64_t(element.Width), std::uint64_t(element.Height), 1) > MaxDeflateOutput(element.Length)) {
            if (firstError.empty()) firstError = Tr("the PNG entry announces more pixels than its data can hold");
            continue;
        }
        try {
            return Picture(DecodeIcnsElement(bytes, element), extras);
        } catch (const Exception& e) {
            // Only the first failure is kept; given the sort, it belongs to the largest element
            // that got this far.
            if (firstError.empty()) firstError = e.what();
        }
    }
    FailIcon(fileName, firstError.empty() ? Tr("its pictures exceed what decoding this file may take") : firstError);
}

// A program's first icon group (its first cursor group when it has no icons).
TIconFile ProgramIcon(const std::string& fileName) {
    // This decodes all groups although one is used, so a damaged group fails the call even when it
    // is not the one wanted.
    std::vector<TProgramIcon> groups = LoadProgramIcons(fileName);
    if (groups.empty()) FailIcon(fileName, Tr("the program holds no icons"));
    const auto group = std::find_if(groups.begin(), groups.end(), [](const TProgramIcon& g) { return !g.Icon.Cursor; });
    return std::move(group != groups.end() ? *group : groups.front()).Icon;
}

}  // namespace

// DecodeIcnsElement needs the bytes an element was listed from, so both are returned together.
TIcnsFile LoadIcnsFile(const std::string& fileName) {
    TIcnsFile file;
    file.Bytes = ReadWholeFile(fileName);
    try {
        file.Elements = ListIcnsElements(file.Bytes);
    } catch (const Exception& e) {
        FailIcon(fileName, e.what());
    }
    return file;
}

std::vector<TProgramIcon> LoadProgramIcons(const std::string& fileName) {
    const std::vector<std::uint8_t> bytes = ReadWholeFile(fileName);
    std::vector<TProgramIconGroup> groups;
    try {
        groups = ReadProgramIconGroups(bytes);
    } catch (const Exception& e) {
        FailIcon(fileName, e.what());
    }
    // The groups share the program's budget: each is read within what is left of it.
    std::vector<TProgramIcon> icons;
    std::uint64_t left = DecodingBudget(bytes.size());
    for (TProgramIconGroup& group : groups) {
        // The name is moved into icon before the reading starts, so that the failure message can
        // use it. One group that fails ends the load, and those read before it are dropped.
        TProgramIcon icon{std::move(group.Name), {}};
        try {
            icon.Icon = ReadIconFile(std::move(group.IconFile), {left, MaxDeflateOutput});
        } catch (const Exception& e) {
            FailIcon(fileName, icon.Name + ": " + e.what());
        }
        // Decoded pixels are charged to the budget. The minimum stops the unsigned subtraction at
        // zero: with 3000 left, an entry whose Pixels.size() is 4096 takes 3000, where a plain
        // subtraction would wrap round to an enormous budget.
        for (const TIconFileEntry& entry : icon.Icon.Entries) left -= std::min<std::uint64_t>(left, entry.Decoded.Image.Pixels.size());
        icons.push_back(std::move(icon));
    }
    return icons;
}

TIconFile LoadIconFile(const std::string& fileName) {
    std::vector<std::uint8_t> bytes = ReadWholeFile(fileName);
    // Taken before the move: the evaluation order of arguments is not fixed, so bytes.size()
    // inside the call could see an emptied vector.
    const std::uint64_t size = bytes.size();
    return ReadIcon(fileName, std::move(bytes), size);
}

TBitmap LoadIconPicture(const std::string& fileName, TPictureExtras& extras) {
    return BestEntryPicture(fileName, LoadIconFile(fileName), extras);
}

TBitmap LoadIcnsPicture(const std::string& fileName, TPictureExtras& extras) {
    return LargestIcnsPicture(fileName, extras);
}

TBitmap LoadProgramIconPicture(const std::string& fileName, TPictureExtras& extras) {
    return BestEntryPicture(fileName, ProgramIcon(fileName), extras);
}

}  // namespace pictavo
