#pragma once
// The failures the icon writers and entry makers report, one set for every kind of file,
// and their texts for messages.

#include "platform/file_writer.h"

#include <cstdint>
#include <string>

namespace pictavo {

// Results below 0 of SaveIconToFile, WriteIconFile, WriteIconEntries and the entry makers.
// After icoCreateFailed and icoWriteFailed, errno holds the operating system's reason.
constexpr std::int32_t icoNameTooShort = -1;    // the file name has fewer than 4 characters
constexpr std::int32_t icoNoBitmaps = -2;       // the icon's bitmaps cannot be obtained
constexpr std::int32_t icoNoColorBitmap = -3;   // no colour bitmap, none can be split off
constexpr std::int32_t icoExtractFailed = -4;   // colour or mask pixels cannot be extracted
constexpr std::int32_t icoMissingData = -5;     // header, colour or mask pixels missing
constexpr std::int32_t icoCreateFailed = -6;    // the file cannot be created; disk unchanged
constexpr std::int32_t icoWriteFailed = -7;     // a write failed; the old file is kept

// An English sentence for a negative result, for messages ("the file cannot be created").
std::string IconResultText(std::int32_t result);

// The result of an icon writer for the replacing writer's: the bytes written, or
// icoCreateFailed or icoWriteFailed with errno set to the reason.
std::int32_t IconResultOfWrite(const TWriteResult& written);

}  // namespace pictavo
