#pragma once
// The files of pictavo-convert --list and --check, read as icons: icon and cursor files,
// ICNS files and the icon groups of Windows programs.

#include "core/icon_loading.h"
#include "pictures/picture_kind.h"

#include <string>
#include <vector>

namespace pictavo {

struct TIconInput {
    // Ico or Cur (Icon), Icns (Icns), Program (Groups), or the format of a picture of
    // another kind.
    TPictureKind Kind = TPictureKind::Unknown;
    TIconFile Icon;
    TIcnsFile Icns;
    std::vector<TProgramIcon> Groups;

    bool IsIcon() const {
        return Kind == TPictureKind::Ico || Kind == TPictureKind::Cur || Kind == TPictureKind::Icns ||
               Kind == TPictureKind::Program;
    }
};

// Reads name. False, after a line on standard error, when it cannot be read or is neither an
// icon nor a picture; true for an icon, and for a picture of another format (IsIcon false).
bool ReadIconInput(const std::string& name, TIconInput& input);

// The error line for a picture of another format given as an icon.
void ReportNotAnIcon(const std::string& name, const TIconInput& input);

}  // namespace pictavo
