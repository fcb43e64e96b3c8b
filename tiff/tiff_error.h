#pragma once
// The error the TIFF codec raises: "Reading TIFF file failed - <reason>" (and its saving
// counterpart), the reason being the operating system's text for an error number, the
// codec's own text for a file it cannot use, or the text a stream reported.

#include <string>

#include "platform/exception.h"
#include "platform/system_error.h"

namespace pictavo {

class ETiffError : public Exception {
public:
    // The codec's own code for "not a TIFF image it can use". It is not an errno value
    // (errno 11 means something else on Linux), so errors carry it beside a flag.
    static constexpr int ERROR_BAD_FORMAT = 11;

    // "Reading TIFF file failed - %s" with the system's text for an errno value.
    static ETiffError Reading(int systemCode);
    // The same with the codec's text for damaged or unsupported files; Code() is 11.
    static ETiffError ReadingBadFormat();
    // The same with a text some other layer gave (a stream or database error).
    static ETiffError ReadingWithReason(const std::string& reason);

    // "Saving TIFF image failed - %s", for the writer.
    static ETiffError Saving(int systemCode);
    static ETiffError SavingWithReason(const std::string& reason);
    // The same with the codec's text for a bitmap it cannot save; Code() is 11.
    static ETiffError SavingBadFormat();

    // The errno value, ERROR_BAD_FORMAT, or 0 when the reason came as a text.
    int Code() const { return code_; }
    bool BadFormat() const { return badFormat_; }
    const std::string& Reason() const { return reason_; }

private:
    static std::string ReadingPattern();
    static std::string SavingPattern();
    ETiffError(const std::string& pattern, std::string reason, int code, bool badFormat);

    std::string reason_;
    int code_;
    bool badFormat_;
};

}  // namespace pictavo
