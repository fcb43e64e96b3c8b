/*
 * Checks how placeholders such as %progpath% in a path are replaced by folders and the user name.
 * The fixture sets a fixed program path, while the other folders come from the temporary Home,
 * Config and Data of EnvTest, so the expected texts are built from those fields. Names match
 * without regard to case.
 */
#include "env/placeholders.h"

#include "env_fixture.h"

namespace pictavo::test {
namespace {

class Placeholders : public EnvTest {
protected:
    void SetUp() override {
        EnvTest::SetUp();
        SetProgramFile(QStringLiteral("/opt/tools/pictavo"));
    }
};

TEST_F(Placeholders, Expansion) {
    const QString user = GetCurrentUserName();
    struct Case {
        QString text;
        QString expanded;
    };
    // A known name without a value, such as %user% or %favorites%, vanishes from the text. An
    // unknown one such as %temp% stays, and so does a name without its closing percent sign.
    const Case cases[] = {
        {QString(), QString()},
        {QStringLiteral("%PROGPATH%/my.ini"), QStringLiteral("/opt/tools/my.ini")},
        {QStringLiteral("%user%/x"), QStringLiteral("/x")},
        {QStringLiteral("%computer%/x"), QStringLiteral("/x")},
        {QStringLiteral("%username%/x"), user + QStringLiteral("/x")},
        {QStringLiteral("%UserName%:%USERNAME%"), user + ':' + user},
        {QStringLiteral("%temp%/x"), QStringLiteral("%temp%/x")},
        {QStringLiteral("100% sure %progpath"), QStringLiteral("100% sure %progpath")},
        {QStringLiteral("%progpath%/a;%ProgPath%/b"), QStringLiteral("/opt/tools/a;/opt/tools/b")},
        {QStringLiteral("%appdata%|%apppath%"), Config + '|' + Config},
        {QStringLiteral("%localappdata%"), Data},
        {QStringLiteral("%profile%=%userprofile%"), Home + '=' + Home},
        {QStringLiteral("%favorites%/x"), QStringLiteral("/x")},
    };
    for (const Case& c : cases) EXPECT_EQ(ExpandPathPlaceholders(c.text), c.expanded) << c.text.toStdString();
}

// The parentheses are part of the name. %programdata% and %allusersprofile% both give the folder
// from ALLUSERSPROFILE.
TEST_F(Placeholders, EnvironmentStyleNamesAskTheirQueries) {
    qputenv("ProgramFiles(x86)", "/srv/x86");
    qputenv("ALLUSERSPROFILE", "/srv/all/");
    EXPECT_EQ(ExpandPathPlaceholders(QStringLiteral("%PROGRAMFILES(X86)%/a")), QStringLiteral("/srv/x86/a"));
    // Folder values lose a trailing delimiter.
    EXPECT_EQ(ExpandPathPlaceholders(QStringLiteral("%allusersprofile%/a|%programdata%/b")),
              QStringLiteral("/srv/all/a|/srv/all/b"));
}

TEST_F(Placeholders, EachNameIsExpandedOnceInTableOrder) {
    // %apppath% comes early in the first table: a value that brings in a later name
    // (%userprofile%) is expanded again, one that brings in an earlier name (%perspath%) is not.
    const QString config = Folder(QStringLiteral("cfg%userprofile%%perspath%"));
    // The variable carries the percent signs of the folder name into the value of %apppath%, so
    // the replaced text itself holds placeholders.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    const QString expected = config;
    EXPECT_EQ(ExpandPathPlaceholders(QStringLiteral("%apppath%")),
              QString(expected).replace(QStringLiteral("%userprofile%"), Home));
}

}  // namespace
}  // namespace pictavo::test
