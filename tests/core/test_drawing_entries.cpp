// A drawing's entries at every icon side: shapes that abut close up, and
// pixel-aligned edges stay where they are.

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/icon_options.h"
#include "pictures/svg_drawing.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scratch_dir.h"

namespace pictavo {
namespace {

std::shared_ptr<const TScalableDrawing>
LoadDrawing(const test::ScratchDir &folder, const std::string &svg) {
  const std::string path = folder.File("drawing.svg");
  test::WriteFileBytes(path, std::vector<std::uint8_t>(svg.begin(), svg.end()));
  std::shared_ptr<const TScalableDrawing> drawing;
  LoadSvgFile(path, nullptr, &drawing);
  return drawing;
}

std::vector<TSize> AllIconSizes() {
  std::vector<TSize> sizes;
  for (const int side : kAllIconSides)
    sizes.push_back({side, side});
  return sizes;
}

const std::uint8_t *PixelAt(const TRgbaImage &image, int x, int y) {
  return image.Pixels.data() +
         (std::size_t(y) * std::size_t(image.Width) + std::size_t(x)) * 4;
}

// Two rectangles that share a slanted edge through the middle and together
// cover the whole square. Rendered at the entry's side, each antialiases its
// side of the edge on its own, and the pixels on it let the background through
// (alpha down to 191).
const std::string kAbuttingRectangles =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100" viewBox="0 0 100 100">)svg"
    R"svg(<g transform="rotate(30 50 50)"><rect x="-100" y="-100" width="150" height="300" fill="#204080"/>)svg"
    R"svg(<rect x="50" y="-100" width="150" height="300" fill="#204080"/></g></svg>)svg";

TEST(DrawingEntries, AbuttingShapesShowNoSeamAtAnySide) {
  test::ScratchDir folder;
  const auto drawing = LoadDrawing(folder, kAbuttingRectangles);
  ASSERT_TRUE(drawing);
  const std::vector<TSize> sizes = AllIconSizes();
  const std::vector<TRgbaImage> entries = drawing->RenderSizes(sizes, liLinear);
  ASSERT_EQ(entries.size(), sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const TRgbaImage &entry = entries[i];
    ASSERT_EQ(entry.Width, sizes[i].Width);
    ASSERT_EQ(entry.Height, sizes[i].Height);
    int seams = 0;
    for (int y = 0; y < entry.Height; ++y)
      for (int x = 0; x < entry.Width; ++x)
        seams += PixelAt(entry, x, y)[3] < 200;
    EXPECT_EQ(seams, 0) << "side " << entry.Width;
    // An entry is the same whichever other sizes are made with it.
    EXPECT_TRUE(drawing->Render(entry.Width, entry.Height).Pixels ==
                entry.Pixels)
        << "side " << entry.Width;
  }
}

// A 16-unit drawing whose squares lie on whole pixels at every icon side: an
// opaque one and a half-transparent one.
const std::string kPixelAligned =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">)svg"
    R"svg(<rect x="4" y="4" width="8" height="8" fill="#c03020"/>)svg"
    R"svg(<rect x="0" y="12" width="4" height="4" fill="#ff0000" fill-opacity="0.5"/></svg>)svg";

TEST(DrawingEntries, PixelAlignedSquaresStayExact) {
  test::ScratchDir folder;
  const auto drawing = LoadDrawing(folder, kPixelAligned);
  ASSERT_TRUE(drawing);
  const std::vector<TSize> sizes = AllIconSizes();
  for (const TLight light : {liLinear, liSrgb}) {
    const std::vector<TRgbaImage> entries = drawing->RenderSizes(sizes, light);
    ASSERT_EQ(entries.size(), sizes.size());
    for (const TRgbaImage &entry : entries) {
      const int quarter = entry.Width / 4;
      for (int y = 0; y < entry.Height; ++y)
        for (int x = 0; x < entry.Width; ++x) {
          const std::uint8_t *p = PixelAt(entry, x, y);
          const std::vector<std::uint8_t> pixel(p, p + 4);
          std::vector<std::uint8_t> expected{0, 0, 0, 0};
          if (x >= quarter && x < 3 * quarter && y >= quarter &&
              y < 3 * quarter)
            expected = {0xC0, 0x30, 0x20, 0xFF};
          else if (x < quarter && y >= 3 * quarter)
            expected = {0xFF, 0, 0, 0x80};
          ASSERT_EQ(pixel, expected)
              << "side " << entry.Width << " at " << x << "," << y;
        }
    }
  }
}

// Thin dark lines on white, narrower than an entry's pixel at small sides.
const std::string kThinLines =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">)svg"
    R"svg(<rect width="64" height="64" fill="#ffffff"/>)svg"
    R"svg(<path d="M0 10H64M0 26H64M0 42H64M0 58H64" stroke="#000000" stroke-width="2"/></svg>)svg";

double MeanGrey(const TRgbaImage &image) {
  double sum = 0;
  for (std::size_t i = 0; i < image.Pixels.size(); i += 4)
    sum += image.Pixels[i];
  return sum / double(image.Pixels.size() / 4);
}

TEST(DrawingEntries, StoredValueLightKeepsThinLinesAtTheirWeight) {
  test::ScratchDir folder;
  const auto drawing = LoadDrawing(folder, kThinLines);
  ASSERT_TRUE(drawing);
  const std::vector<TSize> sizes{{16, 16}};
  const double own = MeanGrey(drawing->RenderSizes({{64, 64}}, liSrgb).front());
  const double srgb = MeanGrey(drawing->RenderSizes(sizes, liSrgb).front());
  const double linear = MeanGrey(drawing->RenderSizes(sizes, liLinear).front());
  // Averaging the stored values keeps the drawing's own mean grey; linear light
  // lightens it.
  EXPECT_NEAR(srgb, own, 2.0);
  EXPECT_GT(linear, srgb + 10.0);
}

} // namespace
} // namespace pictavo
