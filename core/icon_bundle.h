#pragma once
// Every platform's icons from one picture or from hand-drawn sizes, as one folder: the
// Windows icon, the macOS icon, the Linux theme sizes and a website's favicon set with its
// manifest. The files are made in memory; platform/folder_writer puts them on disk.

#include "core/icon_options.h"
#include "core/icon_sources.h"
#include "platform/folder_writer.h"
#include "raster/bitmap.h"
#include "raster/rgba_image.h"

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace pictavo {

enum TBundlePart : unsigned { bpWindows = 1, bpMacos = 2, bpLinux = 4, bpWeb = 8 };
inline constexpr unsigned kAllBundleParts = bpWindows | bpMacos | bpLinux | bpWeb;

// The Linux theme's sizes (hicolor/NxN/apps).
inline constexpr int kThemeIconSides[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};
// The sides of a website's favicon.ico, largest first.
inline constexpr int kFaviconSides[] = {48, 32, 16};
// A maskable icon's picture stays inside the central 80 %: a margin of 10 % on each edge.
constexpr int kMaskableMarginPercent = 10;
// The largest margin --inset takes, in percent of the side on each edge.
constexpr int kLargestInsetPercent = 40;

struct TBundleOptions {
    std::string Name;  // the files' base name: no '/', not empty, not "." or ".."
    unsigned Parts = kAllBundleParts;
    // Under the opaque pictures: the Apple touch icon and the maskable icon.
    TColor Background = clWhite;
    // The margin on each edge of the macOS pictures and (at least kMaskableMarginPercent)
    // of the maskable one, in percent of the side, 0 to kLargestInsetPercent.
    int InsetPercent = 0;
    // Scaling, fit and transparency; every picture is the 32-bit entry of its side.
    TIconOptions Icon;
};

// Whether name can be the files' base name; the reason when it cannot.
std::string CheckBundleName(const std::string& name);

// The sides of the pictures the bundle's files hold for options, each once (the inner
// sides of pictures inside a margin among them).
std::vector<int> BundlePictureSides(const TBundleOptions& options);

// The bundle's files for the parts of options, their paths relative to its folder:
// NAME.ico, NAME.icns; hicolor/NxN/apps/NAME.png and hicolor/scalable/apps/NAME.svg;
// web/favicon.ico, favicon.svg, favicon-96x96.png, apple-touch-icon.png,
// web-app-manifest-192x192.png, web-app-manifest-512x512.png,
// web-app-manifest-maskable-512x512.png, site.webmanifest and head.html. The SVG files
// copy the first drawing among sources (none without one). Each picture comes from the
// source ChooseIconSource gives for its side. Throws pictavo::Exception when a drawing
// cannot be rendered or a picture cannot be encoded.
std::vector<TFolderFile> MakeIconBundle(std::span<const TIconSource> sources, const TBundleOptions& options);

// A photo (a raster picture without a colour key) far larger than the bundle's pictures is
// scaled first to this size, {0, 0} when it is not.
TSize ReducedBundlePicture(TSize picture, const TBundleOptions& options);

// What a bundle of one raster picture is made of, made without the picture held whole:
// the pictures of BundlePictureSides(options), or (when set) the photo scaled to the size
// ReducedBundlePicture gives.
struct TBundlePictureSet {
    std::vector<TRgbaImage> Pictures;
    std::shared_ptr<const TRgbaImage> Reduced;
};
// The bundle's files as MakeIconBundle makes them of the picture they come from.
std::vector<TFolderFile> MakeIconBundle(TBundlePictureSet&& made, const TBundleOptions& options);

}  // namespace pictavo
