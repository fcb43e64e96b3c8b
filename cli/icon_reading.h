#pragma once
// The files of pictavo-convert --list and --check, read as icons.

#include "icons/icon_file_reader.h"
#include "pictures/picture_kind.h"

#include <string>

namespace pictavo {

struct TIconInput {
    TIconFile Icon;
    // The format of a file that holds a picture of another kind than an icon.
    TPictureKind OtherKind = TPictureKind::Unknown;
    bool IsIcon() const { return OtherKind == TPictureKind::Unknown; }
};

// Reads name. False, after a line on standard error, when it cannot be read or is neither an
// icon nor a picture; true for an icon, and for a picture of another format (OtherKind).
bool ReadIconInput(const std::string& name, TIconInput& input);

// The error line for a picture of another format given as an icon.
void ReportNotAnIcon(const std::string& name, const TIconInput& input);

}  // namespace pictavo
