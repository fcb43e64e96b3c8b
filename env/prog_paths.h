#pragma once
// Where the program's files live: the folder and name of the running executable, the
// settings folder and INI file name, and the desktop's answers to "which folder is the
// user's documents, application data, ...".
//
// Shell folders follow the XDG conventions. Folder results of the queries carry no
// trailing '/', except PrgPath, which always ends with one.

#include <QString>
#include <QStringList>

namespace pictavo {

// Shell folder numbers, kept from the Windows original so that callers name folders the same way.
inline constexpr int CSIDL_DESKTOP = 0x0000;               // XDG desktop folder
inline constexpr int CSIDL_PERSONAL = 0x0005;              // XDG documents folder
inline constexpr int CSIDL_FAVORITES = 0x0006;             // no counterpart: empty
inline constexpr int CSIDL_APPDATA = 0x001A;               // $XDG_CONFIG_HOME (~/.config)
inline constexpr int CSIDL_LOCAL_APPDATA = 0x001C;         // $XDG_DATA_HOME (~/.local/share)
inline constexpr int CSIDL_PROGRAM_FILES = 0x0026;         // /opt
inline constexpr int CSIDL_PROFILE = 0x0028;               // $HOME
inline constexpr int CSIDL_PROGRAM_FILES_COMMON = 0x002B;  // /usr/share

enum TProgramFilesKind {
    pfProgramFiles,     // the special folder alone
    pfProgramFilesX86,  // $ProgramFiles(x86), else CSIDL_PROGRAM_FILES
    pfCommonFilesX86,   // $CommonProgramFiles(x86), else CSIDL_PROGRAM_FILES_COMMON
    pfProgramFiles64,   // $ProgramW6432, else CSIDL_PROGRAM_FILES
    pfCommonFiles64,    // $CommonProgramW6432, else CSIDL_PROGRAM_FILES_COMMON
};

// Fixed before main() runs, from /proc/self/exe and /proc/self/cmdline.
const QString& PrgPath();             // folder of the executable, ends with '/'
const QString& PrgName();             // file name of the executable, without folder
const QString& ProgramFile();         // full path of the executable
const QStringList& ProgramArguments();  // command-line arguments, without the program itself

// Points the values above at another executable and command line. For tests and for
// hosts that embed the program; never called by the program itself.
void SetProgramFile(const QString& executablePath);
void SetProgramArguments(const QStringList& arguments);

// The settings sub-folder below the application-data folder; set by InitTranslation.
const QString& AppSubDir();
void SetAppSubDir(const QString& subDir);

QString GetSpecialFolder(int csidl);  // empty when there is no such folder
QString GetAppDataFolder();           // GetSpecialFolder(CSIDL_APPDATA)
QString GetPersonalFolder();          // GetSpecialFolder(CSIDL_PERSONAL)

// The application-data folder + '/' + subDir, created with all its parents when create is
// set; PrgPath when there is no application-data folder or it cannot be created.
QString GetSettingsFolder(const QString& subDir, bool create);

// The three folders the main window keeps: settings folder, documents and program files
// (the last two with a trailing '/').
void InitPaths(QString& appPath, QString& userPath, QString& progPath, bool create);

// The INI settings file: appPath + '/' (unless present) + prgName, with ".ini" appended
// when prgName has no dot.
QString IniFileName(const QString& appPath, const QString& prgName);

QString GetProgramFilesFolder(TProgramFilesKind kind);
QString GetWindowsFolder();      // the system's configuration folder, /etc
QString GetCurrentUserName();    // login name of the effective user
QString GetLocalComputerName();  // host name
QString GetAllUsersFolder();     // $ALLUSERSPROFILE, else the first $XDG_CONFIG_DIRS entry (/etc/xdg)
QString GetPublicFolder();       // $PUBLIC, else the XDG public-share folder when it exists

// Path helpers shared by the environment code.
QString IncludeTrailingPathDelimiter(const QString& path);
QString ExtractFilePath(const QString& path);  // up to and including the last '/'
QString ExtractFileName(const QString& path);  // after the last '/'
QString ChangeFileExt(const QString& path, const QString& extension);  // extension with its dot

}  // namespace pictavo
