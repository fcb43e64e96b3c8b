/*
 * Maps the icon writers' result codes to message texts, and turns a file writer's outcome into one
 * such result.
 */
#include "icons/icon_results.h"

#include <cerrno>

namespace pictavo {

std::string IconResultText(std::int32_t result) {
    switch (result) {
    case icoNameTooShort: return "the file name is too short";
    case icoNoBitmaps: return "the icon has no bitmaps";
    case icoNoColorBitmap: return "the icon has no colour image";
    case icoExtractFailed: return "the icon's pixels cannot be converted";
    case icoMissingData: return "the icon's data is incomplete";
    case icoCreateFailed: return "the file cannot be created";
    case icoWriteFailed: return "writing the file failed";
    // 0 lands here with unknown negatives and reads as a failure.
    default: return result > 0 ? "written" : "no icon could be made of the picture";
    }
}

std::int32_t IconResultOfWrite(const TWriteResult& written) {
    if (written.Status == wsWritten) return std::int32_t(written.Bytes);
    // Success returns earlier, so errno changes only on failure.
    errno = written.Error;
    return written.Status == wsCreateFailed ? icoCreateFailed : icoWriteFailed;
}

}  // namespace pictavo
