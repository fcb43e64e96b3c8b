// pictavo-convert --list and --check: the entries of icons and cursors, each finding on a
// small crafted file, the exit statuses, and the JSON forms.

#include "icons/icon_entries.h"
#include "icons/png_encoder.h"
#include "platform/byte_order.h"
#include "tests/cli/run_convert.h"
#include "tests/support/file_bytes.h"
#include "tests/support/icns_builder.h"
#include "tests/support/icon_bytes.h"
#include "tests/support/icon_file_entries.h"
#include "tests/support/pe_builder.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/straight_pictures.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace pictavo {
namespace {

namespace fs = std::filesystem;
using test::DirectoryEntryAt;
using test::IconBytes;

// The -1 start value differs from every exit status the tests expect (0, 1, 2 and 4), so a run
// that never set the code can't pass for one of them.
struct Output {
    int code = -1;
    std::string out, err;
};

// Builds one square entry from the shared test picture, so calls with the same arguments stand for
// the same picture. With hardAlpha each alpha is forced to an end of the range before encoding:
// 127 becomes 0 and 128 becomes 255. A failed encoding is reported by EXPECT_EQ, but the entry is
// still returned and the test goes on.
TIconEntry Straight(int side, bool png, bool hardAlpha = false) {
    TRgbaImage image = test::StraightPicture(side, side);
    if (hardAlpha)
        for (std::size_t i = 3; i < image.Pixels.size(); i += 4) image.Pixels[i] = image.Pixels[i] < 128 ? 0 : 255;
    TIconEntry entry;
    EXPECT_EQ(MakeStraightIconEntry(image, png, entry), 0);
    return entry;
}

// Every side Windows asks for, soft alpha, PNG only at 256.
std::vector<TIconEntry> SoundEntries() {
    // The order matters to callers that pick entries by index: 0 is 16, 1 is 20, 2 is 32, 3 is 40,
    // 4 is 48 and 5 is the PNG of 256.
    std::vector<TIconEntry> entries;
    for (int side : {16, 20, 32, 40, 48}) entries.push_back(Straight(side, false));
    entries.push_back(Straight(256, true));
    return entries;
}

// GoogleTest builds a new fixture object for each test, so tests share no scratch directory and
// may reuse names such as app.ico.
class ConvertInspectionTest : public ::testing::Test {
protected:
    std::string PathOf(const std::string& name) const { return scratch_.File(name); }

    // Returns the path so that a call can stand directly in an argument list. Tests that loop over
    // cases write the same name again and rely on the new bytes replacing the old.
    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        test::WriteFileBytes(PathOf(name), bytes);
        return PathOf(name);
    }

    // Both streams go through files in the scratch directory whose names are the same for every
    // call, so their text is copied into the result before another run can replace it.
    Output Run(const std::vector<std::string>& args) const {
        Output o;
        o.code = test::RunConvert(args, PathOf(".stdout"), PathOf(".stderr"));
        const test::FileBytes out = test::ReadFileBytes(PathOf(".stdout")), err = test::ReadFileBytes(PathOf(".stderr"));
        o.out.assign(out.begin(), out.end());
        o.err.assign(err.begin(), err.end());
        return o;
    }

    // The codes --check --json gives for one file.
    std::multiset<std::string> Codes(const std::string& file, int* code = nullptr) const {
        // If the program prints no valid JSON, the parsed array is empty: the size check fails
        // with both streams shown, and the lookups below yield an empty set instead of crashing.
        const Output o = Run({"--check", "--json", file});
        if (code) *code = o.code;
        // A multiset keeps repeats, so a finding reported twice does not compare equal to one
        // expected once.
        std::multiset<std::string> codes;
        const QJsonArray files = QJsonDocument::fromJson(QByteArray::fromStdString(o.out)).object()["files"].toArray();
        EXPECT_EQ(files.size(), 1) << o.out << o.err;
        for (const QJsonValue& finding : files[0].toObject()["findings"].toArray())
            codes.insert(finding.toObject()["code"].toString().toStdString());
        return codes;
    }

    test::ScratchDir scratch_;
};

TEST_F(ConvertInspectionTest, ListGivesEveryEntryAndACursorsHotSpot) {
    std::vector<TIconEntry> entries = {Straight(16, false), Straight(256, true)};
    const std::string icon = Write("app.ico", IconBytes(entries));
    // Only the 16 x 16 entry is left for the cursor, and it is unchanged as entries[0], so the
    // size expectations below hold for both files.
    entries.resize(1);
    // A cursor's directory stores the hot spot in the two fields an icon uses for planes and bit
    // count, so these values become x = 3 and y = 9.
    entries[0].Planes = 3;
    entries[0].BitCount = 9;
    const std::string cursor = Write("arrow.cur", IconBytes(entries, 2));
    const Output o = Run({"--list", icon, cursor});
    EXPECT_EQ(o.code, 0) << o.err;
    // The whole text is compared, so file order, numbering from 1 and the singular "1 entry" are
    // all fixed here. The cursor must still show 32 bits although its directory field holds 9, so
    // the depth can't be taken from that field.
    EXPECT_EQ(o.out, icon + ": ICO, 2 entries\n" +                                                       //
                         "  1  16 x 16  32 bits  BMP  " + std::to_string(entries[0].Data.size()) + " bytes\n" +  //
                         "  2  256 x 256  32 bits  PNG  " + std::to_string(Straight(256, true).Data.size()) + " bytes\n" +
                         cursor + ": CUR, 1 entry\n" +  //
                         "  1  16 x 16  32 bits  BMP  " + std::to_string(entries[0].Data.size()) + " bytes  hot spot 3,9\n");

    // The same cursor in JSON: the hot spot is an object with x and y, and the byte count is a
    // number.
    const Output json = Run({"--list", "--json", cursor});
    ASSERT_EQ(json.code, 0);
    const QJsonObject file = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).object()["files"][0].toObject();
    EXPECT_EQ(file["type"].toString(), "CUR");
    const QJsonObject entry = file["entries"][0].toObject();
    EXPECT_EQ(entry["width"].toInt(), 16);
    EXPECT_EQ(entry["format"].toString(), "BMP");
    EXPECT_EQ(entry["bytes"].toInt(), int(entries[0].Data.size()));
    EXPECT_EQ(entry["hotSpot"].toObject()["x"].toInt(), 3);
    EXPECT_EQ(entry["hotSpot"].toObject()["y"].toInt(), 9);
}

TEST_F(ConvertInspectionTest, FilesThatCannotBeReadGiveOneAndTheOthersAreStillListed) {
    const std::string icon = Write("app.ico", IconBytes({Straight(16, false)}));
    const std::string text = Write("notes.ico", {'h', 'e', 'l', 'l', 'o'});
    // The two unreadable files come before the good one, so the icon shows up in the output only
    // if the program goes on after a failure.
    for (const char* mode : {"--list", "--check"}) {
        SCOPED_TRACE(mode);
        const Output o = Run({mode, text, PathOf("missing.ico"), icon});
        // With --check the icon has findings too, as it holds nothing but a side of 16, and
        // findings alone give 4. Expecting 1 here fixes that an unreadable file takes precedence.
        EXPECT_EQ(o.code, 1);
        EXPECT_NE(o.err.find(text + ": no icon, cursor, ICNS file or program"), std::string::npos) << o.err;
        EXPECT_NE(o.err.find("missing.ico"), std::string::npos) << o.err;
        // For --check this matches a finding line, because a file without findings prints nothing.
        EXPECT_NE(o.out.find(icon + ": "), std::string::npos) << o.out;
    }
    // Wrong usage gives 2: --json without a mode, both modes at once, and a mode without files.
    EXPECT_EQ(Run({"--json", icon}).code, 2);
    EXPECT_EQ(Run({"--list", "--check", icon}).code, 2);
    EXPECT_EQ(Run({"--list"}).code, 2);
}

TEST_F(ConvertInspectionTest, OurOwnIconHasNoFinding) {
    const TRgbaImage picture = test::StraightPicture(64, 64);
    // QImage uses the pixel memory without copying it, so picture must outlive image. The row
    // length is 4 * 64 = 256 bytes.
    const QImage image(picture.Pixels.data(), picture.Width, picture.Height, 4 * picture.Width, QImage::Format_RGBA8888);
    ASSERT_TRUE(image.save(QString::fromStdString(PathOf("in.png"))));
    const std::string out = PathOf("sound.ico");
    ASSERT_EQ(Run({PathOf("in.png"), out, "--size", "16,20,32,40,48,256"}).code, 0);
    const Output o = Run({"--check", out});
    EXPECT_EQ(o.code, 0) << o.out << o.err;
    // A file without findings leaves standard output empty; there is no line to say that it is
    // sound.
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(Run({"--check", Write("crafted.ico", IconBytes(SoundEntries()))}).code, 0);

    // An opaque photo that is not square, padded into its entries: alpha 0 and 255 only, but
    // around a rectangle, which no soft alpha would change.
    QImage photo(64, 40, QImage::Format_RGB32);
    // RGB32 carries no alpha, so transparency in the icon can come only from the padding. Fitted
    // into a side of 16, the picture is 10 rows high and 6 rows are left to fill.
    photo.fill(QColor(40, 120, 200));
    ASSERT_TRUE(photo.save(QString::fromStdString(PathOf("photo.png"))));
    ASSERT_EQ(Run({PathOf("photo.png"), PathOf("photo.ico"), "--size", "16,20,32,40,48,256"}).code, 0);
    const Output padded = Run({"--check", PathOf("photo.ico")});
    EXPECT_EQ(padded.code, 0) << padded.out << padded.err;
}

// Each case starts from the sound entries and breaks one thing. The full set of codes is compared,
// so a case also fails when its change brings out a finding it does not list.
TEST_F(ConvertInspectionTest, EachFindingOnItsOwnFile) {
    const std::vector<TIconEntry> sound = SoundEntries();
    auto without = [&](std::size_t index) {
        std::vector<TIconEntry> entries = sound;
        entries.erase(entries.begin() + std::ptrdiff_t(index));
        return IconBytes(entries);
    };
    auto replaced = [&](std::size_t index, TIconEntry entry) {
        std::vector<TIconEntry> entries = sound;
        entries[index] = std::move(entry);
        return IconBytes(entries);
    };
    auto with = [&](TIconEntry extra) {
        std::vector<TIconEntry> entries = sound;
        entries.push_back(std::move(extra));
        return IconBytes(entries);
    };
    // Takes the bytes by value, so the caller's copy stays intact and calls can be nested. The
    // offset counts within one 16-byte directory entry: 0 and 1 are width and height, 6 the bit
    // count, 8 the data size and 12 the data offset. The last argument is the field's size in
    // bytes; anything but 1 or 2 writes four.
    auto patched = [](std::vector<std::uint8_t> bytes, std::size_t index, std::size_t at, std::uint32_t value, int width) {
        std::uint8_t* field = DirectoryEntryAt(bytes, index) + at;
        if (width == 1) *field = std::uint8_t(value);
        else if (width == 2) PutLE16(field, std::uint16_t(value));
        else PutLE32(field, value);
        return bytes;
    };
    const std::size_t last = sound.size();  // index of an added entry
    // An added directory entry for the data of the first, which the file does not repeat.
    auto extraEntry = [&](std::uint32_t offset) {
        // The added entry is built with its own copy of the data, pointed elsewhere, and then that
        // copy is cut off the end. This relies on the last entry's data being last in the file;
        // left in place, the copy would be bytes no entry claims.
        std::vector<std::uint8_t> bytes = patched(with(sound[0]), last, 12, offset, 4);
        bytes.resize(bytes.size() - sound[0].Data.size());
        return bytes;
    };
    std::vector<std::uint8_t> longer = IconBytes(sound);
    // These four bytes give the last entry room to claim 4 bytes too many and still end inside the
    // file, so the size is the only thing wrong.
    longer.insert(longer.end(), 4, 0);
    TIconEntry garbage;
    // A side of 24 is neither among the sound entries nor one that must be present, so the damaged
    // entry can't also count as a duplicate or as a missing side.
    garbage.Width = garbage.Height = 24;
    // Sixty equal bytes form neither a PNG signature nor a bitmap header, so the data can't be
    // read as a picture.
    garbage.Data.assign(60, 0x5A);
    TIconEntry large = Straight(512, true);
    TIconEntry maskless = Straight(32, false);
    // Keeps the 40-byte header and 4 * 32 * 32 = 4096 colour bytes, 4136 in all, and drops the
    // 1-bit mask that follows them.
    maskless.Data.resize(40 + 4 * 32 * 32);
    std::vector<std::uint8_t> trailing = IconBytes(sound);
    // Ten bytes after the last entry's data that no directory entry covers.
    trailing.insert(trailing.end(), 10, 0);
    // The directory has one byte for each side and stores 256 as 0. Both bytes of the PNG entry,
    // index 5, are set to 255 instead.
    std::vector<std::uint8_t> stored255 = patched(patched(IconBytes(sound), 5, 0, 255, 1), 5, 1, 255, 1);
    const TRgbaImage pngPixels = test::StraightPicture(8, 8);
    const QImage png(pngPixels.Pixels.data(), 8, 8, 32, QImage::Format_RGBA8888);
    // The format is given explicitly because QImage would otherwise choose it from the .ico
    // suffix.
    ASSERT_TRUE(png.save(QString::fromStdString(PathOf("picture.ico")), "PNG"));

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::multiset<std::string> codes;
    };
    // Two offsets are worked out from the layout of a 6-byte header and 16 bytes per entry. With
    // seven entries the data begins at 6 + 16 * 7 = 118, so the added entry shares the first one's
    // bytes and repeats its side. With six entries the directory ends at 102, so offset 10 lies
    // inside it; what is read there is no picture, and the side of 16 is then missing as well.
    const Case cases[] = {
        {"no 48", without(4), {"missing-size"}},
        {"no 16", without(0), {"missing-size"}},
        {"no 20", without(1), {"missing-high-dpi-size"}},
        {"256 stored as 255", stored255, {"stored-as-255"}},
        {"side above 256", with(large), {"too-large"}},
        {"PNG of 48", replaced(4, Straight(48, true)), {"small-png"}},
        {"alpha of 0 and 255", replaced(2, Straight(32, false, true)), {"alpha-as-mask"}},
        {"no mask", replaced(2, maskless), {"missing-mask"}},
                {"directory size", patched(patched(IconBytes(sound), 2, 0, 30, 1), 2, 1, 30, 1), {"directory-size"}},
        {"directory bits", patched(IconBytes(sound), 2, 6, 8, 2), {"directory-bits"}},
        {"directory bytes", patched(longer, 5, 8, std::uint32_t(sound[5].Data.size() + 4), 4), {"directory-bytes"}},
        {"directory offset", extraEntry(0x7FFFFFF0u), {"directory-offset"}},
        {"overlap", extraEntry(6 + 16 * 7), {"overlap", "duplicate-size"}},
        {"inside the directory", patched(IconBytes(sound), 0, 12, 10, 4), {"overlap", "unreadable-entry", "missing-size"}},
        {"trailing data", trailing, {"trailing-data"}},
        {"duplicated size", with(sound[3]), {"duplicate-size"}},
        {"unreadable entry", with(garbage), {"unreadable-entry"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int code = -1;
        EXPECT_EQ(Codes(Write("crafted.ico", c.bytes), &code), c.codes);
        // Findings alone give 4, apart from 1 for unreadable files and 2 for wrong usage.
        EXPECT_EQ(code, 4);
    }
    int code = -1;
    // A readable picture under an icon's name is a finding with status 4, unlike the plain text in
    // notes.ico, which counts as unreadable and gives 1.
    EXPECT_EQ(Codes(PathOf("picture.ico"), &code), std::multiset<std::string>{"not-an-icon"});
    EXPECT_EQ(code, 4);

    // The text form: one line per finding, the entry named, the reason and what it causes.
    const Output o = Run({"--check", Write("crafted.ico", replaced(4, Straight(48, true)))});
    EXPECT_EQ(o.code, 4);
    // Entries are numbered from 1 in the text, so the replaced index 4 appears as entry 5.
    EXPECT_EQ(o.out, PathOf("crafted.ico") +
                         ": entry 5: the 48 x 48 PNG entry is PNG-compressed - Windows XP and some resource compilers "
                         "refuse PNG entries smaller than 256 x 256\n");
}

// Encodes the same picture that Straight uses, so its size can also serve as the expected size of
// a PNG entry with that side.
std::vector<std::uint8_t> Png(int side) { return EncodePng(test::StraightPicture(side, side)); }

TEST_F(ConvertInspectionTest, IcnsFilesAreListedByTypeAndChecked) {
    const std::string icns =
        Write("app.icns", test::IcnsBuilder().Add("ic07", Png(128)).Add("ic13", Png(256)).Add("ic11", Png(32)).Build());
    const Output list = Run({"--list", icns});
    EXPECT_EQ(list.code, 0) << list.err;
    // Elements appear in file order, with the type code at the end of each line. The types ic13
    // and ic11 are the double-resolution forms of 128 and 16, hence their 256 and 32 pixels.
    EXPECT_EQ(list.out, icns + ": ICNS, 3 elements\n" +                                                 //
                            "  1  128 x 128  32 bits  PNG  " + std::to_string(Png(128).size()) + " bytes  ic07\n" +  //
                            "  2  256 x 256  32 bits  PNG  " + std::to_string(Png(256).size()) + " bytes  ic13\n" +  //
                            "  3  32 x 32  32 bits  PNG  " + std::to_string(Png(32).size()) + " bytes  ic11\n");
    EXPECT_EQ(Run({"--check", icns}).code, 0);

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::multiset<std::string> codes;
    };
    // The first case includes ic11, the double-resolution partner of icp4, so that only the PNG
    // data is at fault. In the second, ic13 holds 128 pixels where 256 belong. In the third, ic08
    // stands without its partner ic14.
    const Case cases[] = {
        {"PNG in icp4", test::IcnsBuilder().Add("icp4", Png(16)).Add("ic11", Png(32)).Build(), {"png-in-small-type"}},
        {"ic13 of 128", test::IcnsBuilder().Add("ic07", Png(128)).Add("ic13", Png(128)).Build(), {"wrong-pixel-size"}},
        {"no ic14", test::IcnsBuilder().Add("ic08", Png(256)).Build(), {"missing-retina"}},
        {"PNG named .icns", Png(16), {"not-an-icon"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int code = -1;
        EXPECT_EQ(Codes(Write("crafted.icns", c.bytes), &code), c.codes);
        EXPECT_EQ(code, 4);
    }
}

// A program: one block per icon group, under its resource name; each group checked as an icon.
TEST_F(ConvertInspectionTest, ProgramsAreListedAndCheckedByIconGroup) {
    // The first group is sound and the second is a lone PNG of 48, so findings can come from the
    // second group only.
    const std::vector<std::uint8_t> first = IconBytes(SoundEntries()), second = IconBytes({Straight(48, true)});
    const std::string program = Write("setup.exe", test::PeBuilder(false)
                                                        .AddIconFile("MAINICON", first, 1)
                                                        .AddIconFile("#2", second, 10)
                                                        .Build());
    const Output list = Run({"--list", program});
    EXPECT_EQ(list.code, 0) << list.err;
    EXPECT_EQ(list.out.substr(0, list.out.find('\n') + 1), program + ": EXE/DLL, 2 icon groups\n");
    // The leading line break ties the match to the start of a line. Entry numbers start again at 1
    // in each group.
    EXPECT_NE(list.out.find("\n  group MAINICON: ICO, 6 entries\n    1  16 x 16  32 bits  BMP  "), std::string::npos)
        << list.out;
    EXPECT_NE(list.out.find("\n  group #2: ICO, 1 entry\n    1  48 x 48  32 bits  PNG  " +
                            std::to_string(Png(48).size()) + " bytes\n"),
              std::string::npos)
        << list.out;

    const Output check = Run({"--check", "--json", program});
    EXPECT_EQ(check.code, 4);
    const QJsonArray findings =
        QJsonDocument::fromJson(QByteArray::fromStdString(check.out)).object()["files"][0].toObject()["findings"].toArray();
    // Without this check the loop below would pass on an empty list. Every finding naming #2 also
    // shows that MAINICON had none.
    ASSERT_FALSE(findings.isEmpty());
    for (const QJsonValue& finding : findings) EXPECT_EQ(finding.toObject()["group"].toString(), "#2");
}

// --keep-entries: the sound entries byte for byte under a sound directory, a damaged one
// left out, the sides --size asks for made from the best entry.
TEST_F(ConvertInspectionTest, KeepEntriesKeepsTheirBytesAndFillsTheMissingSides) {
    const std::vector<TIconEntry> own = {Straight(16, false), Straight(48, true), Straight(256, true)};
    std::vector<TIconEntry> entries = own;
    TIconEntry garbage;
    garbage.Width = garbage.Height = 32;
    garbage.Data.assign(60, 0x5A);
    // The order is now 16, the damaged 32, 48, 256 and, after the next line, 16 again. The
    // directory changes below use these positions: 2 for the 48 and 3 for the 256.
    entries.insert(entries.begin() + 1, garbage);
    entries.push_back(own[0]);  // repeated
    std::vector<std::uint8_t> bytes = IconBytes(entries);
    DirectoryEntryAt(bytes, 3)[0] = DirectoryEntryAt(bytes, 3)[1] = 255;  // the 256 entry as 255
    PutLE16(DirectoryEntryAt(bytes, 2) + 6, 8);                           // the 48 entry's bits
    const std::string in = Write("old.ico", bytes), out = PathOf("new.ico");

    // The only entry of side 32 is the damaged one, so 32 has to be made just like 20, while 16,
    // 48 and 256 are already there.
    const Output o = Run({in, out, "--keep-entries", "--size", "16,20,32,48,256"});
    ASSERT_EQ(o.code, 0) << o.err;
    const std::vector<test::IconFileEntry> written = test::ReadIconEntries(out);
    // Three kept entries and two made ones; the damaged and the repeated entry are gone. ASSERT
    // stops the test here because the code below indexes up to 4.
    ASSERT_EQ(written.size(), 5u);
    // Kept entries come first, in their input order. Their data must be identical while the
    // directory is written anew: 256 & 0xFF gives 0 in place of the 255, and the 48 entry's bits
    // are 32 again instead of 8.
    for (std::size_t i = 0; i < own.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(written[i].data, own[i].Data);
        EXPECT_EQ(written[i].width, own[i].Width & 0xFF);
        EXPECT_EQ(written[i].bitCount, 32);
    }
    // The made sides: 32-bit entries of the best entry scaled, BMP under 256.
    const std::pair<int, std::size_t> made[] = {{20, 3}, {32, 4}};
    // The made sides follow the kept entries, at indexes 3 and 4, rather than being sorted in by
    // size.
    for (const auto& [side, index] : made) {
        SCOPED_TRACE(side);
        EXPECT_EQ(written[index].width, side);
        EXPECT_FALSE(written[index].Png());
        EXPECT_EQ(test::PixelsOfBmpEntry(written[index]).Width, side);
    }
    // What is left: the side not asked for, and the kept PNG entry under 256.
    EXPECT_EQ(Codes(out), (std::multiset<std::string>{"missing-high-dpi-size", "small-png"}));

    // Only an icon's entries can be kept, and only into an icon.
    const TRgbaImage pixels = test::StraightPicture(8, 8);
    ASSERT_TRUE(QImage(pixels.Pixels.data(), 8, 8, 32, QImage::Format_RGBA8888).save(QString::fromStdString(PathOf("p.png"))));
    EXPECT_EQ(Run({PathOf("p.png"), PathOf("p.ico"), "--keep-entries"}).code, 2);
    EXPECT_EQ(Run({in, PathOf("new.png"), "--keep-entries"}).code, 2);
    // The refused run must not leave an output file behind.
    EXPECT_FALSE(fs::exists(PathOf("p.ico")));
}

// An icon among a batch's inputs is a picture like the others: its best entry.
TEST_F(ConvertInspectionTest, IconsAreBatchInputs) {
    const std::string icon = Write("app.ico", IconBytes({Straight(16, false), Straight(64, true)}));
    // With PNG turned off the 64 entry is written as BMP, which the pixel comparison below needs.
    const Output o = Run({icon, "--output-dir", PathOf("out"), "--size", "16,64", "--png", "never"});
    ASSERT_EQ(o.code, 0) << o.err;
    const std::vector<test::IconFileEntry> written = test::ReadIconEntries(PathOf("out/app.ico"));
    ASSERT_EQ(written.size(), 2u);
    // Exact equality holds only if the 64 entry was the source and was not scaled; enlarging the
    // 16 entry would give other pixels.
    EXPECT_EQ(test::PixelsOfBmpEntry(written[1]).Pixels, test::StraightPicture(64, 64).Pixels);
}

// --entries all: each entry its own PNG file, named by size and depth; a PNG entry's own
// bytes, a BMP entry's pixels.
TEST_F(ConvertInspectionTest, EntriesAllWritesEachEntryAsItsOwnPicture) {
    // The first and last entries have the same size and depth, so their file names would collide;
    // the later one gets the suffix -2.
    const std::vector<TIconEntry> entries = {Straight(16, false), Straight(256, true), Straight(16, false)};
    const std::string in = Write("app.ico", IconBytes(entries)), dir = PathOf("out");
    const Output o = Run({in, "--output-dir", dir, "--format", "png", "--entries", "all"});
    ASSERT_EQ(o.code, 0) << o.err;
    std::set<std::string> names;
    for (const auto& file : fs::directory_iterator(dir)) names.insert(file.path().filename().string());
    // Comparing the whole set also shows that no further file was written to the directory.
    EXPECT_EQ(names, (std::set<std::string>{"app-16x16-32.png", "app-256x256-32.png", "app-16x16-32-2.png"}));
    EXPECT_EQ(test::ReadFileBytes(dir + "/app-256x256-32.png"), entries[1].Data);
    // The conversion puts the bytes in R, G, B, A order, as in Pixels. Each row is then compared
    // as 16 * 4 = 64 bytes.
    const QImage small = QImage(QString::fromStdString(dir + "/app-16x16-32.png")).convertToFormat(QImage::Format_RGBA8888);
    const TRgbaImage expected = test::StraightPicture(16, 16);
    for (int y = 0; y < 16; ++y)
        EXPECT_TRUE(std::equal(small.constScanLine(y), small.constScanLine(y) + 64, expected.Pixels.begin() + 64 * y)) << y;

    // Again: the pictures are not replaced without --overwrite.
    EXPECT_EQ(Run({in, "--output-dir", dir, "--format", "png", "--entries", "all"}).code, 2);
    // The same command succeeds once replacing is allowed, so the existing files were the reason
    // for the refusal before.
    EXPECT_EQ(Run({in, "--output-dir", dir, "--format", "png", "--entries", "all", "--overwrite"}).code, 0);
    EXPECT_EQ(Run({in, "--output-dir", dir, "--entries", "all"}).code, 2);  // not --format png
    // Writing all entries needs an output directory; a single output file is refused as wrong
    // usage.
    EXPECT_EQ(Run({in, PathOf("x.png"), "--entries", "all"}).code, 2);
}

}  // namespace
}  // namespace pictavo
