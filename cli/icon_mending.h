#pragma once
// pictavo-convert --keep-entries: an icon written again with its own entries kept byte for
// byte and the missing sides added.

#include "core/icon_options.h"
#include "core/picture_extras.h"
#include "raster/bitmap.h"

#include <string>

namespace pictavo {

// Writes output (an .ico) of the loaded icon input (extras.Icon) as MendIconEntries makes it.
// Returns pictavo-convert's exit status: 0 written, 2 the input is no icon or the output no
// .ico, 3 the output cannot be written; failures are reported on standard error.
int WriteMendedIcon(const TBitmap& image, const TPictureExtras& extras, const std::string& input,
                    const std::string& output, const TIconOptions& options);

}  // namespace pictavo
