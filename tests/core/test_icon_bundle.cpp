// The files of a bundle, each read back: the icons by their entries, the PNG files by Qt,
// the manifest as JSON.
#include "core/icon_bundle.h"

#include "core/conversion.h"
#include "icons/icns_file.h"
#include "platform/exception.h"
#include "raster/alpha_bitmap.h"
#include "tests/support/bitmaps.h"
#include "tests/support/icns_elements.h"
#include "tests/support/icon_file_entries.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/side_drawing.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>

namespace pictavo {
namespace {

// Serves as a marker: the tests compare the SVG files of the bundle with this text byte for byte,
// while the pixels come from SideDrawing.
constexpr char kSvgText[] = "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'/>";

// No Drawing is set, which is what makes a source a raster one and keeps SVG files out of its
// bundle.
TIconSource Raster(int width, int height) {
    TIconSource source;
    source.File = "hand.png";
    source.Extras.Straight = std::make_shared<TRgbaImage>(test::StraightPicture(width, height));
    source.Image = BitmapFromStraightRgba(*source.Extras.Straight);
    return source;
}

// The drawing is shared with the source and stays available for rendering at each side, while
// Image and Straight hold it at 100 by 100.
TIconSource Drawing() {
    TIconSource source;
    const auto drawing = std::make_shared<test::SideDrawing>(kSvgText);
    source.File = "logo.svg";
    source.Extras.Drawing = drawing;
    source.Extras.Straight = std::make_shared<TRgbaImage>(drawing->Render(100, 100));
    source.Image = BitmapFromStraightRgba(*source.Extras.Straight);
    return source;
}

// Background and InsetPercent keep their defaults here; the margin test sets them itself.
TBundleOptions Options(unsigned parts = kAllBundleParts) {
    TBundleOptions options;
    options.Name = "app";
    options.Parts = parts;
    options.Icon = {{}, cf32Bit, scLanczos, peAuto, tcAlpha, fiPad};
    return options;
}

using TFiles = std::map<std::string, std::vector<std::uint8_t>>;

TFiles FilesOf(std::span<const TIconSource> sources, const TBundleOptions& options) {
    TFiles files;
    for (TFolderFile& file : MakeIconBundle(sources, options)) {
        // Two files with one path would silently become one in the map, so a repeat is reported
        // before it is stored.
        EXPECT_FALSE(files.count(file.Path)) << file.Path;
        files[file.Path] = std::move(file.Bytes);
    }
    return files;
}

// The fixed format gives bytes in R, G, B, A order with straight alpha, the layout that PixelsOf
// copies. Bytes that are no PNG give a null image of width 0, which the size checks catch.
QImage PngOf(const std::vector<std::uint8_t>& bytes) {
    return QImage::fromData(bytes.data(), int(bytes.size()), "png").convertToFormat(QImage::Format_RGBA8888);
}

// Copies row by row, taking 4 * width bytes of each, since a QImage row may be longer than its
// pixels. The image must have four bytes per pixel, as PngOf returns it.
TRgbaImage PixelsOf(const QImage& image) {
    TRgbaImage pixels{image.width(), image.height(), {}};
    for (int y = 0; y < image.height(); ++y)
        pixels.Pixels.insert(pixels.Pixels.end(), image.constScanLine(y), image.constScanLine(y) + 4 * image.width());
    return pixels;
}

// The reader wants a path, so the bytes pass through a scratch file that lasts until the entries
// have been read.
std::vector<test::IconFileEntry> EntriesOf(const std::vector<std::uint8_t>& bytes) {
    test::ScratchDir scratch;
    test::WriteFileBytes(scratch.File("x.ico"), bytes);
    return test::ReadIconEntries(scratch.File("x.ico"));
}

// Every file at its size, each picture from its best source: the hand-drawn 16 px picture
// pixel for pixel, the drawing for the rest.
TEST(IconBundle, EveryFileAtItsSizeFromItsBestSource) {
    // The drawing comes first and the 16 px raster second, so a bundle that simply took the first
    // source would fail at side 16.
    const std::vector<TIconSource> sources{Drawing(), Raster(16, 16)};
    const TFiles files = FilesOf(sources, Options());
    const TRgbaImage& hand = *sources[1].Extras.Straight;

    std::set<std::string> expected{"app.ico", "app.icns", "hicolor/scalable/apps/app.svg", "web/favicon.ico",
                                   "web/favicon.svg", "web/site.webmanifest", "web/head.html"};
    std::map<std::string, int> pngSides{{"web/favicon-96x96.png", 96}, {"web/apple-touch-icon.png", 180},
                                        {"web/web-app-manifest-192x192.png", 192},
                                        {"web/web-app-manifest-512x512.png", 512},
                                        {"web/web-app-manifest-maskable-512x512.png", 512}};
    for (int side : kThemeIconSides)
        pngSides["hicolor/" + std::to_string(side) + "x" + std::to_string(side) + "/apps/app.png"] = side;
    for (const auto& [path, side] : pngSides) expected.insert(path);
    std::set<std::string> made;
    for (const auto& [path, bytes] : files) made.insert(path);
    // Comparing whole sets catches a file too many as well as one missing.
    EXPECT_EQ(made, expected);

    for (const auto& [path, side] : pngSides) {
        const QImage png = PngOf(files.at(path));
        EXPECT_EQ(png.width(), side) << path;
        EXPECT_EQ(png.height(), side) << path;
        // The drawing's red samples tell the side it was rendered at.
        if (side != 16 && path.find("apple") == std::string::npos && path.find("maskable") == std::string::npos) {
            // The red sample is one byte, so sides wrap: 192 reads 192, but 512 reads 0. Side 16
            // is left out because it comes from the raster, and the touch icon and the maskable
            // picture because they are laid on a background.
            EXPECT_EQ(qRed(png.pixel(side / 2, side / 2)), side % 256) << path;
        }
    }
    // Source and target are both 16 px, so exact equality is right here: any scaling or
    // premultiplying on the way would show.
    EXPECT_EQ(PixelsOf(PngOf(files.at("hicolor/16x16/apps/app.png"))).Pixels, hand.Pixels);
    EXPECT_EQ(std::string(files.at("web/favicon.svg").begin(), files.at("web/favicon.svg").end()), kSvgText);
    EXPECT_EQ(files.at("web/favicon.svg"), files.at("hicolor/scalable/apps/app.svg"));

    const auto windows = EntriesOf(files.at("app.ico"));
    ASSERT_EQ(windows.size(), std::size(kWindowsIconSides));
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const int side = kWindowsIconSides[i];
        // An icon directory keeps the width in one byte, where 256 is written as 0; 256 % 256
        // gives just that and smaller sides are unchanged.
        EXPECT_EQ(windows[i].width, side % 256);
        EXPECT_EQ(windows[i].bitCount, 32);
        // The 256 px entry alone is stored as PNG. The others are bitmaps, which is why the last
        // one can be read with PixelsOfBmpEntry below.
        EXPECT_EQ(windows[i].Png(), side == 256) << side;
    }
    // Sides run from large to small, so the hand-drawn 16 px picture is the last entry here and
    // the third in the favicon.
    EXPECT_EQ(test::PixelsOfBmpEntry(windows.back()).Pixels, hand.Pixels);
    const auto favicon = EntriesOf(files.at("web/favicon.ico"));
    ASSERT_EQ(favicon.size(), 3u);
    EXPECT_EQ(favicon[0].width, 48);
    EXPECT_EQ(favicon[2].width, 16);
    EXPECT_EQ(test::PixelsOfBmpEntry(favicon[2]).Pixels, hand.Pixels);

    const test::FileBytes icns(files.at("app.icns").begin(), files.at("app.icns").end());
    // Without this flag a file lacking ic04 would pass, as the comparison in the loop would not
    // run.
    bool sixteen = false;
    for (const test::IcnsElement& element : test::IcnsElementsOf(icns))
        if (element.Type == "ic04") {
            sixteen = true;
            EXPECT_EQ(test::PixelsOfIcnsElement(element, 16).Pixels, hand.Pixels);
        }
    EXPECT_TRUE(sixteen);

    // The Apple touch icon is opaque, on white.
    const QImage touch = PngOf(files.at("web/apple-touch-icon.png"));
    for (int y = 0; y < touch.height(); ++y)
        for (int x = 0; x < touch.width(); ++x) ASSERT_EQ(qAlpha(touch.pixel(x, y)), 255);
    EXPECT_EQ(touch.pixel(0, 0), qRgb(255, 255, 255));  // fully transparent in the drawing
}

// The manifest is JSON naming every icon of the folder with its true size, type and
// purpose; head.html links files that are there.
TEST(IconBundle, ManifestAndHeadNameTheFilesThatAreThere) {
    const std::vector<TIconSource> sources{Drawing()};
    const TFiles files = FilesOf(sources, Options(bpWeb));
    const std::vector<std::uint8_t>& text = files.at("web/site.webmanifest");
    QJsonParseError error;
    const QJsonDocument manifest =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(text.data()), qsizetype(text.size())), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    EXPECT_EQ(manifest["name"].toString(), "app");
    const QJsonArray icons = manifest["icons"].toArray();
    std::set<std::string> purposes;
    for (const QJsonValue& icon : icons) {
        // The manifest names its icons relative to its own folder, while the bundle's paths start
        // at the root; hence the added "web/".
        const std::string src = "web/" + icon["src"].toString().toStdString();
        ASSERT_TRUE(files.count(src)) << src;
        const std::string type = icon["type"].toString().toStdString();
        purposes.insert(icon["purpose"].toString().toStdString());
        if (type == "image/svg+xml") {
            // A scalable icon has no pixel size to compare, so its entry says "any" and skips the
            // PNG checks.
            EXPECT_EQ(icon["sizes"].toString(), "any");
            continue;
        }
        EXPECT_EQ(type, "image/png");
        const QImage png = PngOf(files.at(src));
        // The size stated in the manifest is held against the decoded picture, not against the
        // number in the file name.
        EXPECT_EQ(icon["sizes"].toString(), QString("%1x%2").arg(png.width()).arg(png.height())) << src;
    }
    // The count matters because the loop above would pass on an empty array.
    EXPECT_EQ(icons.size(), 4);
    EXPECT_EQ(purposes, (std::set<std::string>{"any", "maskable"}));

    const std::string head(files.at("web/head.html").begin(), files.at("web/head.html").end());
    // Links are written from the site's root. The group captures the name without the leading
    // slash, so href="/favicon.ico" is looked up as "web/favicon.ico".
    const std::regex href("href=\"/([^\"]+)\"");
    int links = 0;
    for (auto it = std::sregex_iterator(head.begin(), head.end(), href); it != std::sregex_iterator(); ++it, ++links)
        EXPECT_TRUE(files.count("web/" + (*it)[1].str())) << (*it)[1].str();
    EXPECT_EQ(links, 5);
}

// The maskable picture keeps inside the central 80 % on the background, and --inset widens
// that margin and puts one around the macOS pictures.
TEST(IconBundle, MaskableAndMacosMargins) {
    const std::vector<TIconSource> sources{Drawing()};
    // Outside the margin nothing but the background; right inside it the picture.
    const auto checkMargin = [](const QImage& image, int margin, QRgb outside) {
        // With side 512 and margin 51, columns 0 to 50 and 461 to 511 must be plain background,
        // and likewise the rows. Column 52 must differ from it somewhere, which shows that the
        // margin is no wider than asked. Column 51 itself is not tested for content.
        bool inside = false;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const bool out = x < margin || y < margin || x >= image.width() - margin || y >= image.height() - margin;
                if (out) ASSERT_EQ(image.pixel(x, y), outside) << x << "," << y << " margin " << margin;
                else if (x == margin + 1 && image.pixel(x, y) != outside) inside = true;
            }
        EXPECT_TRUE(inside) << margin;
    };
    TBundleOptions options = Options(bpWeb | bpMacos);
    options.Background = RGB(0, 128, 255);
    TFiles files = FilesOf(sources, options);
    // The central 80 % of 512 is 409.6 pixels, which leaves 51.2 on each side: 51 whole pixels of
    // background.
    checkMargin(PngOf(files.at("web/web-app-manifest-maskable-512x512.png")), 51, qRgba(0, 128, 255, 255));
    // Without an inset the macOS pictures fill their square.
    const auto ic10 = [](const TFiles& bundle) {
        const test::FileBytes icns(bundle.at("app.icns").begin(), bundle.at("app.icns").end());
        // The data of this element is a complete PNG, so it decodes without the icns helper.
        for (const test::IcnsElement& element : test::IcnsElementsOf(icns))
            if (element.Type == "ic10") return PngOf({element.Data.begin(), element.Data.end()});
        return QImage();
    };
    // Rendered at 1024, the drawing has red 1024 % 256 = 0 right up to the corner, whereas a
    // margin would show the 255 of transparent white.
    EXPECT_EQ(qRed(ic10(files).pixel(1, 1)), 1024 % 256);

    options.InsetPercent = 20;
    files = FilesOf(sources, options);
    // The inset counts for each side: 20 % of 512 is 102.4, checked as 102, and 20 % of 1024 is
    // 204.8, checked as 205.
    checkMargin(PngOf(files.at("web/web-app-manifest-maskable-512x512.png")), 102, qRgba(0, 128, 255, 255));
    checkMargin(ic10(files), 205, qRgba(255, 255, 255, 0));  // white under transparency
}

// A photo far larger than the bundle's pictures is scaled to twice the largest first; the
// pictures stay those of scaling the photo itself, to a level or two, at its proportions.
TEST(IconBundle, LargePhotoGivesThePicturesOfItsOwnScaling) {
    TIconSource photo;
    photo.File = "photo.jpg";
    // The divisors keep the gradients inside a byte: 2599 / 11 is 236, 1299 / 6 is 216 and 3898 /
    // 16 is 243. With no wrap there are no hard edges, where two ways of scaling would differ by
    // more than a level or two.
    photo.Image = test::PaintedBitmap(2600, 1300, [](int x, int y) {
        return RGB(std::uint8_t(x / 11), std::uint8_t(y / 6), std::uint8_t((x + y) / 16));
    });
    const std::vector<TIconSource> sources{photo};
    const TBundleOptions options = Options(bpLinux);
    const TFiles files = FilesOf(sources, options);
    const int sides[] = {16, 128, 512};
    // The reference uses the same scaler and fit but starts from the full photo. Its pictures come
    // in the order of sides, so direct[i] belongs to sides[i].
    const std::vector<TRgbaImage> direct = MakeStraightEntryPictures(sources, sides, options.Icon);
    for (std::size_t i = 0; i < std::size(sides); ++i) {
        const int side = sides[i];
        const TRgbaImage made =
            PixelsOf(PngOf(files.at("hicolor/" + std::to_string(side) + "x" + std::to_string(side) + "/apps/app.png")));
        ASSERT_EQ(made.Width, side);
        // Equal lengths are required first because the loop below indexes both pictures with one
        // counter.
        ASSERT_EQ(made.Pixels.size(), direct[i].Pixels.size());
        // The largest difference of a single byte, alpha included, so one bad pixel cannot hide in
        // an average.
        int most = 0;
        for (std::size_t p = 0; p < made.Pixels.size(); ++p)
            most = std::max(most, std::abs(int(made.Pixels[p]) - int(direct[i].Pixels[p])));
        EXPECT_LE(most, 2) << side;
    }
}

// A raster picture makes no SVG files, and only the parts asked for are made.
TEST(IconBundle, RasterPictureAndSomeParts) {
    const std::vector<TIconSource> sources{Raster(300, 200)};
    const TFiles files = FilesOf(sources, Options(bpLinux | bpWindows));
    // One PNG for each theme side, and the one extra is app.ico.
    EXPECT_EQ(files.size(), std::size(kThemeIconSides) + 1);
    EXPECT_TRUE(files.count("app.ico"));
    for (const auto& [path, bytes] : files) EXPECT_EQ(path.find(".svg"), std::string::npos) << path;
    const QImage wide = PngOf(files.at("hicolor/512x512/apps/app.png"));
    EXPECT_EQ(wide.width(), 512);
    // At 512 wide, 300 by 200 becomes about 341 high, which leaves some 85 transparent rows above
    // the picture. Row 10 lies well inside them.
    EXPECT_EQ(qAlpha(wide.pixel(256, 10)), 0);  // padded at its proportions
    TBundleOptions unnamed = Options();
    // The name becomes part of file paths, where a slash would add a folder, so it is refused with
    // an exception before any file is returned.
    unnamed.Name = "a/b";
    EXPECT_THROW(MakeIconBundle(sources, unnamed), Exception);
}

}  // namespace
}  // namespace pictavo
