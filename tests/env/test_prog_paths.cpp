/*
 * Checks how the program finds its own folder, its settings folder and the standard folders of the
 * user and the system. The tests steer the functions through the environment variables and module
 * values that EnvTest sets and restores, so most results lie in the temporary folder. Where a test
 * depends on SetProgramFile or SetAppSubDir, these have to be called before InitPaths, which hands
 * back the settings, documents and program folders in one call.
 */
#include "env/prog_paths.h"

#include "env_fixture.h"

#include <QFileInfo>

#include <pwd.h>
#include <unistd.h>

namespace pictavo::test {
namespace {

using ProgPaths = EnvTest;

// No test code sets the program file here, so this is the value found at start-up. The last check
// ties the test to an executable named test_env.
TEST_F(ProgPaths, StartUpNamesTheRunningExecutable) {
    EXPECT_TRUE(QFileInfo(ProgramFile()).isExecutable());
    EXPECT_EQ(PrgPath() + PrgName(), ProgramFile());
    EXPECT_TRUE(PrgPath().endsWith('/'));
    EXPECT_EQ(PrgName(), QStringLiteral("test_env"));
}

// The folder keeps its trailing slash and the name its extension, so the two joined give the
// program file again.
TEST_F(ProgPaths, FolderAndNameOfAnExecutable) {
    struct Case {
        const char* file;
        const char* path;
        const char* name;
    };
    const Case cases[] = {
        {"/opt/tools/pictavo", "/opt/tools/", "pictavo"},
        {"/opt/tools/my.tool", "/opt/tools/", "my.tool"},
        {"/pictavo", "/", "pictavo"},
    };
    for (const Case& c : cases) {
        SetProgramFile(QString::fromUtf8(c.file));
        EXPECT_EQ(PrgPath(), QString::fromUtf8(c.path)) << c.file;
        EXPECT_EQ(PrgName(), QString::fromUtf8(c.name)) << c.file;
    }
}

TEST_F(ProgPaths, SettingsFolderIsCreatedBelowTheConfigurationFolder) {
    SetAppSubDir(QStringLiteral("Ostrevo-Soft"));
    QString appPath, userPath, progPath;
    InitPaths(appPath, userPath, progPath, true);
    // The settings folder has no trailing slash, unlike the user and program folders, so
    // IniFileName has to add one.
    EXPECT_EQ(appPath, Config + QStringLiteral("/Ostrevo-Soft"));
    EXPECT_TRUE(QFileInfo(appPath).isDir());
    EXPECT_EQ(IniFileName(appPath, QStringLiteral("pictavo")), Config + QStringLiteral("/Ostrevo-Soft/pictavo.ini"));
    EXPECT_TRUE(userPath.endsWith('/'));
    EXPECT_TRUE(progPath.endsWith('/'));
}

TEST_F(ProgPaths, ConfigurationFolderDefaultsToDotConfigInHome) {
    qunsetenv("XDG_CONFIG_HOME");
    SetAppSubDir(QStringLiteral("Ostrevo-Soft"));
    QString appPath, userPath, progPath;
    InitPaths(appPath, userPath, progPath, true);
    EXPECT_EQ(IniFileName(appPath, QStringLiteral("pictavo")), Home + QStringLiteral("/.config/Ostrevo-Soft/pictavo.ini"));
}

TEST_F(ProgPaths, SettingsFolderWithoutCreateIsNotMade) {
    const QString folder = GetSettingsFolder(QStringLiteral("Ostrevo-Soft"), false);
    EXPECT_EQ(folder, Config + QStringLiteral("/Ostrevo-Soft"));
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(ProgPaths, SettingsFolderThatCannotBeCreatedFallsBackToTheProgramFolder) {
    // A regular file where a parent folder would have to be.
    const QString blocker = WriteFile(QStringLiteral("blocker"), "x");
    // A regular file as parent blocks the creation even for root, which missing permissions would
    // not do.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(blocker + QStringLiteral("/config")));
    SetProgramFile(QStringLiteral("/opt/tools/pictavo"));
    SetAppSubDir(QStringLiteral("Ostrevo-Soft"));
    QString appPath, userPath, progPath;
    InitPaths(appPath, userPath, progPath, true);
    // The fallback is the program folder with its trailing slash, and IniFileName must not add a
    // second one.
    EXPECT_EQ(appPath, QStringLiteral("/opt/tools/"));
    EXPECT_EQ(IniFileName(appPath, PrgName()), QStringLiteral("/opt/tools/pictavo.ini"));
}

TEST_F(ProgPaths, EmptySubFolderGivesTheConfigurationFolderWithDelimiter) {
    EXPECT_EQ(GetSettingsFolder(QString(), true), Config + '/');
}

// A slash is added only where the folder lacks one, and .ini only where the program name has no
// extension, so my.tool stays my.tool.
TEST_F(ProgPaths, IniFileNaming) {
    struct Case {
        const char* appPath;
        const char* prgName;
        const char* ini;
    };
    const Case cases[] = {
        {"/home/u/.config/Ostrevo-Soft", "pictavo", "/home/u/.config/Ostrevo-Soft/pictavo.ini"},
        {"/opt/tools/", "pictavo", "/opt/tools/pictavo.ini"},
        {"/opt/tools/", "my.tool", "/opt/tools/my.tool"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IniFileName(QString::fromUtf8(c.appPath), QString::fromUtf8(c.prgName)), QString::fromUtf8(c.ini));
}

// The lookup has three steps, tested here from the last to the first: the folder named in
// user-dirs.dirs, then Documents in the home folder, then the home folder itself.
TEST_F(ProgPaths, DocumentsFolderFollowsTheXdgUserDirectories) {
    // No documents folder at all: the home folder.
    EXPECT_EQ(GetPersonalFolder(), Home);
    QDir().mkpath(Home + QStringLiteral("/Documents"));
    EXPECT_EQ(GetPersonalFolder(), Home + QStringLiteral("/Documents"));
    QDir().mkpath(Home + QStringLiteral("/Dokumente"));
    // The relative path leads into the folder behind Config, and $HOME in the entry has to be
    // replaced by the temporary home.
    WriteFile(QStringLiteral("config/user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    EXPECT_EQ(GetPersonalFolder(), Home + QStringLiteral("/Dokumente"));
    QString appPath, userPath, progPath;
    InitPaths(appPath, userPath, progPath, false);
    EXPECT_EQ(userPath, Home + QStringLiteral("/Dokumente/"));
}

TEST_F(ProgPaths, SpecialFolders) {
    EXPECT_EQ(GetSpecialFolder(CSIDL_APPDATA), Config);
    EXPECT_EQ(GetAppDataFolder(), Config);
    EXPECT_EQ(GetSpecialFolder(CSIDL_LOCAL_APPDATA), Data);
    EXPECT_EQ(GetSpecialFolder(CSIDL_PROFILE), Home);
    // A folder without a counterpart here gives an empty string, and so does an unknown number.
    EXPECT_EQ(GetSpecialFolder(CSIDL_FAVORITES), QString());
    EXPECT_EQ(GetSpecialFolder(0x1234), QString());
    qputenv("HOME", QFile::encodeName(Home + '/'));
    EXPECT_EQ(GetSpecialFolder(CSIDL_PROFILE), Home);  // no trailing delimiter
}

// The x86 and 64-bit folders come from their own variables and otherwise from the plain folder of
// the same kind. An empty variable counts as unset, so ProgramFiles(x86) set to nothing still
// gives the plain program folder.
TEST_F(ProgPaths, ProgramFilesVariablesWithFallbacks) {
    const QString programFiles = GetSpecialFolder(CSIDL_PROGRAM_FILES);
    const QString common = GetSpecialFolder(CSIDL_PROGRAM_FILES_COMMON);
    EXPECT_EQ(GetProgramFilesFolder(pfProgramFilesX86), programFiles);
    qputenv("ProgramFiles(x86)", "");
    EXPECT_EQ(GetProgramFilesFolder(pfProgramFilesX86), programFiles);
    qputenv("ProgramFiles(x86)", "/srv/x86");
    qputenv("CommonProgramFiles(x86)", "/srv/x86/common");
    qputenv("ProgramW6432", "/srv/64");
    qputenv("CommonProgramW6432", "/srv/64/common");
    EXPECT_EQ(GetProgramFilesFolder(pfProgramFilesX86), QStringLiteral("/srv/x86"));
    EXPECT_EQ(GetProgramFilesFolder(pfCommonFilesX86), QStringLiteral("/srv/x86/common"));
    EXPECT_EQ(GetProgramFilesFolder(pfProgramFiles64), QStringLiteral("/srv/64"));
    EXPECT_EQ(GetProgramFilesFolder(pfCommonFiles64), QStringLiteral("/srv/64/common"));
    EXPECT_EQ(GetProgramFilesFolder(pfProgramFiles), programFiles);  // asks no variable
    qunsetenv("CommonProgramW6432");
    EXPECT_EQ(GetProgramFilesFolder(pfCommonFiles64), common);
}

TEST_F(ProgPaths, UserAllUsersAndPublicFolders) {
    // The password entry of the effective user is the reference, so the check does not depend on
    // variables such as USER.
    const passwd* pw = getpwuid(geteuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(GetCurrentUserName(), QString::fromLocal8Bit(pw->pw_name));
    EXPECT_FALSE(GetLocalComputerName().isEmpty());

    // ALLUSERSPROFILE comes first, then the first entry of XDG_CONFIG_DIRS without its trailing
    // slash, then /etc/xdg. The checks go from the weakest source to the strongest.
    EXPECT_EQ(GetAllUsersFolder(), QStringLiteral("/etc/xdg"));
    qputenv("XDG_CONFIG_DIRS", "/srv/xdg/:/etc/xdg");
    EXPECT_EQ(GetAllUsersFolder(), QStringLiteral("/srv/xdg"));
    qputenv("ALLUSERSPROFILE", "/srv/all");
    EXPECT_EQ(GetAllUsersFolder(), QStringLiteral("/srv/all"));

    EXPECT_EQ(GetPublicFolder(), QString());  // ~/Public does not exist
    QDir().mkpath(Home + QStringLiteral("/Public"));
    EXPECT_EQ(GetPublicFolder(), Home + QStringLiteral("/Public"));
}

}  // namespace
}  // namespace pictavo::test
