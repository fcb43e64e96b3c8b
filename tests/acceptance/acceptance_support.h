#pragma once
// What the acceptance tests share: a scratch folder per test, pictavo-convert and
// libtiff's tools run as separate processes, writers of independent libraries, a small
// reader of the icon file's own bytes (for what Qt's reader hides: the colour under the
// mask, the palette indices), and pixel comparison.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace acceptance {

struct RunResult {
    bool started = false;
    bool crashed = false;  // ended by a signal or did not end in time
    int exitCode = -1;
    QByteArray out, err;
};

// Runs program with args; a run that takes longer than timeoutMs is killed and counted
// as crashed.
RunResult RunProgram(const QString& program, const QStringList& args, int timeoutMs = 20000);

// The full path of a tool on PATH, or empty.
QString FindTool(const QString& name);

#define REQUIRE_TOOL(name)                                                           \
    do {                                                                             \
        if (::acceptance::FindTool(name).isEmpty()) GTEST_SKIP() << name << " is not installed"; \
    } while (false)

int LineCount(const QByteArray& text);

QByteArray ReadAll(const QString& path);
void WriteAll(const QString& path, const QByteArray& bytes);

std::uint16_t U16(const QByteArray& bytes, qsizetype offset);
std::uint32_t U32(const QByteArray& bytes, qsizetype offset);

// Bits per pixel of a Windows bitmap file (biBitCount), 0 when it is none.
int BmpBitCount(const QString& path);

// Reads a file with Qt, naming the format; a null image on failure (with the reason in
// *error when given).
QImage ReadWithQt(const QString& path, const char* format, QString* error = nullptr);

// Compares red, green and blue of every pixel (alpha is not looked at); a channel may
// differ by at most tolerance. Reports the count and the first few differing pixels.
::testing::AssertionResult SameRgb(const QImage& actual, const QImage& expected, int tolerance = 0);

// Pixel (x, y) as 0xRRGGBB.
std::uint32_t Rgb(const QImage& image, int x, int y);

// The one image of an icon file as its bytes say, independent of any reader.
struct IconFile {
    bool valid = false;
    std::string problem;
    int width = 0, height = 0, bitCount = 0, colorCount = 0;  // colorCount: directory byte
    std::uint32_t bytesInImage = 0, imageOffset = 0;
    std::vector<std::uint32_t> palette;  // 0xRRGGBB
    // Row y counted from the top.
    std::uint32_t Index(int x, int y) const;  // 1, 4, 8 bits: palette index
    std::uint32_t Color(int x, int y) const;  // 0xRRGGBB, through the palette when there is one
    bool Masked(int x, int y) const;          // AND-mask bit set
    QByteArray bytes;
    std::uint32_t colorOffset = 0, maskOffset = 0, colorStride = 0, maskStride = 0;
};
IconFile ParseIcon(const QString& path);

// The first directory of a little-endian TIFF file, as its bytes say.
struct TiffLayout {
    bool valid = false;
    std::string problem;
    std::map<int, std::vector<std::uint32_t>> tags;  // tag -> values
    std::vector<std::uint32_t> offsets, counts;      // StripOffsets, StripByteCounts
};
TiffLayout ParseTiff(const QByteArray& bytes);

// Sets value number index of a tag in the first directory of a little-endian TIFF file, in
// the entry itself or in the array it points to (tiffset refuses values like these).
bool PatchTiffTag(QByteArray& bytes, int tag, int index, std::uint32_t value);

// Writers of independent libraries.

// A PNG with rows of packed samples as libpng takes them (MSB first below 8 bits,
// big-endian at 16 bits).
struct PngSpec {
    int width = 0, height = 0;
    int colorType = 0;  // PNG_COLOR_TYPE_*
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<std::uint32_t> palette;   // 0xRRGGBB, for palette images
    std::vector<std::uint8_t> paletteAlpha;  // tRNS of a palette image
    bool hasTransparentColor = false;     // tRNS of a grey or RGB image
    std::uint16_t trnsGrey = 0, trnsRed = 0, trnsGreen = 0, trnsBlue = 0;
    std::vector<std::vector<std::uint8_t>> rows;
};
bool WritePng(const QString& path, const PngSpec& spec);

// A JPEG of image (grey when it is Format_Grayscale8) through libjpeg; restartRows > 0
// puts a restart marker every that many MCU rows.
bool WriteJpeg(const QString& path, const QImage& image, int quality, bool progressive, bool arithmetic = false,
               int restartRows = 0);

// A GIF of one image through giflib: indices into palette (at most 256 entries).
struct GifSpec {
    int width = 0, height = 0;
    std::vector<std::uint32_t> palette;  // 0xRRGGBB
    std::vector<std::uint8_t> indices;   // width x height, top row first
    int transparentIndex = -1;
    bool interlaced = false;
    bool localMap = false;  // the palette as the image's own table, a grey global one beside it
    // The logical screen, when larger than the image, and the image's place on it.
    int screenWidth = 0, screenHeight = 0, left = 0, top = 0;
    int background = 0;  // colour index of the screen
};
bool WriteGif(const QString& path, const GifSpec& spec);

// A Windows bitmap file with a BITMAPINFOHEADER: compression 0 BI_RGB, 1 RLE8, 2 RLE4,
// 3 bit fields (masks: the three masks); palette: entries blue, green, red, 0; pixels as
// stored (a negative height: rows top-down).
QByteArray BitmapFile(int width, int height, int bits, std::uint32_t compression, const QByteArray& palette,
                      const QByteArray& masks, const QByteArray& pixels);

// A scratch folder per test, and pictavo-convert.
class AcceptanceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QString PathOf(const QString& name) const;
    // Runs pictavo-convert with the window's choices for the icon options args leave out:
    // these tests follow the window's conversion.
    RunResult Convert(QStringList args) const;
    // Converts and expects success (exit 0, no stderr); false otherwise, with a failure
    // recorded.
    bool ConvertOk(const QStringList& args) const;
    // Runs a tool that must succeed; false otherwise, with a failure recorded.
    bool Tool(const QString& name, const QStringList& args) const;

    QString dir_;
};

}  // namespace acceptance
