#include "tiff/tiff_error.h"

#include <cstring>

#include "platform/translation.h"

namespace pictavo {

namespace {

const char* const kReadingPattern = PICTAVO_N_("Reading TIFF file failed - %s");
const char* const kSavingPattern = PICTAVO_N_("Saving TIFF image failed - %s");
const char* const kBadFormatText =
    PICTAVO_N_("the file is damaged or is not a TIFF image of a supported kind");
const char* const kSavingBadFormatText =
    PICTAVO_N_("the image is empty or of a kind that cannot be saved as TIFF");

std::string Substitute(const std::string& pattern, const std::string& reason) {
    std::string message = pattern;
    const std::size_t at = message.find("%s");
    if (at == std::string::npos) return message + " " + reason;
    return message.replace(at, 2, reason);
}

}  // namespace

std::string SystemErrorText(int systemCode) {
    char buffer[256];
    // GNU strerror_r may return a static text instead of filling the buffer.
    const char* text = strerror_r(systemCode, buffer, sizeof buffer);
    return text != nullptr ? std::string(text) : std::string();
}

ETiffError::ETiffError(const char* pattern, std::string reason, int code, bool badFormat)
    : Exception(Substitute(Tr(pattern), reason)),
      reason_(std::move(reason)),
      code_(code),
      badFormat_(badFormat) {}

ETiffError ETiffError::Reading(int systemCode) {
    return ETiffError(kReadingPattern, SystemErrorText(systemCode), systemCode, false);
}

ETiffError ETiffError::ReadingBadFormat() {
    return ETiffError(kReadingPattern, Tr(kBadFormatText), ERROR_BAD_FORMAT, true);
}

ETiffError ETiffError::ReadingWithReason(const std::string& reason) {
    return ETiffError(kReadingPattern, reason, 0, false);
}

ETiffError ETiffError::Saving(int systemCode) {
    return ETiffError(kSavingPattern, SystemErrorText(systemCode), systemCode, false);
}

ETiffError ETiffError::SavingWithReason(const std::string& reason) {
    return ETiffError(kSavingPattern, reason, 0, false);
}

ETiffError ETiffError::SavingBadFormat() {
    return ETiffError(kSavingPattern, Tr(kSavingBadFormatText), ERROR_BAD_FORMAT, true);
}

}  // namespace pictavo
