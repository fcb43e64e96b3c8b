// The window's choices for the modern icons: the 32-bit format, "All sizes", the scaling.

#include "form_fixture.h"

#include "app/preview.h"
#include "app/radio_group.h"
#include "app/window_choices.h"
#include "core/conversion.h"
#include "core/image_loading.h"
#include "raster/resample.h"
#include "tests/support/file_bytes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImageReader>
#include <QLabel>
#include <QRadioButton>

namespace pictavo::testing {
namespace {

test::FileBytes FileBytes(const QString& path) { return test::ReadFileBytes(path.toStdString()); }

// Stripes of one pixel, black and white: nearest neighbour keeps one colour, every average
// gives grey.
QImage Stripes(int side) {
    QImage image(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) image.setPixel(x, y, x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    return image;
}

// The items: Pixels, Smooth, Sharp, then Smooth and Sharp on the stored values (sRGB).
void ChooseScaling(TestForm& form, TScaling scaling, TLight light = liLinear) {
    auto* box = Child<QComboBox>(form, "cbScaling");
    const int item = scaling != scNearest && light == liSrgb ? 2 + scaling : scaling;
    box->setCurrentIndex(item);
    emit box->activated(item);
}

// Settings: Config/Scaling and the fourth colour format.

struct ScalingSettingsCase {
    const char* config;
    int scaling;      // the choice shown after the start
    int colorIndex;
    const char* written;  // Config/Scaling after closing; null: not written
};

class HauptFormScalingSettings : public FormTest, public ::testing::WithParamInterface<ScalingSettingsCase> {};

TEST_P(HauptFormScalingSettings, ReadAtStartWrittenBackAtTheEnd) {
    const ScalingSettingsCase& c = GetParam();
    WriteSettings(QStringLiteral("[Config]\n") + QLatin1String(c.config));
    auto form = MakeForm();
    EXPECT_EQ(Child<QComboBox>(*form, "cbScaling")->currentIndex(), c.scaling);
    EXPECT_EQ(form->Scaling(), TScaling(c.scaling));
    EXPECT_EQ(Child<TRadioGroup>(*form, "rgColor")->ItemIndex(), c.colorIndex);
    Close(*form);
    EXPECT_EQ(Value("Config", "ColorDepth"), QString::number(c.colorIndex));
    EXPECT_EQ(Value("Config", "Scaling"), c.written ? QLatin1String(c.written) : QStringLiteral("<missing>"));
    EXPECT_EQ(ReadSettings().contains(QStringLiteral("Scaling=")), c.written != nullptr);
}

INSTANTIATE_TEST_SUITE_P(Values, HauptFormScalingSettings,
                         ::testing::Values(ScalingSettingsCase{"", 0, 1, nullptr},
                                           ScalingSettingsCase{"Scaling=1\n", 1, 1, "1"},
                                           ScalingSettingsCase{"Scaling=2\nColorDepth=3\n", 2, 3, "2"},
                                           ScalingSettingsCase{"Scaling=0\n", 0, 1, "0"},
                                           ScalingSettingsCase{"Scaling=3\n", 0, 1, "0"},
                                           ScalingSettingsCase{"Scaling=-1\n", 0, 1, "0"},
                                           ScalingSettingsCase{"Scaling=nonsense\nColorDepth=4\n", 0, 2, "0"}));

// Config/Light: 0 averages light itself, 1 the stored values; Pixels keeps the last one.
struct LightSettingsCase {
    const char* config;
    int item;  // the item of "Scaling" shown after the start
    TLight light;
    const char* written;  // Config/Light after closing; null: not written
};

class HauptFormLightSettings : public FormTest, public ::testing::WithParamInterface<LightSettingsCase> {};

TEST_P(HauptFormLightSettings, ReadAtStartWrittenBackAtTheEnd) {
    const LightSettingsCase& c = GetParam();
    WriteSettings(QStringLiteral("[Config]\n") + QLatin1String(c.config));
    auto form = MakeForm();
    EXPECT_EQ(Child<QComboBox>(*form, "cbScaling")->currentIndex(), c.item);
    EXPECT_EQ(form->Light(), c.light);
    EXPECT_EQ(form->IconOptions().Light, c.light);
    Close(*form);
    EXPECT_EQ(Value("Config", "Light"), c.written ? QLatin1String(c.written) : QStringLiteral("<missing>"));
}

INSTANTIATE_TEST_SUITE_P(Values, HauptFormLightSettings,
                         ::testing::Values(LightSettingsCase{"Scaling=2\n", 2, liLinear, nullptr},
                                           LightSettingsCase{"Scaling=1\nLight=1\n", 3, liSrgb, "1"},
                                           LightSettingsCase{"Scaling=2\nLight=1\n", 4, liSrgb, "1"},
                                           LightSettingsCase{"Scaling=0\nLight=1\n", 0, liSrgb, "1"},
                                           LightSettingsCase{"Scaling=2\nLight=0\n", 2, liLinear, "0"},
                                           LightSettingsCase{"Scaling=1\nLight=7\n", 1, liLinear, "0"}));

using HauptFormScaling = FormTest;

TEST_F(HauptFormScaling, SrgbItemsPreviewAndSaveTheStoredValuesAverage) {
    const QString picture = WritePicture("stripes.png", Stripes(64));
    auto form = MakeForm({picture});
    Child<QRadioButton>(*form, "rbOff")->click();
    Child<TRadioGroup>(*form, "rgSize")->Button(1)->click();  // 16 x 16: cells of 12 pixels
    Child<TRadioGroup>(*form, "rgColor")->Button(2)->click();  // 24-bit colour
    ChooseScaling(*form, scLanczos, liSrgb);
    EXPECT_EQ(form->Scaling(), scLanczos);
    EXPECT_EQ(form->Light(), liSrgb);
    // Black and white stripes average to the middle of the stored values, not to the far
    // lighter middle of light.
    const std::uint8_t grey = GetRValue(form->PreviewCanvas().Pixel(5 + 12 * 3, 5 + 12 * 3));
    EXPECT_NEAR(grey, 128, 2);
    const TRgbaImage icon = ResampleBitmap(form->Image(), clNone, 16, 16, scLanczos, liSrgb);
    EXPECT_EQ(grey, icon.Pixels[(3 * 16 + 3) * 4]);

    form->saveAnswers << Path("srgb.ico");
    form->btConvertClick();
    TBitmap image;
    TPictureExtras extras;
    ASSERT_TRUE(LoadImageInto(picture, image, &extras).Loaded());
    ApplyTransparencyChoice(image, tcOff, clNone);
    TIconOptions options;
    options.Sides = {16};
    options.Format = cf24Bit;
    options.Scaling = scLanczos;
    options.Light = liSrgb;
    ASSERT_GT(ConvertToIconFile(image, extras, Path("core.ico"), options), 0);
    EXPECT_EQ(FileBytes(Path("srgb.ico")), FileBytes(Path("core.ico")));

    // Pixels keeps the light for the next smoothing choice and the settings.
    ChooseScaling(*form, scNearest);
    EXPECT_EQ(form->Light(), liSrgb);
    Close(*form);
    EXPECT_EQ(Value("Config", "Scaling"), QStringLiteral("<missing>"));  // as the first design wrote it
    EXPECT_EQ(Value("Config", "Light"), QStringLiteral("1"));
    auto again = MakeForm();
    EXPECT_EQ(again->Light(), liSrgb);
    ChooseScaling(*again, scBox);
    EXPECT_EQ(again->Light(), liLinear);
    Close(*again);
    EXPECT_EQ(Value("Config", "Light"), QStringLiteral("0"));
}

TEST_F(HauptFormScaling, ChoicesMadeInTheWindowAreKept) {
    auto form = MakeForm();
    ChooseScaling(*form, scLanczos);
    Child<TRadioGroup>(*form, "rgColor")->Button(ColorItem32Bit)->click();
    Close(*form);
    EXPECT_EQ(Value("Config", "Scaling"), QStringLiteral("2"));
    EXPECT_EQ(Value("Config", "ColorDepth"), QStringLiteral("3"));

    auto again = MakeForm();
    EXPECT_EQ(again->Scaling(), scLanczos);
    EXPECT_EQ(Child<TRadioGroup>(*again, "rgColor")->ItemIndex(), ColorItem32Bit);
    // Back to the default: the key stays, with the new value.
    ChooseScaling(*again, scNearest);
    Close(*again);
    EXPECT_EQ(Value("Config", "Scaling"), QStringLiteral("0"));
}

TEST_F(HauptFormScaling, NewControlsUseFreeSpaceOnly) {
    auto form = MakeForm();
    EXPECT_EQ(Child<QComboBox>(*form, "cbScaling")->count(), 5);
    EXPECT_EQ(Child<QCheckBox>(*form, "cbAllSizes")->text(), QStringLiteral("All sizes (16 to 256)"));
    for (int width : {471, 600}) {
        form->resize(width, 332 + (width - 471));
        ProcessEvents();
        const QRect client = form->rect();
        const char* added[] = {"laScaling", "cbScaling", "cbAllSizes"};
        for (const char* name : added) {
            const QWidget* widget = Child<QWidget>(*form, name);
            EXPECT_TRUE(client.contains(widget->geometry())) << name;
            for (const QWidget* other : form->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
                if (other == widget || !other->isVisible()) continue;
                EXPECT_FALSE(widget->geometry().intersects(other->geometry()))
                    << name << " overlaps " << other->objectName().toStdString();
            }
        }
        const QLabel* label = Child<QLabel>(*form, "laScaling");
        EXPECT_LE(label->sizeHint().width(), label->width());
    }
}

// The preview: nearest as before, the other scalings the icon's own pixels.

TEST_F(HauptFormScaling, PreviewShowsTheScaledIconPixelsOneCellEach) {
    auto form = MakeForm({WritePicture("stripes.png", Stripes(64))});
    Child<QRadioButton>(*form, "rbOff")->click();
    Child<TRadioGroup>(*form, "rgSize")->Button(1)->click();  // 16 x 16: cells of 12 pixels
    const TBitmap nearest = form->PreviewCanvas();
    EXPECT_EQ(nearest.SaveToMemory(),
              RenderPreview(form->Image(), 197, 197, 16, false, clCream).SaveToMemory());

    for (TScaling scaling : {scBox, scLanczos}) {
        ChooseScaling(*form, scaling);
        const TRgbaImage icon = ResampleBitmap(form->Image(), clNone, 16, 16, scaling);
        const TBitmap& canvas = form->PreviewCanvas();
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const std::uint8_t* p = icon.Pixels.data() + (std::size_t(y) * 16 + x) * 4;
                for (int dy : {0, 11})
                    ASSERT_EQ(canvas.Pixel(x * 12 + 5, y * 12 + dy), RGB(p[0], p[1], p[2])) << x << "," << y;
            }
        // Four black and white stripes to one pixel: grey, not black or white.
        EXPECT_NE(canvas.Pixel(5, 5), clBlack);
        EXPECT_NE(canvas.Pixel(5, 5), clWhite);
        EXPECT_EQ(canvas.Pixel(196, 5), clCream);
    }

    // "All sizes" previews the 32-pixel entry.
    Child<QCheckBox>(*form, "cbAllSizes")->click();
    EXPECT_EQ(form->IconSizeIndex(), IconSizeAllIndex);
    EXPECT_FALSE(Child<TRadioGroup>(*form, "rgSize")->isEnabled());
    const TRgbaImage icon32 = ResampleBitmap(form->Image(), clNone, 32, 32, scLanczos);
    EXPECT_EQ(form->PreviewCanvas().Pixel(6 * 31 + 2, 6 * 31 + 2),
              RGB(icon32.Pixels[(31 * 32 + 31) * 4], icon32.Pixels[(31 * 32 + 31) * 4 + 1],
                  icon32.Pixels[(31 * 32 + 31) * 4 + 2]));
    ChooseScaling(*form, scNearest);
    EXPECT_EQ(form->PreviewCanvas().SaveToMemory(),
              RenderPreview(form->Image(), 197, 197, 32, false, clCream).SaveToMemory());
}

TEST_F(HauptFormScaling, PreviewOfAlphaBlendsTheEntryOverTheBackground) {
    // Left half transparent, right half opaque green.
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < 32; ++y)
        for (int x = 16; x < 32; ++x) image.setPixel(x, y, qRgba(0, 160, 0, 255));
    auto form = MakeForm({WritePicture("alpha.png", image)});
    Child<TRadioGroup>(*form, "rgSize")->Button(1)->click();
    Child<TRadioGroup>(*form, "rgColor")->Button(ColorItem32Bit)->click();
    ChooseScaling(*form, scBox);
    const TBitmap& canvas = form->PreviewCanvas();
    EXPECT_EQ(canvas.Pixel(12 * 2 + 5, 100), clCream);        // transparent entry pixels
    EXPECT_EQ(canvas.Pixel(12 * 12 + 5, 100), RGB(0, 160, 0));  // opaque ones
}

// Saving with the new choices goes through the conversion with the loaded picture's extras.

TEST_F(HauptFormScaling, SavesAllSizesAt32BitsWithTheScaling) {
    const QString picture = WritePicture("stripes.png", Stripes(40));
    auto form = MakeForm({picture});
    Child<TRadioGroup>(*form, "rgColor")->Button(ColorItem32Bit)->click();
    Child<QCheckBox>(*form, "cbAllSizes")->click();
    ChooseScaling(*form, scLanczos);
    form->saveAnswers << Path("all.ico");
    form->btConvertClick();

    TBitmap image;
    TPictureExtras extras;
    ASSERT_TRUE(LoadImageInto(picture, image, &extras).Loaded());
    ApplyTransparencyChoice(image, tcAuto, clNone);
    TIconOptions options;
    options.Sides = {16, 24, 32, 48, 64, 128, 256};
    options.Format = cf32Bit;
    options.Scaling = scLanczos;
    options.Transparency = tcAuto;
    ASSERT_GT(ConvertToIconFile(image, extras, Path("core.ico"), options), 0);
    const test::FileBytes saved = FileBytes(Path("all.ico"));
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(saved, FileBytes(Path("core.ico")));

    QImageReader reader(Path("all.ico"));
    EXPECT_EQ(reader.imageCount(), 7);
}

TEST_F(HauptFormScaling, Saves32BitsFromTheStraightPixelsOfAnAlphaPicture) {
    // Faint alpha: the premultiplied working bitmap cannot give these colours back.
    QImage image(16, 16, QImage::Format_ARGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) image.setPixel(x, y, qRgba(200, 100 + x, 50 + y, 3 + x * 7));
    auto form = MakeForm({WritePicture("faint.png", image)});
    ASSERT_TRUE(form->Extras().HasAlpha());
    Child<TRadioGroup>(*form, "rgColor")->Button(ColorItem32Bit)->click();
    form->saveAnswers << Path("faint.ico");
    form->btConvertClick();

    // One 32-bit BMP entry: directory of 6 + 16 bytes, a 40-byte header, then the rows
    // bottom-up, blue-green-red-alpha. (Qt's reader goes through premultiplied pixels, so the
    // bytes are read here.)
    const test::FileBytes saved = FileBytes(Path("faint.ico"));
    ASSERT_GE(saved.size(), std::size_t(22 + 40 + 16 * 16 * 4));
    const std::uint8_t* bits = saved.data() + 22 + 40;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const std::uint8_t* p = bits + (std::size_t(15 - y) * 16 + x) * 4;
            ASSERT_EQ(qRgba(p[2], p[1], p[0], p[3]), image.pixel(x, y)) << x << "," << y;
        }
}

}  // namespace
}  // namespace pictavo::testing
