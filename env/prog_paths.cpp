/*
 * Answers where the program and the user's folders are, from /proc, the environment, the password
 * database and Qt's standard paths. One ProgramModule object, built before main() and reached
 * through Module(), holds the executable's file, folder, name, arguments and settings sub-folder.
 * The accessors return references into it, so a setter also changes what earlier callers see
 * through them. The folder queries store no result and ask again on each call. InitPaths needs
 * SetAppSubDir to have run, as it builds the settings folder from that value.
 */
#include "env/prog_paths.h"

#include "platform/file_descriptor.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace pictavo {

namespace {

// readlink() into a growing buffer; empty on failure.
std::string ReadLink(const char* link) {
    std::vector<char> buffer(4096);
    while (buffer.size() <= (1u << 20)) {
        const ssize_t n = ::readlink(link, buffer.data(), buffer.size());
        if (n < 0) return std::string();
        // readlink() writes no NUL and cuts long targets silently, so a completely filled buffer
        // may hold a cut path. Only a result shorter than the buffer is accepted; otherwise the
        // size doubles, from 4096 bytes up to 1 MiB, before giving up with an empty string.
        if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
    return std::string();
}

// The NUL-separated command line of this process, bounded (the kernel limits it as well).
QStringList ReadCommandLine() {
    QStringList arguments;
    const FileDescriptor file(::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC));
    if (!file.Valid()) return arguments;
    constexpr size_t kMaxCommandLine = 8u << 20;
    std::string data;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(file.Get(), chunk, sizeof chunk);
        if (n <= 0 || data.size() + static_cast<size_t>(n) > kMaxCommandLine) break;
        data.append(chunk, static_cast<size_t>(n));
    }
    size_t start = 0;
    while (start < data.size()) {
        size_t end = data.find('\0', start);
        if (end == std::string::npos) end = data.size();
        arguments << QString::fromLocal8Bit(data.data() + start, static_cast<qsizetype>(end - start));
        // Stepping past a single NUL keeps empty arguments: "a", NUL, NUL, "b", NUL gives "a", ""
        // and "b", and the closing NUL adds nothing.
        start = end + 1;
    }
    if (!arguments.isEmpty()) arguments.removeFirst();  // the program itself
    return arguments;
}

struct ProgramModule {
    QString file;
    QString path;
    QString name;
    QStringList arguments;
    QString appSubDir;

    void SetFile(const QString& executable) {
        file = executable;
        path = ExtractFilePath(executable);
        // Without a slash in the path, as when the link could not be read and executable is empty,
        // the current folder stands in, so path is not left empty.
        if (path.isEmpty()) path = IncludeTrailingPathDelimiter(QDir::currentPath());
        // Executables here carry no extension such as ".exe", so the whole file name is the
        // program name: "my.tool" stays "my.tool".
        name = ExtractFileName(executable);
        if (name.isEmpty()) name = QStringLiteral("pictavo");
    }
};

// The function-local static is built on first use, so another module's static initialiser can call
// the accessors before kModuleStarted has been reached.
ProgramModule& Module() {
    static ProgramModule module = [] {
        ProgramModule m;
        m.SetFile(QString::fromLocal8Bit(ReadLink("/proc/self/exe")));
        m.arguments = ReadCommandLine();
        return m;
    }();
    return module;
}

// Fixes the module values while the program's modules start, before main() runs.
[[maybe_unused]] const bool kModuleStarted = (Module(), true);

// The length test keeps the root folder: "/home/u//" becomes "/home/u", but "/" stays "/".
QString WithoutTrailingDelimiter(QString path) {
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    return path;
}

QString HomeFolder() {
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty()) return WithoutTrailingDelimiter(home);
    if (const passwd* pw = ::getpwuid(::geteuid()); pw != nullptr && pw->pw_dir != nullptr && *pw->pw_dir)
        return WithoutTrailingDelimiter(QString::fromLocal8Bit(pw->pw_dir));
    return QString();
}

// An XDG user directory (documents, desktop, ...) when it exists, else the home folder.
QString UserDirectory(QStandardPaths::StandardLocation location) {
    const QString folder = QStandardPaths::writableLocation(location);
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) return WithoutTrailingDelimiter(folder);
    return HomeFolder();
}

QString ExistingFolder(const QString& folder) { return QFileInfo(folder).isDir() ? folder : QString(); }

}  // namespace

const QString& PrgPath() { return Module().path; }
const QString& PrgName() { return Module().name; }
const QString& ProgramFile() { return Module().file; }
const QStringList& ProgramArguments() { return Module().arguments; }

void SetProgramFile(const QString& executablePath) { Module().SetFile(executablePath); }
void SetProgramArguments(const QStringList& arguments) { Module().arguments = arguments; }

const QString& AppSubDir() { return Module().appSubDir; }
void SetAppSubDir(const QString& subDir) { Module().appSubDir = subDir; }

// Desktop and documents fall back to the home folder through UserDirectory. The two
// application-data folders are returned without a test that they exist, since GetSettingsFolder
// can create what it needs; /opt and /usr/share come back empty when absent.
QString GetSpecialFolder(int csidl) {
    switch (csidl) {
    case CSIDL_DESKTOP:
        return UserDirectory(QStandardPaths::DesktopLocation);
    case CSIDL_PERSONAL:
        return UserDirectory(QStandardPaths::DocumentsLocation);
    case CSIDL_APPDATA:
        return WithoutTrailingDelimiter(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    case CSIDL_LOCAL_APPDATA:
        return WithoutTrailingDelimiter(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    case CSIDL_PROGRAM_FILES:
        return ExistingFolder(QStringLiteral("/opt"));
    case CSIDL_PROFILE:
        return HomeFolder();
    case CSIDL_PROGRAM_FILES_COMMON:
        return ExistingFolder(QStringLiteral("/usr/share"));
    default:  // favourites and every number without a counterpart here
        return QString();
    }
}

QString GetAppDataFolder() { return GetSpecialFolder(CSIDL_APPDATA); }

QString GetPersonalFolder() { return GetSpecialFolder(CSIDL_PERSONAL); }

// mkpath() also succeeds when the folder is already there. The PrgPath fallback ends with '/'
// while the normal result gets none added, so file names are joined through
// IncludeTrailingPathDelimiter, as IniFileName does. Without create the folder may not exist.
QString GetSettingsFolder(const QString& subDir, bool create) {
    const QString base = GetAppDataFolder();
    if (base.isEmpty()) return PrgPath();
    const QString folder = IncludeTrailingPathDelimiter(base) + subDir;
    if (create && !QDir().mkpath(folder)) return PrgPath();
    return folder;
}

void InitPaths(QString& appPath, QString& userPath, QString& progPath, bool create) {
    appPath = GetSettingsFolder(AppSubDir(), create);
    userPath = IncludeTrailingPathDelimiter(GetPersonalFolder());
    progPath = IncludeTrailingPathDelimiter(GetSpecialFolder(CSIDL_PROGRAM_FILES));
}

// A dot anywhere in the name counts as an extension: "tool" in "/cfg" gives "/cfg/tool.ini", while
// "my.tool" gives "/cfg/my.tool".
QString IniFileName(const QString& appPath, const QString& prgName) {
    QString name = IncludeTrailingPathDelimiter(appPath) + prgName;
    if (!prgName.contains(QLatin1Char('.'))) name += QStringLiteral(".ini");
    return name;
}

QString GetProgramFilesFolder(TProgramFilesKind kind) {
    const char* variable = nullptr;
    int fallback = CSIDL_PROGRAM_FILES;
    switch (kind) {
    case pfProgramFiles:
        break;
    case pfProgramFilesX86:
        variable = "ProgramFiles(x86)";
        break;
    case pfCommonFilesX86:
        variable = "CommonProgramFiles(x86)";
        fallback = CSIDL_PROGRAM_FILES_COMMON;
        break;
    case pfProgramFiles64:
        variable = "ProgramW6432";
        break;
    case pfCommonFiles64:
        variable = "CommonProgramW6432";
        fallback = CSIDL_PROGRAM_FILES_COMMON;
        break;
    }
    if (variable != nullptr) {
        // A value from the environment is returned as it stands, without a test that the folder
        // exists; the fallback gets that test in GetSpecialFolder.
        const QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty()) return value;
    }
    return GetSpecialFolder(fallback);
}

QString GetWindowsFolder() { return QStringLiteral("/etc"); }

QString GetCurrentUserName() {
    if (const passwd* pw = ::getpwuid(::geteuid()); pw != nullptr && pw->pw_name != nullptr)
        return QString::fromLocal8Bit(pw->pw_name);
    QString name = qEnvironmentVariable("USER");
    if (name.isEmpty()) name = qEnvironmentVariable("LOGNAME");
    return name;
}

QString GetLocalComputerName() { return QSysInfo::machineHostName(); }

QString GetAllUsersFolder() {
    const QString value = qEnvironmentVariable("ALLUSERSPROFILE");
    if (!value.isEmpty()) return value;
    // Only the first entry counts: "/etc/a:/etc/b" gives "/etc/a", and a relative first entry
    // leads to /etc/xdg even if a later one is absolute.
    QString first = qEnvironmentVariable("XDG_CONFIG_DIRS").section(QLatin1Char(':'), 0, 0);
    if (first.isEmpty() || !first.startsWith(QLatin1Char('/'))) first = QStringLiteral("/etc/xdg");
    return WithoutTrailingDelimiter(first);
}

QString GetPublicFolder() {
    const QString value = qEnvironmentVariable("PUBLIC");
    if (!value.isEmpty()) return value;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::PublicShareLocation);
    return folder.isEmpty() ? QString() : WithoutTrailingDelimiter(ExistingFolder(folder));
}

// An empty path comes back as "/", so GetSettingsFolder tests its base for empty before calling
// this.
QString IncludeTrailingPathDelimiter(const QString& path) {
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

// With no slash lastIndexOf() gives -1, so the length is 0 and the result empty; SetFile relies on
// this.
QString ExtractFilePath(const QString& path) { return path.left(path.lastIndexOf(QLatin1Char('/')) + 1); }

QString ExtractFileName(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

QString ChangeFileExt(const QString& path, const QString& extension) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // The dot counts only after the last slash: "/a.b/c.png" with ".ico" gives "/a.b/c.ico", and
    // so does "/a.b/c".
    return (dot > slash ? path.left(dot) : path) + extension;
}

}  // namespace pictavo
