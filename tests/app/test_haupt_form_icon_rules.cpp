// What the window refuses and keeps for the icon: no entry larger than 256, and "Keep
// proportions" as a choice of its own.

#include "form_fixture.h"

#include "app/radio_group.h"
#include "tests/support/icon_file_entries.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QImage>
#include <QRadioButton>

namespace pictavo::testing {
namespace {

using HauptFormIconRules = FormTest;

// "Original" of a picture larger than 256 pixels: a message that names its size, no save
// dialog, nothing written; a size of the group makes the icon.
TEST_F(HauptFormIconRules, OriginalLargerThanAnIconAsksForASize) {
    QImage wide(257, 10, QImage::Format_RGB32);
    wide.fill(qRgb(0, 0, 255));
    auto form = MakeForm({WritePicture("wide.png", wide)});
    form->saveAnswers << Path("wide.ico");
    form->btConvertClick();
    ASSERT_EQ(form->errors.size(), 1);
    EXPECT_TRUE(form->errors[0].contains(QStringLiteral("257 x 10"))) << form->errors[0].toStdString();
    EXPECT_EQ(form->saveAnswers.size(), 1);  // the dialog was not shown
    EXPECT_FALSE(QFileInfo::exists(Path("wide.ico")));

    Child<TRadioGroup>(*form, "rgSize")->Button(4)->click();  // 48 x 48
    form->btConvertClick();
    EXPECT_EQ(form->errors.size(), 1);
    const auto entries = test::ReadIconEntries(Path("wide.ico").toStdString());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].width, 48);
}

// Kept in Config/KeepProportions, written once it was ever on; the saved icon pads the
// picture: with "Off", a wide blue picture leaves white rows above and below.
TEST_F(HauptFormIconRules, KeepProportionsIsKeptAndPads) {
    QImage wide(40, 20, QImage::Format_RGB32);
    wide.fill(qRgb(0, 0, 255));
    const QString picture = WritePicture("wide.png", wide);
    {
        auto form = MakeForm({picture});
        Close(*form);
        EXPECT_FALSE(ReadSettings().contains(QStringLiteral("KeepProportions")));
    }
    auto form = MakeForm({picture});
    Child<QCheckBox>(*form, "cbKeepProportions")->click();
    Child<QRadioButton>(*form, "rbOff")->click();
    Child<TRadioGroup>(*form, "rgSize")->Button(1)->click();  // 16 x 16
    Child<TRadioGroup>(*form, "rgColor")->Button(2)->click();  // 24-bit
    form->saveAnswers << Path("padded.ico");
    form->btConvertClick();
    const auto entries = test::ReadIconEntries(Path("padded.ico").toStdString());
    ASSERT_EQ(entries.size(), 1u);
    const QImage read(Path("padded.ico"));
    ASSERT_EQ(read.size(), QSize(16, 16));
    EXPECT_EQ(read.pixel(8, 1), qRgb(255, 255, 255));
    EXPECT_EQ(read.pixel(8, 8), qRgb(0, 0, 255));
    Close(*form);
    EXPECT_EQ(Value("Config", "KeepProportions"), QStringLiteral("1"));

    auto again = MakeForm({picture});
    EXPECT_TRUE(Child<QCheckBox>(*again, "cbKeepProportions")->isChecked());
}

}  // namespace
}  // namespace pictavo::testing
