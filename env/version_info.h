#pragma once
// The version texts the executable carries and the program title built from them.
//
// The texts are build-time constants stored in the ELF section ".pictavo.version" of the
// executable, as NUL-terminated key/value pairs named like version-resource queries:
// "\VarFileInfo\Translation" = "0x0409 0x04E4", "\StringFileInfo\040904E4\FileVersion" = ...

#include <QString>

#include <array>

namespace pictavo {

struct TFileVersionInfo {
    QString Company;
    QString Description;
    QString Version;
    QString InternalName;
    QString Copyright;
    QString Comments;

    bool operator==(const TFileVersionInfo&) const = default;
};

// The key of each field, in field order.
inline constexpr std::array<const char*, 6> VersionKeys = {
    "CompanyName", "FileDescription", "FileVersion", "InternalName", "LegalCopyright", "Comments"};

// The name of the section that holds the version texts.
inline constexpr char kVersionSectionName[] = ".pictavo.version";

// The running executable's texts, filled by InitVersion; afterwards Comments holds the
// version label.
const TFileVersionInfo& VersionInfo();
void SetVersionInfo(const TFileVersionInfo& info);

// Reads the version texts of any file. False (all fields empty) when the file cannot be
// read or carries no version section; a section without a translation entry gives true
// with empty fields.
bool ReadFileVersionInfo(const QString& fileName, TFileVersionInfo& info);

// The translated word "Version", a blank and VersionInfo().Version cut to `fields`
// dot-separated parts (from a four-part version).
QString GetVersionLabel(int fields);

// Fills VersionInfo() from the running executable (title, vers and copyrightText stand
// in when it carries no version texts) and returns the name with its version and the
// executable's date in the user's short date format.
void InitVersion(const QString& title, const QString& vers, const QString& copyrightText, int fields,
                 QString& progVersName, QString& progVersDate);

// The copyright line built into this program.
QString ProgramCopyright();

}  // namespace pictavo
