/*
 * Replaces placeholder names in typed paths by running two name tables over a working copy, shell
 * names before environment-style ones. Each row pairs a name with a function, so a folder is
 * looked up at the moment its name is found. Since both tables work on the same string, a value
 * put in by one row is still searched for the names of later rows.
 */
#include "env/placeholders.h"

#include "env/prog_paths.h"

namespace pictavo {

namespace {

struct Placeholder {
    const char* name;  // lower case, with its percent signs
    QString (*value)();
};

// "/" alone becomes empty here, so "%progpath%/my.ini" with a program folder of "/" gives
// "/my.ini" and not "//my.ini".
QString WithoutTrailingDelimiter(QString folder) {
    while (folder.endsWith(QLatin1Char('/'))) folder.chop(1);
    return folder;
}

template <int Csidl>
QString SpecialFolder() {
    return GetSpecialFolder(Csidl);
}

template <TProgramFilesKind Kind>
QString ProgramFilesFolder() {
    return GetProgramFilesFolder(Kind);
}

// An empty value cuts the name out of the text; without a row it would stay there literally.
QString Nothing() { return QString(); }

const Placeholder kShellPlaceholders[] = {
    {"%perspath%", SpecialFolder<CSIDL_PERSONAL>},
    {"%apppath%", SpecialFolder<CSIDL_APPDATA>},
    {"%profile%", SpecialFolder<CSIDL_PROFILE>},
    {"%desktop%", SpecialFolder<CSIDL_DESKTOP>},
    {"%favorites%", SpecialFolder<CSIDL_FAVORITES>},
    {"%progfiles%", ProgramFilesFolder<pfProgramFiles>},
    {"%progpath%", [] { return PrgPath(); }},
    {"%username%", GetCurrentUserName},
    {"%computername%", GetLocalComputerName},
    {"%user%", Nothing},
    {"%computer%", Nothing},
};

const Placeholder kEnvPlaceholders[] = {
    {"%appdata%", SpecialFolder<CSIDL_APPDATA>},
    {"%localappdata%", SpecialFolder<CSIDL_LOCAL_APPDATA>},
    {"%allusersprofile%", GetAllUsersFolder},
    {"%public%", GetPublicFolder},
    {"%programfiles%", ProgramFilesFolder<pfProgramFiles64>},
    {"%commonprogramfiles%", ProgramFilesFolder<pfCommonFiles64>},
    {"%programfiles(x86)%", ProgramFilesFolder<pfProgramFilesX86>},
    {"%commonprogramfiles(x86)%", ProgramFilesFolder<pfCommonFilesX86>},
    {"%programdata%", GetAllUsersFolder},
    {"%userprofile%", SpecialFolder<CSIDL_PROFILE>},
};

// User and host names are inserted as they are; the other values are treated as folders and lose
// their trailing slashes.
bool IsFolderValue(const char* name) {
    const QLatin1StringView n(name);
    return n != QLatin1StringView("%username%") && n != QLatin1StringView("%computername%");
}

template <size_t N>
void ExpandTable(QString& text, const Placeholder (&table)[N]) {
    for (const Placeholder& placeholder : table) {
        const QLatin1StringView name(placeholder.name);
        if (!text.contains(name, Qt::CaseInsensitive)) continue;
        QString value = placeholder.value();
        if (IsFolderValue(placeholder.name)) value = WithoutTrailingDelimiter(value);
        // One pass from left to right: a value is never searched again for this name.
        text.replace(name, value, Qt::CaseInsensitive);
    }
}

}  // namespace

QString ExpandPathPlaceholders(const QString& text) {
    QString result = text;
    if (result.isEmpty()) return result;
    ExpandTable(result, kShellPlaceholders);
    ExpandTable(result, kEnvPlaceholders);
    return result;
}

}  // namespace pictavo
