/*
 * Turns a parsed icon file, or the element list of an icns file, into a list of findings, each
 * with a code, an entry number, a reason and an effect. Entry numbers count from 1, and 0 marks a
 * finding about the file as a whole. The icon checks run over entries already read and decoded,
 * and compare three accounts of each: the directory's fields, the entry's own header and the
 * decoded pixels. Nothing is decoded or changed here, and findings come out in the order the
 * checks run.
 */
#include "icons/icon_findings.h"

#include <algorithm>
#include <cstdint>

namespace pictavo {

namespace {

std::string Side(int width, int height) { return std::to_string(width) + " x " + std::to_string(height); }

// The alpha of a 32-bit entry holds only 0 and 255, both of them, around an outline that is
// not a rectangle: a mask stored as alpha. A picture padded into its square, opaque inside a
// clear margin, has straight edges that no soft alpha would change.
bool AlphaIsAMask(const TIconFileEntry& entry) {
    // The depth is the one in the entry's own header, so an RGBA PNG of 8 bits per sample is
    // examined as well as a 32-bit BMP.
    if (!entry.Sound() || entry.Header.BitCount != 32) return false;
    const TRgbaImage& image = entry.Decoded.Image;
    std::uint64_t opaque = 0;
    // The box starts inside out, so the first opaque pixel sets all four sides.
    int left = image.Width, top = image.Height, right = -1, bottom = -1;
    for (int y = 0; y < image.Height; ++y)
        for (int x = 0; x < image.Width; ++x) {
            const std::uint8_t alpha = image.Pixels[(std::size_t(y) * std::size_t(image.Width) + std::size_t(x)) * 4 + 3];
            if (alpha == 0) continue;
            // A single partly transparent pixel proves the alpha is soft, and the scan can stop.
            if (alpha != 255) return false;
            ++opaque;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    const std::uint64_t all = std::uint64_t(image.Width) * std::uint64_t(image.Height);
    // Leaving on opaque == 0 also keeps the untouched, inside-out box out of the sum below.
    if (opaque == 0 || opaque == all) return false;
    // The opaque pixels form a filled rectangle exactly when they number as many as their bounding
    // box. A solid 24 x 24 block inside 32 x 32 gives 576 on both sides and is no finding; three
    // pixels in an L fill 3 of a 2 x 2 box's 4 and are one.
    return opaque != std::uint64_t(right - left + 1) * std::uint64_t(bottom - top + 1);
}

// Collects the findings for one file. It keeps a reference, so the file has to outlive the object,
// and Take moves the list out, so an object is good for one call.
class Findings {
public:
    explicit Findings(const TIconFile& file) : file_(file) {}

    std::vector<TIconFinding> Take() {
        // Cursors are not held to the set of sizes that an icon is expected to have.
        if (!file_.Cursor) MissingSides();
        Layout();
        for (std::size_t i = 0; i < file_.Entries.size(); ++i) Entry(int(i) + 1, file_.Entries[i]);
        Duplicates();
        return std::move(found_);
    }

private:
    void Add(const char* code, int entry, std::string reason, std::string effect) {
        found_.push_back({code, entry, std::move(reason), std::move(effect)});
    }

    // The sides of the entries as their own data says, of those that can be read.
    bool HasSide(int side) const {
        // The decoded sides count here, not the directory's, so an entry with a wrong directory
        // size still fills its place. An entry that failed to decode does not, and its size is
        // reported as missing too.
        return std::any_of(file_.Entries.begin(), file_.Entries.end(), [side](const TIconFileEntry& e) {
            return e.Sound() && e.Decoded.Image.Width == side && e.Decoded.Image.Height == side;
        });
    }

    void MissingSides() {
        static constexpr struct {
            int side;
            const char* use;
        } kSides[] = {{16, "Windows scales another entry for the title bar, lists and the notification area, which blurs it"},
                      {32, "Windows scales another entry for the desktop and Alt+Tab at 100 %, which blurs it"},
                      {48, "Windows scales another entry for Explorer's medium icons, which blurs it"},
                      {256, "Windows scales a smaller entry up for large icons and tiles, which blurs it"}};
        for (const auto& s : kSides)
            if (!HasSide(s.side)) Add("missing-size", 0, "no " + Side(s.side, s.side) + " entry", s.use);
        static constexpr struct {
            int side;
            const char* use;
        } kHighDpi[] = {{20, "at 125 % display scaling Windows scales the 16 or 32 entry for small icons"},
                        {40, "at 125 % display scaling Windows scales the 32 or 48 entry for the desktop"}};
        for (const auto& s : kHighDpi)
            if (!HasSide(s.side)) Add("missing-high-dpi-size", 0, "no " + Side(s.side, s.side) + " entry", s.use);
    }

    // Entries outside the file, over the directory or each other, and bytes after them.
    void Layout() {
        // The directory takes 6 bytes and 16 more for each entry, so with two entries it ends at
        // byte 38.
        const std::uint64_t directoryEnd = 6 + 16 * std::uint64_t(file_.Entries.size());
        // Starting at the directory's end means that a file without any entry data in it has
        // everything after the directory counted as trailing.
        std::uint64_t end = directoryEnd;
        for (std::size_t i = 0; i < file_.Entries.size(); ++i) {
            const TIconFileEntry& e = file_.Entries[i];
            const int n = int(i) + 1;
            // Zero bytes also make InFile false, so this case has to be tested first to get its
            // own text.
            if (e.Bytes == 0) {
                Add("directory-offset", n, "the directory gives the entry no bytes", "readers find no picture for it");
                continue;
            }
            if (!e.InFile) {
                Add("directory-offset", n,
                    "the directory puts the entry at byte " + std::to_string(e.Offset) + " with " + std::to_string(e.Bytes) +
                        " bytes, beyond the file's " + std::to_string(file_.Bytes.size()),
                    "readers find no picture for it, and some refuse the whole file");
                continue;
            }
            const std::uint64_t from = e.Offset, to = std::uint64_t(e.Offset) + e.Bytes;
            // The furthest end is kept because entries need not be stored in directory order.
            end = std::max(end, to);
            if (from < directoryEnd)
                Add("overlap", n, "the entry's data starts inside the directory (byte " + std::to_string(from) + ")",
                    "the directory's bytes are read as pixels");
            // Looking only at earlier entries reports each overlapping pair once, under the later
            // one. There is no break, so an entry that overlaps two others gives two findings.
            for (std::size_t j = 0; j < i; ++j) {
                const TIconFileEntry& o = file_.Entries[j];
                if (!o.InFile || o.Bytes == 0) continue;
                // The ranges exclude their ends. An entry at byte 38 with 744 bytes ends at 782,
                // and a neighbour that starts at 782 does not overlap it.
                if (from < std::uint64_t(o.Offset) + o.Bytes && std::uint64_t(o.Offset) < to)
                    Add("overlap", n, "the entry's data overlaps that of entry " + std::to_string(j + 1),
                        "an editor that changes one entry damages the other");
            }
        }
        // Only bytes past the furthest end count; a gap between two entries is not reported.
        if (end < file_.Bytes.size())
            Add("trailing-data", 0,
                std::to_string(file_.Bytes.size() - end) + " bytes after the last entry belong to none",
                "the file is larger than it needs to be; strict readers and packagers refuse it");
    }

    void Entry(int n, const TIconFileEntry& e) {
        // Layout has already reported such an entry.
        if (!e.InFile) return;
        // The checks below need decoded pixels, so an unreadable entry gets this one finding and
        // no more from here.
        if (!e.Decoded.Ok()) {
            Add("unreadable-entry", n, "the entry cannot be read: " + e.Decoded.Error,
                "Windows shows another entry scaled, or nothing");
            return;
        }
        const int width = e.Decoded.Image.Width, height = e.Decoded.Image.Height;
        const std::string what = Side(width, height) + (e.Header.Png ? " PNG" : " BMP");
        if (width > 256 || height > 256)
            Add("too-large", n, "the entry is " + Side(width, height) + ", larger than an icon's 256 x 256",
                "Windows ignores it and the directory cannot state its size");
        // This is told apart from other wrong sizes because the else below would report it again
        // as directory-size: a stored 255 reads as 255 against a decoded 256. A side above 256 is
        // left out of that comparison, since no directory byte could match it.
        const bool stored255 = (width == 256 && e.StoredWidth == 255) || (height == 256 && e.StoredHeight == 255);
        if (stored255)
            Add("stored-as-255", n, "the directory gives the 256 x 256 entry as 255 instead of 0",
                "Windows takes it for a 255-pixel entry and shows the 128 entry scaled instead");
        else if ((width <= 256 && e.Width() != width) || (height <= 256 && e.Height() != height))
            Add("directory-size", n,
                "the directory says " + Side(e.Width(), e.Height()) + ", the entry is " + Side(width, height),
                "Windows picks the entry for the wrong size and scales it");
        // A PNG entry is shown from its RGBA whatever its own depth.
        if (!file_.Cursor && !e.Header.Png && e.BitCount != 0 && e.Header.BitCount != 0 && e.BitCount != e.Header.BitCount)
            Add("directory-bits", n,
                "the directory says " + std::to_string(e.BitCount) + " bits, the entry has " +
                    std::to_string(e.Header.BitCount),
                "Windows may pick a shallower entry over a deeper one");
        // The header's count never exceeds the data it was read from, so a difference means spare
        // bytes at the end. A 32-bit entry with a mask cut off partway shows up here as well as
        // under missing-mask, as its count stops after the colour rows.
        if (e.Header.Bytes != 0 && e.Header.Bytes != e.Bytes)
            Add("directory-bytes", n,
                "the directory says " + std::to_string(e.Bytes) + " bytes, the entry takes " +
                    std::to_string(e.Header.Bytes),
                "the extra bytes are carried along unused; strict readers refuse the entry");
        if (e.Decoded.NoMask)
            Add("missing-mask", n, "the 32-bit entry has no AND mask after its pixels",
                "readers that draw the mask (Windows XP, icon editors, resource compilers) read past the entry or refuse it");
        // Both sides have to be below 256, so a 256 x 128 PNG is not reported.
        if (e.Header.Png && width < 256 && height < 256)
            Add("small-png", n, "the " + what + " entry is PNG-compressed",
                "Windows XP and some resource compilers refuse PNG entries smaller than 256 x 256");
        // A 32-bit BMP whose stored alpha is all 0 can be reported here too, because the decoder
        // has filled its alpha from the mask.
        if (AlphaIsAMask(e))
            Add("alpha-as-mask", n, "the 32-bit entry's alpha is only 0 and 255",
                "its edges are jagged: the soft alpha was lost to a mask");
    }

    // Two readable entries of the same size and depth: one of them is never shown.
    void Duplicates() {
        for (std::size_t i = 0; i < file_.Entries.size(); ++i) {
            const TIconFileEntry& e = file_.Entries[i];
            if (!e.Sound()) continue;
            for (std::size_t j = 0; j < i; ++j) {
                const TIconFileEntry& o = file_.Entries[j];
                // The depth compared is that of the entry's own header. A PNG and a BMP of the
                // same size count as repeats when both have 32 bits, but an 8-bit palette PNG
                // beside a 32-bit BMP does not.
                if (o.Sound() && o.Decoded.Image.Width == e.Decoded.Image.Width &&
                    o.Decoded.Image.Height == e.Decoded.Image.Height && o.Header.BitCount == e.Header.BitCount) {
                    Add("duplicate-size", int(i) + 1,
                        "the entry repeats the size and depth of entry " + std::to_string(j + 1) + " (" +
                            Side(e.Decoded.Image.Width, e.Decoded.Image.Height) + ", " +
                            std::to_string(e.Header.BitCount) + " bits)",
                        "Windows shows only one of them");
                    // Stopping at the first match gives one finding per repeated entry: of three
                    // equal entries, the second and the third are reported, both naming the first.
                    break;
                }
            }
        }
    }

    const TIconFile& file_;
    std::vector<TIconFinding> found_;
};

}  // namespace

std::vector<TIconFinding> FindIconProblems(const TIconFile& file) { return Findings(file).Take(); }

// Checks the elements one by one, then looks for missing 2x partners across the whole list.
// Elements are numbered from 1 in list order, and the missing partners carry 0.
std::vector<TIconFinding> FindIcnsProblems(const std::vector<TIcnsElement>& elements) {
    using TKind = TIcnsElement::TKind;
    std::vector<TIconFinding> found;
    auto has = [&](const char* type) {
        return std::any_of(elements.begin(), elements.end(), [type](const TIcnsElement& e) { return e.Type == type; });
    };
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const TIcnsElement& e = elements[i];
        const int n = int(i) + 1;
        if (e.Kind == TKind::Png && (e.Type == "icp4" || e.Type == "icp5" || e.Type == "icp6"))
            found.push_back({"png-in-small-type", n, "the " + e.Type + " element holds PNG data",
                             "some macOS versions show nothing for PNG data in icp4, icp5 and icp6; they expect "
                             "ARGB or run-length data"});
        const int side = IcnsTypeSide(e.Type);
        // A side of 0 or less, JPEG 2000 data and data of kind Other are passed over, so only the
        // remaining kinds have their sides compared with the type's.
        if (side > 0 && e.Kind != TKind::Other && e.Kind != TKind::Jpeg2000 && (e.Width != side || e.Height != side))
            found.push_back({"wrong-pixel-size", n,
                             "the " + e.Type + " element is " + Side(e.Width, e.Height) + ", its type stands for " +
                                 Side(side, side),
                             "macOS shows it at the wrong size, or blurred on Retina displays"});
    }
    // Each 1x type and the 2x type of the same points.
    static constexpr struct {
        const char* base;
        const char* retina;
        int points;
    } kRetina[] = {{"icp4", "ic11", 16}, {"is32", "ic11", 16}, {"icp5", "ic12", 32}, {"il32", "ic12", 32},
                   {"ic07", "ic13", 128}, {"it32", "ic13", 128}, {"ic08", "ic14", 256}, {"ic09", "ic10", 512}};
    // Two 1x types can share one 2x partner. With icp4 and is32 both present and ic11 absent, only
    // the first in the table, icp4, is named, and ic11 is reported once.
    std::vector<std::string> reported;
    for (const auto& r : kRetina) {
        if (!has(r.base) || has(r.retina) ||
            std::find(reported.begin(), reported.end(), r.retina) != reported.end())
            continue;
        reported.push_back(r.retina);
        // The sides named are in points, so 16 x 16 at 2x stands for a picture of 32 x 32 pixels.
        found.push_back({"missing-retina", 0,
                         std::string("no ") + r.retina + " element (" + Side(r.points, r.points) + " at 2x) beside " +
                             r.base,
                         "Retina displays show the " + Side(r.points, r.points) + " picture scaled up, blurred"});
    }
    return found;
}

}  // namespace pictavo
