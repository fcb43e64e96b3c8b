// The window under faults: a damaged or unreadable settings file gives the defaults and a
// window that works, and a picture deleted or replaced while shown is still saved and
// recoloured from what the window holds.

#include "tests/app/form_fixture.h"

#include <QCheckBox>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include "app/radio_group.h"
#include "tests/support/file_size_limit.h"

namespace pictavo::testing {
namespace {

// Builds a two-colour picture, blue for x below 20 and green from there on, which all three tests
// load into a real window. The tests put files on disk, start the form, drive it by clicks and
// direct handler calls, then read what it recorded in infos, errors and exceptions. A path for the
// save dialog has to be queued in saveAnswers before btConvertClick runs. Closing the form is what
// writes the settings, so checks on the settings file come after Close.
QImage Stripes() {
    QImage image(40, 40, QImage::Format_RGB32);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) image.setPixel(x, y, x < 20 ? qRgb(0, 0, 255) : qRgb(0, 200, 0));
    return image;
}

using HauptFormFaults = FormTest;

TEST_F(HauptFormFaults, DamagedSettingsGiveTheDefaultsAndAWorkingWindow) {
    QSize defaultSize;
    {
        // The default size is measured from a window started before any damaged settings exist,
        // and the block destroys that window before the cases begin.
        auto fresh = MakeForm();
        defaultSize = fresh->size();
    }
    const QString picture = WritePicture("pic.png", Stripes());
    struct Case {
        const char* name;
        QByteArray bytes;  // empty: a folder of the file's name
        bool unreadable;
    };
    // The garbage case passes its length of 16 because the bytes contain zeros; without it
    // QByteArray would stop at the first one and keep only two bytes.
    const Case cases[] = {
        {"truncated", QByteArray("[Config]\nWid"), false},
        {"cut in a section name", QByteArray("[Conf"), false},
        {"garbage", QByteArray("\xff\xfe\0\x01[\0]=\x80\x81\n\r\r=\n[", 16), false},
        {"unreadable", QByteArray("[Config]\nWidth=abc\nColorDepth=\xff\n"), true},
        {"a folder", QByteArray(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two removals, because the path may hold either kind: QFile::remove does not delete a
        // folder, and removeRecursively takes care of that.
        QFile::remove(IniPath());
        QDir(IniPath()).removeRecursively();
        if (c.bytes.isEmpty()) {
            ASSERT_TRUE(QDir().mkpath(IniPath()));
        } else {
            QFile file(IniPath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.bytes);
            file.close();
            // Permissions are dropped only after the bytes are written. Where the user can read
            // the file regardless, as root can, the values in it are still unusable, so the same
            // defaults are expected.
            if (c.unreadable) file.setPermissions(QFileDevice::Permissions());
        }
        auto form = MakeForm({picture});
        EXPECT_EQ(form->size(), defaultSize);
        EXPECT_EQ(Child<TRadioGroup>(*form, "rgColor")->ItemIndex(), 1);
        EXPECT_FALSE(Child<QCheckBox>(*form, "cbGrid")->isChecked());
        EXPECT_TRUE(form->errors.isEmpty()) << form->errors.join('\n').toStdString();
        ASSERT_TRUE(Child<QPushButton>(*form, "btConvert")->isEnabled());
        form->saveAnswers << Path(QStringLiteral("out.ico"));
        form->btConvertClick();
        EXPECT_EQ(form->infos.size(), 1);
        EXPECT_GT(QFileInfo(Path(QStringLiteral("out.ico"))).size(), 0);
        // Removed on each pass, so that the size check of the next case cannot succeed on this
        // icon.
        QFile::remove(Path(QStringLiteral("out.ico")));
        // Access returns before Close, which writes the settings to this path.
        QFile(IniPath()).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        Close(*form);
    }
}

TEST_F(HauptFormFaults, PictureDeletedOrReplacedWhileShownIsStillSavedAndRecoloured) {
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced" : "deleted");
        const QString picture = WritePicture("pic.png", Stripes());
        auto form = MakeForm({picture});
        // Shows that the picture was loaded before its file is taken away.
        ASSERT_EQ(form->Image().Width(), 40);
        QFile::remove(picture);
        if (replaced) {
            QFile file(picture);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("not a picture any more");
        }
        Child<QRadioButton>(*form, "rbColor")->click();
        // The point lies near the top left corner, over picture columns below 20, so the colour
        // picked is the blue one.
        form->PaintBoxMouseDown(Qt::LeftButton, Qt::NoModifier, 10, 10);
        EXPECT_EQ(form->Image().TransparentColor(), TColor(0xFF0000));  // the blue half, as BGR
        Child<QCheckBox>(*form, "cbGrid")->click();
        form->saveAnswers << Path(QStringLiteral("pic.ico"));
        form->btConvertClick();
        ASSERT_EQ(form->infos.size(), 1);
        EXPECT_GT(QFileInfo(Path(QStringLiteral("pic.ico"))).size(), 0);
        EXPECT_TRUE(form->errors.isEmpty());
        Close(*form);
        QFile::remove(picture);
    }
}

// A disk that fills up under the window (the file size limit stands in for it): the save
// says so in a message box and the old icon stays; so do the settings when it closes.
TEST_F(HauptFormFaults, FailedSavesAreShownAndKeepTheOldFiles) {
    const QString picture = WritePicture("pic.png", Stripes());
    const QString icon = Path(QStringLiteral("pic.ico"));
    const QByteArray oldIcon = "the old icon";
    {
        QFile file(icon);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(oldIcon);
    }
    const QString oldSettings = QStringLiteral("[Config]\nWidth=500\n");
    WriteSettings(oldSettings);
    auto form = MakeForm({picture});
    // Makes the icon certain to exceed the limit below: with seven sizes the directory alone takes
    // 6 + 7 * 16 = 118 bytes, more than 100.
    Child<QCheckBox>(*form, "cbAllSizes")->click();
    form->saveAnswers << icon;
    {
        // The limit spans both the save and the closing, so each write fails, and it ends with the
        // block before the files are checked.
        const test::FileSizeLimit limit(100);
        form->btConvertClick();
        Close(*form);
    }
    EXPECT_TRUE(form->infos.isEmpty());
    ASSERT_EQ(form->errors.size(), 1);
    EXPECT_EQ(form->errors[0], QStringLiteral("Cannot save %1: File too large.").arg(icon));
    // The failed icon save is reported through errors, the failed settings write through
    // exceptions, one entry each.
    ASSERT_EQ(form->exceptions.size(), 1);
    EXPECT_EQ(form->exceptions[0], QStringLiteral("Unable to write to %1 (File too large)").arg(IniPath()));
    QFile file(icon);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), oldIcon);
    EXPECT_EQ(ReadSettings(), oldSettings);
    // Hidden entries are listed too, so a partly written temporary file left beside the settings
    // would fail the comparison.
    const QStringList left = QDir(QFileInfo(IniPath()).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_EQ(left, QStringList{QFileInfo(IniPath()).fileName()});
}

}  // namespace
}  // namespace pictavo::testing
