// The real program under a real X server (Xvfb): started with a picture, found by its
// caption, closed with its quit button; its settings file must then hold what it saw.

#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace pictavo {
namespace {

#ifdef PICTAVO_WINDOW_PROGRAM
TEST(EndToEnd, StartsWithAPictureAndSavesItsSettings) {
    const QString xvfbRun = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xvfbRun.isEmpty() || xdotool.isEmpty()) GTEST_SKIP() << "xvfb-run or xdotool is not installed";

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString config = dir.filePath(QStringLiteral("config"));
    const QString home = dir.filePath(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(config));
    ASSERT_TRUE(QDir().mkpath(home));
    const QString picture = dir.filePath(QStringLiteral("pictures/logo.png"));
    QDir().mkpath(dir.filePath(QStringLiteral("pictures")));
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(picture));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
    // In a sanitizer build, leaks of the desktop libraries behind the X display are not ours.
    QString lsan = environment.value(QStringLiteral("LSAN_OPTIONS"));
    if (!lsan.isEmpty()) lsan += QLatin1Char(':');
    environment.insert(QStringLiteral("LSAN_OPTIONS"), lsan + QStringLiteral("suppressions=" PICTAVO_LSAN_SUPPRESSIONS));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(xvfbRun, {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 800x600x24"),
                            QStringLiteral("sh"), QStringLiteral(PICTAVO_END_TO_END_SCRIPT),
                            QStringLiteral(PICTAVO_WINDOW_PROGRAM), picture});
    ASSERT_TRUE(process.waitForFinished(60000)) << "the session did not end";
    ASSERT_EQ(process.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

    const QString iniName = config + QStringLiteral("/Ostrevo-Soft/pictavo.ini");
    ASSERT_TRUE(QFile::exists(iniName));
    const TIniFile ini(iniName);
    EXPECT_EQ(ini.ReadString(QStringLiteral("Config"), QStringLiteral("LastDir"), QString()),
              dir.filePath(QStringLiteral("pictures")) + QLatin1Char('/'));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Config"), QStringLiteral("Width"), 0), 471);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Config"), QStringLiteral("Height"), 0), 332);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Config"), QStringLiteral("ColorDepth"), -2), 1);
    // A picture given on the command line does not go into the history.
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("Directories")));
}
#endif

}  // namespace
}  // namespace pictavo
