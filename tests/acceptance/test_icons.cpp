// Icons written by pictavo-convert, read back by Qt's ICO reader and checked byte by byte:
// every size, colour format and transparency choice, with the file sizes of the icon
// size table.

#include "acceptance_support.h"

#include <QImage>

#include <QFileInfo>

#include <array>
#include <map>
#include <png.h>

namespace acceptance {
namespace {

// A 64 x 48 picture of 4 x 4 blocks of 16 x 12 pixels, each in one of the 16 colours that
// both the 16-colour table and the fixed 256-colour table hold, so that every colour
// format keeps every pixel exactly. Blocks fall on whole pixels at every icon side (all
// are multiples of 4), so nearest-neighbour scaling leaves no doubt about any pixel.
constexpr std::uint32_t kBlockColors[4][4] = {
    {0xFF0000, 0xFFFFFF, 0x00FF00, 0x0000FF},
    {0x000000, 0x800000, 0x008000, 0x808000},
    {0x000080, 0x800080, 0xC0C0C0, 0x808080},
    {0x008080, 0xFFFF00, 0xFF00FF, 0x00FFFF},
};
constexpr std::uint32_t kBottomLeft = 0x008080;

std::uint32_t BlockColor(int x, int y, int width, int height) {
    return kBlockColors[4 * y / height][4 * x / width];
}

QImage BlockPicture() {
    QImage image(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) image.setPixel(x, y, 0xFF000000u | BlockColor(x, y, 64, 48));
    return image;
}

// Bytes of a square icon file by side and --colors.
const std::map<int, std::map<QString, int>> kIconFileSizes = {
    {16, {{"16", 318}, {"256", 1406}, {"24", 894}}},
    {24, {{"16", 510}, {"256", 1758}, {"24", 1886}}},
    {32, {{"16", 766}, {"256", 2238}, {"24", 3262}}},
    {48, {{"16", 1662}, {"256", 3774}, {"24", 7358}}},
    {64, {{"16", 2686}, {"256", 5694}, {"24", 12862}}},
    {128, {{"16", 10366}, {"256", 19518}, {"24", 51262}}},
    {256, {{"16", 41086}, {"256", 74814}, {"24", 204862}}},
};

int BitsOf(const QString& colors) { return colors == "16" ? 4 : colors == "256" ? 8 : 24; }

struct Transparency {
    QString option;
    std::uint32_t color;  // the colour that is transparent; 0xFF000000 for none
};
const Transparency kTransparencies[] = {
    {"off", 0xFF000000u},
    {"auto", kBottomLeft},
    {"ff0000", 0xFF0000},
};

using IconTest = AcceptanceTest;

// Checks one icon against the block picture scaled to side x side.
void ExpectBlockIcon(const QString& path, int width, int height, const QString& colors, std::uint32_t transparent) {
    const IconFile icon = ParseIcon(path);
    ASSERT_TRUE(icon.valid) << icon.problem;
    EXPECT_EQ(icon.width, width);
    EXPECT_EQ(icon.height, height);
    EXPECT_EQ(icon.bitCount, BitsOf(colors));
    EXPECT_EQ(icon.colorCount, colors == "16" ? 16 : 0);
    int wrongColor = 0, wrongMask = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t block = BlockColor(x, y, width, height);
            // Black under every set mask bit, so that drawing the icon over the masked
            // screen adds nothing there.
            const std::uint32_t expected = block == transparent ? 0 : block;
            if (icon.Color(x, y) != expected && wrongColor++ < 3)
                ADD_FAILURE() << "colour at " << x << "," << y << ": " << std::hex << icon.Color(x, y) << " expected "
                              << expected;
            if (icon.Masked(x, y) != (block == transparent) && wrongMask++ < 3)
                ADD_FAILURE() << "mask at " << x << "," << y << " for colour " << std::hex << block;
        }
    }
    if (colors == "256") {
        // The fixed table: pure red is entry 249, white 255, black under the mask 0.
        EXPECT_EQ(icon.Index(0, 0), transparent == 0xFF0000 ? 0u : 249u);
        EXPECT_EQ(icon.Index(width * 3 / 8, 0), 255u);
        ASSERT_EQ(icon.palette.size(), 256u);
        EXPECT_EQ(icon.palette[249], 0xFF0000u);
        EXPECT_EQ(icon.palette[255], 0xFFFFFFu);
        EXPECT_EQ(icon.palette[246], 0xFFFBF0u);
    }

    // Qt's reader: the same size, opaque pixels as they are, masked ones fully transparent.
    // Qt does not apply the mask of 24-bit icons; it shows their masked pixels as the
    // black they are in the colour image.
    QString error;
    const QImage read = ReadWithQt(path, "ico", &error);
    ASSERT_FALSE(read.isNull()) << error.toStdString();
    ASSERT_EQ(read.size(), QSize(width, height));
    const QImage argb = read.convertToFormat(QImage::Format_ARGB32);
    int wrongQt = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t expected = BlockColor(x, y, width, height);
            const QRgb pixel = argb.pixel(x, y);
            const bool ok = expected != transparent ? pixel == (0xFF000000u | expected)
                            : icon.bitCount == 24 ? pixel == 0xFF000000u
                                                  : qAlpha(pixel) == 0;
            if (!ok && wrongQt++ < 3)
                ADD_FAILURE() << "Qt reads " << std::hex << pixel << " at " << std::dec << x << "," << y
                              << " for colour " << std::hex << expected;
        }
    }
}

TEST_F(IconTest, EverySizeColourFormatAndTransparency) {
    const QString in = PathOf("blocks.png");
    ASSERT_TRUE(BlockPicture().save(in));
    for (const auto& [side, sizes] : kIconFileSizes) {
        for (const auto& [colors, bytes] : sizes) {
            for (const Transparency& t : kTransparencies) {
                SCOPED_TRACE(("--size " + QString::number(side) + " --colors " + colors + " --transparency " + t.option)
                                 .toStdString());
                const QString out = PathOf("icon.ico");
                ASSERT_TRUE(ConvertOk({in, out, "--size", QString::number(side), "--colors", colors, "--transparency",
                                       t.option}));
                EXPECT_EQ(QFileInfo(out).size(), bytes);
                ExpectBlockIcon(out, side, side, colors, t.color);
            }
        }
    }
}

TEST_F(IconTest, OriginalSizeKeepsTheNonSquarePicture) {
    const QString in = PathOf("blocks.bmp");
    ASSERT_TRUE(BlockPicture().save(in));
    for (const QString colors : {"16", "256", "24"}) {
        SCOPED_TRACE(colors.toStdString());
        const QString out = PathOf("icon.ico");
        ASSERT_TRUE(ConvertOk({in, out, "--colors", colors}));
        const int bits = BitsOf(colors);
        const int header = 40 + (bits <= 8 ? 4 << bits : 0);
        const int stride = ((64 * bits + 31) & ~31) / 8;
        EXPECT_EQ(QFileInfo(out).size(), 22 + header + stride * 48 + 8 * 48);
        ExpectBlockIcon(out, 64, 48, colors, kBottomLeft);
    }
}

// A picture with an alpha channel: fully transparent pixels are black in the working
// bitmap, so "auto" with a transparent bottom-left pixel masks exactly them; "off" blends
// the picture onto the white square when it is scaled.
TEST_F(IconTest, AlphaPictureTransparentPixelsBlackUnderTheMask) {
    PngSpec spec;
    spec.width = spec.height = 32;
    spec.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    // Left half transparent (with a colour that must not survive), top right opaque green,
    // bottom right half-transparent blue.
    auto source = [](int x, int y) -> std::array<std::uint8_t, 4> {
        if (x < 16) return {200, 30, 40, 0};
        if (y < 16) return {0, 255, 0, 255};
        return {0, 0, 255, 128};
    };
    for (int y = 0; y < 32; ++y) {
        std::vector<std::uint8_t> row;
        for (int x = 0; x < 32; ++x)
            for (std::uint8_t v : source(x, y)) row.push_back(v);
        spec.rows.push_back(row);
    }
    const QString in = PathOf("alpha.png");
    ASSERT_TRUE(WritePng(in, spec));
    // Blended onto white: each channel is source + 255 - alpha.
    const std::uint32_t blueOverWhite = (127u << 16) | (127u << 8) | 255u;

    struct Case {
        QStringList options;
        int side;
        std::uint32_t left, topRight, bottomRight;
        bool leftMasked;
    };
    // "Automatic" takes the picture's alpha: less than half opaque is masked, the rest is
    // composited over white; "Off" composites everything.
    const Case cases[] = {
        {{"--colors", "24"}, 32, 0x000000, 0x00FF00, blueOverWhite, true},
        {{"--colors", "24", "--size", "16"}, 16, 0x000000, 0x00FF00, blueOverWhite, true},
        {{"--colors", "24", "--size", "16", "--scale", "box"}, 16, 0x000000, 0x00FF00, blueOverWhite, true},
        {{"--colors", "24", "--size", "16", "--transparency", "alpha"}, 16, 0x000000, 0x00FF00, blueOverWhite, true},
        {{"--colors", "24", "--size", "16", "--transparency", "off"}, 16, 0xFFFFFF, 0x00FF00, blueOverWhite, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.join(' ').toStdString());
        const QString out = PathOf("alpha.ico");
        ASSERT_TRUE(ConvertOk(QStringList{in, out} + c.options));
        const IconFile icon = ParseIcon(out);
        ASSERT_TRUE(icon.valid) << icon.problem;
        ASSERT_EQ(icon.width, c.side);
        const int h = c.side / 2;
        for (int y = 0; y < c.side; ++y) {
            for (int x = 0; x < c.side; ++x) {
                const bool left = x < h;
                const std::uint32_t expected = left ? c.left : y < h ? c.topRight : c.bottomRight;
                ASSERT_NEAR(int(icon.Color(x, y) & 0xFF), int(expected & 0xFF), 1) << x << "," << y;
                ASSERT_NEAR(int(icon.Color(x, y) >> 8 & 0xFF), int(expected >> 8 & 0xFF), 1) << x << "," << y;
                ASSERT_NEAR(int(icon.Color(x, y) >> 16), int(expected >> 16), 1) << x << "," << y;
                ASSERT_EQ(icon.Masked(x, y), left && c.leftMasked) << x << "," << y;
            }
        }
        const QImage read = ReadWithQt(out, "ico").convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(read.size(), QSize(c.side, c.side));
        // Qt does not apply the mask of 24-bit icons: the masked pixels show black.
        EXPECT_EQ(read.pixel(0, c.side - 1), c.leftMasked ? 0xFF000000u : 0xFFFFFFFFu);
        EXPECT_EQ(read.pixel(c.side - 1, 0), 0xFF00FF00u);
    }
}

// A 1-bit picture: unscaled, "auto" makes white transparent whatever the bottom-left
// pixel is; scaled into the (24-bit) square, the square's own bottom-left pixel decides.
TEST_F(IconTest, BilevelPictureAutoTransparency) {
    QImage mono(32, 32, QImage::Format_Mono);
    mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) mono.setPixel(x, y, uint((x / 4 + y / 4 + 1) % 2));  // bottom-left black
    const QString in = PathOf("mono.bmp");
    ASSERT_TRUE(mono.save(in));
    for (const QString size : {"original", "32", "16"}) {
        SCOPED_TRACE(size.toStdString());
        const QString out = PathOf("mono.ico");
        ASSERT_TRUE(ConvertOk({in, out, "--size", size, "--colors", "16"}));
        const IconFile icon = ParseIcon(out);
        ASSERT_TRUE(icon.valid) << icon.problem;
        const int side = size == "16" ? 16 : 32;
        ASSERT_EQ(icon.width, side);
        const std::uint32_t transparent = size == "16" ? 0x000000 : 0xFFFFFF;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const int sx = x * 32 / side, sy = y * 32 / side;
                const std::uint32_t colour = (sx / 4 + sy / 4 + 1) % 2 ? 0xFFFFFF : 0x000000;
                ASSERT_EQ(icon.Masked(x, y), colour == transparent) << x << "," << y;
                ASSERT_EQ(icon.Color(x, y), colour == transparent ? 0u : colour) << x << "," << y;
            }
        }
    }
}

// Icons from every input format: the size table holds, Qt reads the icon, and the mask is
// the bottom-left colour's.
TEST_F(IconTest, IconsFromEveryInputFormat) {
    QImage flat(40, 40, QImage::Format_RGB32);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) flat.setPixel(x, y, x < 20 ? qRgb(0, 0, 255) : y < 20 ? qRgb(255, 255, 0) : qRgb(0, 128, 0));
    GifSpec gif;
    gif.width = gif.height = 40;
    gif.palette = {0x0000FF, 0xFFFF00, 0x008000};
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) gif.indices.push_back(std::uint8_t(x < 20 ? 0 : y < 20 ? 1 : 2));
    ASSERT_TRUE(WriteGif(PathOf("flat.gif"), gif));
    ASSERT_TRUE(flat.save(PathOf("flat.png")));
    ASSERT_TRUE(flat.save(PathOf("flat.bmp")));
    ASSERT_TRUE(flat.save(PathOf("flat.tif"), "tiff"));
    ASSERT_TRUE(flat.convertToFormat(QImage::Format_Indexed8).save(PathOf("flat.tiff"), "tiff"));
    ASSERT_TRUE(flat.save(PathOf("flat.jpg"), "jpeg", 100));
    for (const QString name : {"flat.gif", "flat.png", "flat.bmp", "flat.tif", "flat.tiff", "flat.jpg"}) {
        for (const QString colors : {"16", "256", "24"}) {
            SCOPED_TRACE((name + " " + colors).toStdString());
            const QString out = PathOf("flat.ico");
            ASSERT_TRUE(ConvertOk({PathOf(name), out, "--size", "32", "--colors", colors}));
            EXPECT_EQ(QFileInfo(out).size(), kIconFileSizes.at(32).at(colors));
            const IconFile icon = ParseIcon(out);
            ASSERT_TRUE(icon.valid) << icon.problem;
            const QImage read = ReadWithQt(out, "ico").convertToFormat(QImage::Format_ARGB32);
            ASSERT_EQ(read.size(), QSize(32, 32));
            // Bottom-left is blue: the left half is masked, black in the colour image.
            for (int y = 0; y < 32; y += 5) {
                EXPECT_TRUE(icon.Masked(3, y));
                EXPECT_EQ(icon.Color(3, y), 0u);
                EXPECT_FALSE(icon.Masked(28, y));
                if (colors != "24") {  // Qt applies no mask to 24-bit icons
                    EXPECT_EQ(qAlpha(read.pixel(3, y)), 0);
                }
                EXPECT_EQ(qAlpha(read.pixel(28, y)), 255);
            }
            if (name != "flat.jpg" && name != "flat.tiff") {
                EXPECT_EQ(icon.Color(28, 3), 0xFFFF00u);
                EXPECT_EQ(icon.Color(28, 28), 0x008000u);
            }
        }
    }

    // A GIF that names a transparent entry: "Automatic" takes it, not the bottom-left pixel.
    gif.transparentIndex = 1;
    ASSERT_TRUE(WriteGif(PathOf("keyed.gif"), gif));
    const QString out = PathOf("keyed.ico");
    ASSERT_TRUE(ConvertOk({PathOf("keyed.gif"), out, "--size", "32", "--colors", "256"}));
    const IconFile icon = ParseIcon(out);
    ASSERT_TRUE(icon.valid) << icon.problem;
    for (int y = 0; y < 32; y += 5) {
        EXPECT_FALSE(icon.Masked(3, y));
        EXPECT_EQ(icon.Color(3, y), 0x0000FFu);
        EXPECT_EQ(icon.Masked(28, y), y < 16);
    }
}

// "Original" never writes an entry larger than 256 pixels, whose directory could only
// hold the low byte of its size: a usage error that names the size, nothing written. 256
// itself is an icon.
TEST_F(IconTest, OriginalLargerThan256IsRefused) {
    for (const QSize size : {QSize(257, 10), QSize(10, 300)}) {
        QImage wide(size, QImage::Format_RGB32);
        wide.fill(qRgb(255, 0, 0));
        ASSERT_TRUE(wide.save(PathOf("wide.png")));
        const QString out = PathOf("wide.ico");
        const RunResult r = Convert({PathOf("wide.png"), out, "--colors", "24"});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(QString::fromUtf8(r.err).contains(QStringLiteral("%1 x %2 pixels").arg(size.width()).arg(size.height())))
            << r.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(out));
    }
    QImage square(256, 256, QImage::Format_RGB32);
    square.fill(qRgb(0, 0, 255));
    ASSERT_TRUE(square.save(PathOf("square.png")));
    const QString out = PathOf("square.ico");
    ASSERT_TRUE(ConvertOk({PathOf("square.png"), out, "--colors", "24"}));
    const IconFile icon = ParseIcon(out);
    ASSERT_TRUE(icon.valid) << icon.problem;
    EXPECT_EQ(icon.width, 256);
    EXPECT_EQ(static_cast<unsigned char>(icon.bytes[6]), 0);
}

// Odd sizes need padding in every row of colour and mask.
TEST_F(IconTest, OddSizedOriginalPadsEveryRow) {
    QImage odd(37, 23, QImage::Format_RGB32);
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) odd.setPixel(x, y, 0xFF000000u | kBlockColors[y % 4][x % 4]);
    ASSERT_TRUE(odd.save(PathOf("odd.png")));
    for (const QString colors : {"16", "256", "24"}) {
        SCOPED_TRACE(colors.toStdString());
        const QString out = PathOf("odd.ico");
        ASSERT_TRUE(ConvertOk({PathOf("odd.png"), out, "--colors", colors, "--transparency", "off"}));
        const IconFile icon = ParseIcon(out);
        ASSERT_TRUE(icon.valid) << icon.problem;
        ASSERT_EQ(icon.width, 37);
        ASSERT_EQ(icon.height, 23);
        const QImage read = ReadWithQt(out, "ico");
        EXPECT_TRUE(SameRgb(read, odd));
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 37; ++x) {
                ASSERT_EQ(icon.Color(x, y), kBlockColors[y % 4][x % 4]) << x << "," << y;
                ASSERT_FALSE(icon.Masked(x, y));
            }
    }
}

}  // namespace
}  // namespace acceptance
