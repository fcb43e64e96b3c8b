/*
 * Builds the codec's exceptions: each factory pairs a translated reading or saving pattern with a
 * reason, and the private constructor merges the two into the message while keeping the reason,
 * code and bad-format flag separately.
 */
#include "tiff/tiff_error.h"

#include <utility>

#include "platform/translation.h"

namespace pictavo {

namespace {

// Only the first %s is replaced, and the reason goes in verbatim. A pattern without one, such as a
// translation that dropped it, gets the reason appended after a space.
std::string Substitute(const std::string& pattern, const std::string& reason) {
    std::string message = pattern;
    const std::size_t at = message.find("%s");
    if (at == std::string::npos) return message + " " + reason;
    return message.replace(at, 2, reason);
}

}  // namespace

// The texts stay literal inside Tr(...), where the catalog extraction finds them.
std::string ETiffError::ReadingPattern() { return Tr("Reading TIFF file failed - %s"); }
std::string ETiffError::SavingPattern() { return Tr("Saving TIFF image failed - %s"); }

// The base is initialised before the members, so Substitute reads the reason before it is moved
// from.
ETiffError::ETiffError(const std::string& pattern, std::string reason, int code, bool badFormat)
    : Exception(Substitute(pattern, reason)),
      reason_(std::move(reason)),
      code_(code),
      badFormat_(badFormat) {}

ETiffError ETiffError::Reading(int systemCode) {
    return ETiffError(ReadingPattern(), SystemErrorText(systemCode), systemCode, false);
}

ETiffError ETiffError::ReadingBadFormat() {
    return ETiffError(ReadingPattern(),
                      Tr("the file is damaged or is not a TIFF image of a supported kind"),
                      ERROR_BAD_FORMAT, true);
}

ETiffError ETiffError::ReadingWithReason(const std::string& reason) {
    return ETiffError(ReadingPattern(), reason, 0, false);
}

// The code need not come from a failed call: TIFD::WriteInit passes EFBIG when offsets would
// exceed 32 bits.
ETiffError ETiffError::Saving(int systemCode) {
    return ETiffError(SavingPattern(), SystemErrorText(systemCode), systemCode, false);
}

ETiffError ETiffError::SavingWithReason(const std::string& reason) {
    return ETiffError(SavingPattern(), reason, 0, false);
}

ETiffError ETiffError::SavingBadFormat() {
    return ETiffError(SavingPattern(), Tr("the image is empty or of a kind that cannot be saved as TIFF"),
                      ERROR_BAD_FORMAT, true);
}

}  // namespace pictavo
