// The view of the icon as it will be saved, and the message after saving.

#include "form_fixture.h"

#include "app/icon_view.h"
#include "app/radio_group.h"
#include "app/window_choices.h"
#include "icons/dib.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QPushButton>
#include <QRadioButton>

namespace pictavo::testing {
namespace {

// One colour that no palette holds, the bottom-left pixel green (the colour Automatic masks).
QImage OffPaletteWithGreenCorner(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(qRgb(200, 100, 50));
    image.setPixel(0, height - 1, qRgb(0, 255, 0));
    return image;
}

QRgb RgbAt(const QImage& image, int x, int y) { return image.pixel(x, y) | 0xFF000000u; }

void ChooseColor(TestForm& form, int item) { Child<TRadioGroup>(form, "rgColor")->Button(item)->click(); }
void ChooseSize(TestForm& form, int item) { Child<TRadioGroup>(form, "rgSize")->Button(item)->click(); }

QStringList Labels(TIconView& view) {
    QStringList labels;
    for (const auto& entry : view.Entries()) labels << entry.Label;
    return labels;
}

struct LabelCase {
    const char* name;
    int sizeItem;  // IconSizeAllIndex: "All sizes" checked
    int colorItem;
    QStringList labels;
};

class IconViewLabels : public FormTest, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(IconViewLabels, OneEntryPerSideWithItsSizeAndFormat) {
    const LabelCase& c = GetParam();
    auto form = MakeForm({WritePicture("pic.png", OffPaletteWithGreenCorner(20, 10))});
    if (c.sizeItem == IconSizeAllIndex) Child<QCheckBox>(*form, "cbAllSizes")->click();
    else ChooseSize(*form, c.sizeItem);
    ChooseColor(*form, c.colorItem);
    TIconView& view = form->IconView();
    EXPECT_EQ(Labels(view), c.labels);
    const std::vector<int> sides = IconSidesOfItem(c.sizeItem);
    ASSERT_EQ(view.Entries().size(), sides.size());
    for (std::size_t i = 0; i < sides.size(); ++i) {
        const auto& entry = view.Entries()[i];
        EXPECT_TRUE(entry.Error.isEmpty()) << entry.Error.toStdString();
        const QSize size = sides[i] == 0 ? QSize(20, 10) : QSize(sides[i], sides[i]);
        EXPECT_EQ(entry.Pixels.size(), size);
        EXPECT_EQ(entry.OnLight.size(), size);
        // Small entries are magnified to fill about 128 pixels; large ones stay at 1:1.
        EXPECT_EQ(entry.Magnification, std::max(1, 128 / std::max(size.width(), size.height())));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Choices, IconViewLabels,
    ::testing::Values(
        LabelCase{"Original256Colors", 0, 1, {QStringLiteral("20 x 10, BMP 8-bit")}},
        LabelCase{"Side48At16Colors", 4, 0, {QStringLiteral("48 x 48, BMP 4-bit")}},
        LabelCase{"Side32At24Bits", 3, 2, {QStringLiteral("32 x 32, BMP 24-bit")}},
        LabelCase{"Side256At24Bits", 7, 2, {QStringLiteral("256 x 256, BMP 24-bit")}},
        LabelCase{"AllSizesWithAlpha", IconSizeAllIndex, ColorItem32Bit,
                  {QStringLiteral("16 x 16, BMP 32-bit"), QStringLiteral("24 x 24, BMP 32-bit"),
                   QStringLiteral("32 x 32, BMP 32-bit"), QStringLiteral("48 x 48, BMP 32-bit"),
                   QStringLiteral("64 x 64, BMP 32-bit"), QStringLiteral("128 x 128, BMP 32-bit"),
                   QStringLiteral("256 x 256, PNG 32-bit")}}),
    [](const ::testing::TestParamInfo<LabelCase>& info) { return std::string(info.param.name); });

using IconView = FormTest;

// 256 colours shows the palette's colour, as the file holds it, not the picture's own.
TEST_F(IconView, PaletteFormatsShowThePaletteColours) {
    auto form = MakeForm({WritePicture("pic.png", OffPaletteWithGreenCorner(16, 16))});
    Child<QRadioButton>(*form, "rbOff")->click();
    ChooseSize(*form, 1);
    ChooseColor(*form, 1);
    TIconView& view = form->IconView();
    ASSERT_EQ(view.Entries().size(), 1u);
    const TColorTable& palette = IconPalette256();
    const TColor nearest = palette[std::size_t(TNearestColor(palette).IndexOf(RGB(200, 100, 50)))];
    const QRgb shown = RgbAt(view.Entries()[0].OnLight, 5, 5);
    EXPECT_NE(shown, qRgb(200, 100, 50));
    EXPECT_EQ(shown, qRgb(GetRValue(nearest), GetGValue(nearest), GetBValue(nearest)));
    EXPECT_EQ(RgbAt(view.Entries()[0].OnDark, 5, 5), shown);

    // 24 bits keep the colour: the view follows the format chosen.
    ChooseColor(*form, 2);
    ASSERT_EQ(view.Entries().size(), 1u);
    EXPECT_EQ(RgbAt(view.Entries()[0].OnLight, 5, 5), qRgb(200, 100, 50));
}

// A masked pixel shows the background; one of partial alpha is blended over it.
TEST_F(IconView, MaskAndAlphaShowTheBackground) {
    auto form = MakeForm({WritePicture("pic.png", OffPaletteWithGreenCorner(16, 16))});
    ChooseSize(*form, 1);
    ChooseColor(*form, 1);  // Automatic masks the bottom-left colour
    TIconView& view = form->IconView();
    ASSERT_EQ(view.Entries().size(), 1u);
    EXPECT_EQ(RgbAt(view.Entries()[0].OnLight, 0, 15), kViewLight);
    EXPECT_EQ(RgbAt(view.Entries()[0].OnDark, 0, 15), kViewDark);
    EXPECT_NE(RgbAt(view.Entries()[0].OnLight, 1, 15), kViewLight);

    // Off: the same pixel is the picture's green.
    Child<QRadioButton>(*form, "rbOff")->click();
    EXPECT_EQ(RgbAt(view.Entries()[0].OnDark, 0, 15), qRgb(0, 255, 0));

    QImage half(16, 16, QImage::Format_ARGB32);
    half.fill(qRgba(255, 0, 0, 128));
    ASSERT_TRUE(QFile::remove(Path("pic.png")));
    form->OpenImageFile(WritePicture("half.png", half));
    Child<QRadioButton>(*form, "rbAuto")->click();
    ChooseSize(*form, 1);
    ChooseColor(*form, ColorItem32Bit);
    ASSERT_EQ(view.Entries().size(), 1u);
    const int red = (255 * 128 + 0x30 * 127 + 127) / 255, dark = (0x30 * 127 + 127) / 255;
    EXPECT_EQ(RgbAt(view.Entries()[0].OnDark, 3, 3), qRgb(red, dark, dark));
    EXPECT_EQ(RgbAt(view.Entries()[0].OnLight, 3, 3), qRgb(255, 127, 127));
}

// The button opens the view in free space of the strip above the path; it follows the
// choices while it is open and closes with the window.
TEST_F(IconView, OpensFromTheWindowAndFollowsIt) {
    auto form = MakeForm({WritePicture("pic.png", OffPaletteWithGreenCorner(20, 10))});
    auto* button = Child<QPushButton>(*form, "btShowIcon");
    EXPECT_EQ(button->geometry(), QRect(150, 3, 120, 19));
    TIconView& view = form->IconView();
    EXPECT_FALSE(view.isVisible());
    button->click();
    ProcessEvents();
    EXPECT_TRUE(view.isVisible());
    EXPECT_FALSE(view.StatusText().isEmpty());
    EXPECT_EQ(Labels(view), QStringList{QStringLiteral("20 x 10, BMP 8-bit")});
    ChooseSize(*form, 2);
    ProcessEvents();
    EXPECT_EQ(Labels(view), QStringList{QStringLiteral("24 x 24, BMP 8-bit")});
    Child<QCheckBox>(*form, "cbAllSizes")->click();
    ProcessEvents();
    EXPECT_EQ(view.Entries().size(), std::size(kAllIconSides));

    form->resize(571, 432);
    ProcessEvents();
    EXPECT_EQ(button->geometry(), QRect(250, 3, 120, 19));
    Close(*form);
    EXPECT_FALSE(view.isVisible());
}

// A picture too large for an entry of its own size: nothing to show, and the reason.
TEST_F(IconView, OversizedPictureSaysWhy) {
    auto form = MakeForm({WritePicture("big.png", OffPaletteWithGreenCorner(300, 20))});
    TIconView& view = form->IconView();
    EXPECT_TRUE(view.Entries().empty());
    EXPECT_TRUE(view.StatusText().contains(QStringLiteral("300 x 20"))) << view.StatusText().toStdString();
}

// After saving, the window names the file, its size in bytes and each entry; a failed save
// names the file and the reason.
TEST_F(IconView, SavedIconIsReported) {
    auto form = MakeForm({WritePicture("pic.png", OffPaletteWithGreenCorner(20, 10))});
    Child<QCheckBox>(*form, "cbAllSizes")->click();
    ChooseColor(*form, ColorItem32Bit);
    form->saveAnswers << Path("all.ico") << Path("missing/folder/x.ico");
    form->btConvertClick();
    ASSERT_EQ(form->infos.size(), 1);
    const qint64 bytes = QFileInfo(Path("all.ico")).size();
    ASSERT_GT(bytes, 0);
    const QStringList lines = form->infos[0].section(QLatin1Char('|'), 1).split(QLatin1Char('\n'));
    EXPECT_EQ(form->infos[0].section(QLatin1Char('|'), 0, 0), QStringLiteral("Pictavo"));
    ASSERT_EQ(lines.size(), 9);
    EXPECT_EQ(lines[0], QStringLiteral("Saved %1: %2 bytes.").arg(Path("all.ico")).arg(bytes));
    EXPECT_EQ(lines[1], QStringLiteral("Entries (7):"));
    EXPECT_EQ(lines[2], QStringLiteral("16 x 16, BMP 32-bit"));
    EXPECT_EQ(lines[8], QStringLiteral("256 x 256, PNG 32-bit"));

    form->btConvertClick();
    EXPECT_EQ(form->infos.size(), 1);
    ASSERT_EQ(form->errors.size(), 1);
    EXPECT_EQ(form->errors[0],
              QStringLiteral("Cannot save %1: No such file or directory.").arg(Path("missing/folder/x.ico")));
}

}  // namespace
}  // namespace pictavo::testing
