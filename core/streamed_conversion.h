#pragma once
// Icons of a picture file made from its rows as the decoder streams them into the
// resampler, for conversions without a window: the whole picture is never held, so that
// memory follows the picture's width, not its size. Where a format or the options need the
// whole picture, the caller loads it (LoadImageInto) and converts it (ConvertToIconFile).

#include "core/icon_bundle.h"
#include "core/icon_options.h"
#include "raster/bitmap.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace pictavo {

// Writes to outputName the icon ConvertToIconFile would write for the picture LoadImageInto
// loads from inputName, with the transparency choice of options applied as
// ApplyTransparencyChoice applies it (chosenColor: tcSelect's colour). True when it took
// this path, result then holding ConvertToIconFile's result; false when the picture needs
// the whole-picture path (nothing but its header was read, nothing written). A picture the
// decoder cannot read, also one cut short, throws pictavo::Exception with the decoder's
// message, and nothing is written.
bool ConvertStreamedToIconFile(const QString& inputName, const QString& outputName, const TIconOptions& options,
                               TColor chosenColor, std::int32_t& result);

// The same for the ICNS file ConvertToIcnsFile would write.
bool ConvertStreamedToIcnsFile(const QString& inputName, const QString& outputName, const TIconOptions& options,
                               TColor chosenColor, std::int32_t& result);

// What MakeIconBundle(made, options) makes the bundle of the picture in inputName of, from
// its rows: the same files as of the picture loaded whole with options.Icon's transparency
// choice (chosenColor) applied.
bool StreamBundlePictures(const QString& inputName, const TBundleOptions& options, TColor chosenColor,
                          TBundlePictureSet& made);

// About the most memory converting inputName to an icon (icns: an ICNS file) for options
// takes, from its header (streamed: a few rows and the entries; else the whole picture) or,
// for a format whose header is not read here, from its file's size; so that a batch can
// keep within a limit.
std::uint64_t IconConversionBytes(const QString& inputName, const TIconOptions& options, TColor chosenColor,
                                  bool icns = false);

}  // namespace pictavo
