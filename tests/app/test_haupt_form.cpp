/*
 * Tests the main window from outside: a form is built with MakeForm, worked through its handlers,
 * its widgets or hand-made events, and then its controls, preview pixels and written files are
 * compared. Dialog answers are queued in the form before the click that uses them, and messages
 * are read back from its lists. Closing the form writes the settings, so the ini file is checked
 * after that. Saved icons and cursors are compared byte for byte with files made by calling the
 * conversion functions directly. Controls are found by object name, so renaming a widget breaks
 * tests here.
 */
#include "form_fixture.h"

#include "app/preview.h"
#include "app/radio_group.h"
#include "core/conversion.h"
#include "core/cursor_conversion.h"
#include "core/image_loading.h"
#include "env/lang_utils.h"
#include "icons/icon_entries.h"
#include "tests/support/icon_bytes.h"
#include "tests/support/straight_pictures.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QImageReader>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QUrl>

namespace pictavo::testing {
namespace {

// Returns an empty array when the file cannot be opened, so a caller comparing two files must
// first check that one of them is not empty.
QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// 48 x 48: blue, with a red bottom-left quarter (the automatic transparent colour).
QImage BlueWithRedCorner(int width = 48, int height = 48) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(0, 0, 255));
    // Integer halves: 20 x 10 gets red in rows 5 to 9, columns 0 to 9. The bottom-left pixel is
    // red and the top row is blue, so both colours have a known place at the sizes used here.
    for (int y = height / 2; y < height; ++y)
        for (int x = 0; x < width / 2; ++x) image.setPixel(x, y, qRgb(255, 0, 0));
    return image;
}

// The fixture's colours as the window reports them; the pictures themselves are filled through
// QColor and qRgb.
constexpr TColor kRed = RGB(255, 0, 0);
constexpr TColor kBlue = RGB(0, 0, 255);

using HauptFormStart = FormTest;

// Without a settings file these are the defaults: 471 x 332, no grid, colour item 1, size item 0
// (the original size) and automatic transparency. With no picture loaded there is nothing to
// convert, so the button is disabled.
TEST_F(HauptFormStart, FirstStartWithoutSettings) {
    auto form = MakeForm();
    EXPECT_EQ(form->width(), 471);
    EXPECT_EQ(form->height(), 332);
    EXPECT_FALSE(Child<QCheckBox>(*form, "cbGrid")->isChecked());
    EXPECT_EQ(Child<TRadioGroup>(*form, "rgColor")->ItemIndex(), 1);
    EXPECT_EQ(Child<TRadioGroup>(*form, "rgSize")->ItemIndex(), 0);
    EXPECT_TRUE(Child<QRadioButton>(*form, "rbAuto")->isChecked());
    EXPECT_FALSE(Child<QPushButton>(*form, "btConvert")->isEnabled());
    EXPECT_TRUE(Child<QComboBox>(*form, "cbImage")->currentText().isEmpty());
    EXPECT_EQ(form->TransparencyPanelColor(), clCream);
    EXPECT_TRUE(form->Image().Empty());
    EXPECT_EQ(form->IniFileName(), IniPath());

    // No answer is queued, so the dialog returns an empty name. The folder is recorded all the
    // same, and giving up must leave no message behind.
    form->btnFileClick();  // cancelled
    ASSERT_EQ(form->openFolders.size(), 1);
    // With no stored LastDir the dialog starts in the documents folder, which the fixture created
    // under its own HOME.
    EXPECT_EQ(form->openFolders[0], documents_ + QLatin1Char('/'));
    EXPECT_TRUE(form->errors.isEmpty());
    EXPECT_TRUE(form->exceptions.isEmpty());
}

TEST_F(HauptFormStart, ControlsAtTheirDesignPlaces) {
    auto form = MakeForm();
    const struct {
        const char* name;
        QRect place;
    } cases[] = {
        {"cbImage", {10, 25, 421, 21}},  {"btnFile", {438, 21, 26, 26}},  {"paImage", {10, 75, 201, 201}},
        {"PaintBox", {2, 2, 197, 197}},  {"paRight", {220, 70, 246, 206}}, {"rgColor", {5, 0, 101, 103}},
        {"gbTrans", {110, 0, 131, 103}}, {"rbOff", {8, 20, 113, 17}},      {"rbAuto", {8, 43, 113, 17}},
        {"rbColor", {8, 66, 71, 17}},    {"pnColor", {85, 70, 31, 13}},    {"rgSize", {5, 106, 236, 100}},
        {"cbGrid", {16, 300, 171, 17}},  {"btConvert", {221, 285, 131, 42}}, {"btInfo", {374, 285, 42, 42}},
        {"btQuit", {422, 285, 42, 42}},
    };
    // Geometry is relative to the parent widget: PaintBox lies at 2, 2 inside paImage, whose 201
    // pixels less a 2-pixel edge on both sides leave 197. The comparison is exact, so moving a
    // control means changing this table and the one in the resize test.
    for (const auto& c : cases) EXPECT_EQ(Child<QWidget>(*form, c.name)->geometry(), c.place) << c.name;
    EXPECT_EQ(Child<QLabel>(*form, "laSize")->pos(), QPoint(98, 55));
    EXPECT_EQ(Child<QLabel>(*form, "Label1")->text(), QStringLiteral("Image:"));
    EXPECT_EQ(Child<QPushButton>(*form, "btConvert")->text(), QStringLiteral("Save as icon"));
    EXPECT_EQ(Child<TRadioGroup>(*form, "rgSize")->Items().last(), QStringLiteral("256 x 256 pixel"));
}

// In English and in German (the longer texts) the font leaves every text room in its control.
TEST_F(HauptFormStart, EveryTextFitsItsControl) {
    // The translations have to be registered before a language is chosen, and the language chosen
    // before the form is built, as each pass makes a new form to get its texts.
    AddTranslationDomain(QStringLiteral("default"));
    // The empty string selects the untranslated English texts.
    for (const QString& language : {QString(), QStringLiteral("de")}) {
        UseLanguage(language);
        auto form = MakeForm();
        const QString caption = Child<QLabel>(*form, "Label2")->text();
        // Proves that the language really changed; otherwise the German pass would measure the
        // English texts again and pass without testing anything.
        EXPECT_EQ(caption, language.isEmpty() ? QStringLiteral("Original size:") : QStringLiteral("Originalgröße:"));
        for (const QAbstractButton* button : form->findChildren<QAbstractButton*>()) {
            // Buttons without a text have nothing to measure.
            if (button->text().isEmpty()) continue;
            // The width is taken from the size hint, which includes the room for a radio or check
            // mark, while the height is judged by the font alone, as the 17-pixel rows are lower
            // than a style may ask for.
            EXPECT_LE(button->sizeHint().width(), button->width()) << button->text().toStdString();
            EXPECT_LE(button->fontMetrics().height(), button->height()) << button->text().toStdString();
        }
        // The frame draws the title inset from its corners, so 16 pixels of the width are kept
        // free.
        for (const QGroupBox* box : form->findChildren<QGroupBox*>())
            EXPECT_LE(box->fontMetrics().horizontalAdvance(box->title()), box->width() - 16) << box->title().toStdString();
        const QLabel* label = Child<QLabel>(*form, "Label2");
        // Label2 stands directly before laSize on the same row; its text must end before the size
        // begins or the two would overlap.
        EXPECT_LT(label->x() + label->sizeHint().width(), Child<QLabel>(*form, "laSize")->x());
        Close(*form);
    }
    // The language belongs to the process, not to the form. Later tests compare English texts, so
    // it is put back.
    UseLanguage(QString());
}

TEST_F(HauptFormStart, AnchorsKeepTheirDistanceOnResize) {
    auto form = MakeForm();
    // 100 pixels more each way than the default 471 x 332, so an expected value differs from the
    // design place by exactly 0 or 100.
    form->resize(571, 432);
    ProcessEvents();
    const struct {
        const char* name;
        QRect place;
    } cases[] = {
        {"cbImage", {10, 25, 521, 21}},  {"btnFile", {538, 21, 26, 26}},
        {"paImage", {10, 75, 301, 301}}, {"PaintBox", {2, 2, 297, 297}},     {"paRight", {320, 70, 246, 206}},
        {"cbGrid", {16, 400, 171, 17}},  {"btConvert", {321, 385, 131, 42}}, {"btInfo", {474, 385, 42, 42}},
        {"btQuit", {522, 385, 42, 42}},
    };
    // Three behaviours are checked: cbImage and paImage grow (421 to 521, 201 to 301), paRight and
    // the buttons keep their size and move, and cbGrid moves down only, from 300 to 400, keeping
    // its left edge.
    for (const auto& c : cases) EXPECT_EQ(Child<QWidget>(*form, c.name)->geometry(), c.place) << c.name;
    EXPECT_EQ(Child<QWidget>(*form, "Label1")->pos(), QPoint(10, 8));
}

TEST_F(HauptFormStart, TabOrder) {
    auto form = MakeForm();
    const char* expected[] = {"cbGrid", "btConvert", "btQuit", "btInfo", "rbOff", "rbAuto", "rbColor",
                              "rgColor_item0", "rgColor_item1", "rgColor_item2", "rgSize_item0"};
    // The focus chain is a ring through all widgets of the window, so the walk can start at any of
    // them; it starts at the first name expected.
    QWidget* widget = Child<QWidget>(*form, "cbGrid");
    for (const char* name : expected) {
        ASSERT_EQ(widget->objectName(), QLatin1String(name));
        // Labels, panels and other widgets that Tab does not stop at are in the chain too and are
        // skipped. The step comes after the comparison, so when the loop ends the widget is
        // already the next one expected, rgSize_item1.
        do widget = widget->nextInFocusChain();
        while (!(widget->focusPolicy() & Qt::TabFocus));
    }
    // Items 1 to 7; item 0 was the last name in the list above.
    for (int i = 1; i < 8; ++i) {
        ASSERT_EQ(widget->objectName(), QStringLiteral("rgSize_item%1").arg(i));
        do widget = widget->nextInFocusChain();
        while (!(widget->focusPolicy() & Qt::TabFocus));
    }
    QComboBox* box = Child<QComboBox>(*form, "cbImage");
    // An editable combo box may take the focus itself or through its inner line edit, so either is
    // accepted.
    EXPECT_TRUE(widget == box || widget->parentWidget() == box) << widget->objectName().toStdString();
}

// Settings read at start and written at the end.

struct SettingsCase {
    // Lines placed below the [Config] heading; empty for a section without keys.
    const char* config;
    // The item expected after the start, and also the number expected in the file after closing;
    // -1 means that no item is selected.
    int colorIndex;
    bool grid;
};

class HauptFormSettings : public FormTest, public ::testing::WithParamInterface<SettingsCase> {};

// Runs one stored value through a full start and close. What is written back is the state of the
// controls and not the text that was read: ColorDepth=9 selects item 2 and returns as 2, Grid=7
// checks the box and returns as 1.
TEST_P(HauptFormSettings, ReadAtStartWrittenBackAtTheEnd) {
    const SettingsCase& c = GetParam();
    WriteSettings(QStringLiteral("[Config]\n") + QLatin1String(c.config));
    auto form = MakeForm();
    EXPECT_EQ(Child<TRadioGroup>(*form, "rgColor")->ItemIndex(), c.colorIndex);
    EXPECT_EQ(Child<QCheckBox>(*form, "cbGrid")->isChecked(), c.grid);
    Close(*form);
    EXPECT_EQ(Value("Config", "ColorDepth"), QString::number(c.colorIndex));
    EXPECT_EQ(Value("Config", "Grid"), c.grid ? QStringLiteral("1") : QStringLiteral("0"));
}

// The colour items are 0 to 2. Larger numbers are pulled down to 2 and those below -1 up to -1,
// 0x2 is read as hexadecimal, and text that is no number gives the default 1, as does a missing
// key.
INSTANTIATE_TEST_SUITE_P(Values, HauptFormSettings,
                         ::testing::Values(SettingsCase{"", 1, false}, SettingsCase{"ColorDepth=0\n", 0, false},
                                           SettingsCase{"ColorDepth=9\n", 2, false},
                                           SettingsCase{"ColorDepth=-1\n", -1, false},
                                           SettingsCase{"ColorDepth=-7\n", -1, false},
                                           SettingsCase{"ColorDepth=0x2\n", 2, false},
                                           SettingsCase{"ColorDepth=nonsense\n", 1, false},
                                           SettingsCase{"Grid=1\n", 1, true}, SettingsCase{"Grid=7\n", 1, true},
                                           SettingsCase{"Grid=0\n", 1, false}));

using HauptFormSettingsFile = FormTest;

TEST_F(HauptFormSettingsFile, FoldersAndSizeRoundTrip) {
    // The folders need not exist: they are only kept as text, with their closing slash.
    WriteSettings(QStringLiteral("[Config]\nLastDir=/pictures/\nDestDir=/icons/\nHeight=400\nWidth=600\n"));
    auto form = MakeForm();
    EXPECT_EQ(form->LastFolder(), QStringLiteral("/pictures/"));
    EXPECT_EQ(form->DestFolder(), QStringLiteral("/icons/"));
    EXPECT_EQ(form->size(), QSize(600, 400));
    Close(*form);

    // The image path was empty: LastDir is written empty, DestDir as it was.
    EXPECT_EQ(Value("Config", "LastDir"), QString());
    // No icon was saved in this session, so the folder read at the start goes back unchanged.
    EXPECT_EQ(Value("Config", "DestDir"), QStringLiteral("/icons/"));
    EXPECT_EQ(Value("Config", "Height"), QStringLiteral("400"));
    EXPECT_EQ(Value("Config", "Width"), QStringLiteral("600"));
    // An existing empty LastDir stays empty on the next start; the dialog then chooses.
    auto again = MakeForm();
    // A key that is present but empty differs from a missing one: only the missing key leads to
    // the documents folder, as the first-start test shows.
    EXPECT_EQ(again->LastFolder(), QString());
    again->btnFileClick();
    ASSERT_EQ(again->openFolders.size(), 1);
    EXPECT_EQ(again->openFolders[0], QString());
    Close(*again);
}

TEST_F(HauptFormSettingsFile, StoredPlaceIsHonouredWhenOnAScreen) {
    WriteSettings(QStringLiteral("[Config]\nTop=40\nLeft=50\n"));
    auto form = MakeForm();
    // Left is x and Top is y, so the order turns round between the file and the point.
    EXPECT_EQ(form->pos(), QPoint(50, 40));
    Close(*form);
    EXPECT_EQ(Value("Config", "Top"), QStringLiteral("40"));
    EXPECT_EQ(Value("Config", "Left"), QStringLiteral("50"));

    // A place on no screen would leave the window out of reach. Only the refusal is checked, not
    // where the window goes instead, since that depends on the screen.
    WriteSettings(QStringLiteral("[Config]\nTop=-30000\nLeft=-30000\n"));
    auto lost = MakeForm();
    EXPECT_NE(lost->pos(), QPoint(-30000, -30000));
    Close(*lost);
}

// DestDir is missing here, not empty, so it takes the value of LastDir. This needs LastDir to be
// read first.
TEST_F(HauptFormSettingsFile, DestDirDefaultsToTheLastDirJustRead) {
    WriteSettings(QStringLiteral("[Config]\nLastDir=/pictures/\n"));
    auto form = MakeForm();
    EXPECT_EQ(form->DestFolder(), QStringLiteral("/pictures/"));
    Close(*form);
}

TEST_F(HauptFormSettingsFile, FoldersOfTheLoadedPictureAndTheSavedIcon) {
    QDir().mkpath(Path("img"));
    QDir().mkpath(Path("icons"));
    const QString picture = WritePicture("img/a.png", BlueWithRedCorner());
    auto form = MakeForm();
    // The answer has to be queued before the click, as the handler asks for a name at once and an
    // empty list counts as cancelled.
    form->openAnswers << picture;
    form->btnFileClick();
    form->saveAnswers << Path("icons/a.ico");
    form->btConvertClick();
    Close(*form);
    // The two folders are tracked apart: LastDir follows the picture in the edit field, DestDir
    // the icon last saved. Both are stored with a closing slash.
    EXPECT_EQ(Value("Config", "LastDir"), Path("img") + QLatin1Char('/'));
    EXPECT_EQ(Value("Config", "DestDir"), Path("icons") + QLatin1Char('/'));
}

TEST_F(HauptFormSettingsFile, UnwritableSettingsAreReported) {
    auto form = MakeForm();
    // A folder where the file should be: every write of it fails.
    ASSERT_TRUE(QDir().mkpath(IniPath()));
    // The folder was made only after the form had started, so reading the settings was not
    // disturbed and the single message comes from the write at closing.
    Close(*form);
    ASSERT_EQ(form->exceptions.size(), 1);
    EXPECT_EQ(form->exceptions[0], QStringLiteral("Unable to write to %1 (file to open is a directory)").arg(IniPath()));
}

// Loading pictures.

using HauptFormLoading = FormTest;

TEST_F(HauptFormLoading, PictureSizeLabelAndCells) {
    const QString picture = WritePicture("pic.png", BlueWithRedCorner());
    auto form = MakeForm();
    auto* size = Child<TRadioGroup>(*form, "rgSize");
    // Any item but 0 would do: the load has to put the choice back to the original size.
    size->SetItemIndex(4);
    EXPECT_TRUE(form->LoadImageFile(picture));
    EXPECT_EQ(Child<QLabel>(*form, "laSize")->text(), QStringLiteral("48 x 48"));
    EXPECT_EQ(size->ItemIndex(), 0);
    EXPECT_EQ(form->Image().Width(), 48);

    // A real click, so that the handler runs and the preview is drawn again with its grid.
    Child<QCheckBox>(*form, "cbGrid")->click();
    // "Original" of a 48-pixel picture: 32 cells of 6 pixels.
    const TBitmap& canvas = form->PreviewCanvas();
    // Lines lie at multiples of the cell size: x = 6 is a line and x = 7 the first pixel of the
    // next cell. The last line is at 32 * 6 = 192, and from 193 on the background shows. Row 3
    // lies between the lines at 0 and 6, so no horizontal line interferes.
    EXPECT_EQ(canvas.Pixel(6, 3), clBlack);
    EXPECT_EQ(canvas.Pixel(7, 3), kBlue);
    EXPECT_EQ(canvas.Pixel(192, 3), clBlack);
    EXPECT_EQ(canvas.Pixel(193, 3), clCream);
    // "48 x 48 pixel": 48 cells of 4 pixels.
    size->Button(4)->click();
    // 48 * 4 is 192 again, so the square keeps its size while its cells shrink: x = 4 is now a
    // line, and x = 6, a line before, lies inside a cell.
    EXPECT_EQ(form->PreviewCanvas().Pixel(4, 1), clBlack);
    EXPECT_EQ(form->PreviewCanvas().Pixel(6, 1), kBlue);
}

TEST_F(HauptFormLoading, FailuresAreReportedWithTheFileName) {
    const QString picture = WritePicture("pic.png", BlueWithRedCorner());
    const QString icon = Path("pic.ico");
    TIconEntry entry;
    ASSERT_EQ(MakeStraightIconEntry(test::StraightPicture(16, 16), false, entry), 0);
    // The bytes are built in memory, so the test needs no icon file from the source tree.
    const std::vector<std::uint8_t> iconBytes = test::IconBytes({entry});
    QFile iconFile(icon);
    ASSERT_TRUE(iconFile.open(QIODevice::WriteOnly));
    iconFile.write(reinterpret_cast<const char*>(iconBytes.data()), qint64(iconBytes.size()));
    // Closing flushes the bytes to disk; the form opens the file by its name later on.
    iconFile.close();
    QFile damaged(Path("damaged.png"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // It begins with the PNG signature, so the file is taken for a PNG and the failure arises
    // while decoding, not while looking for a format.
    damaged.write(QByteArray("\x89PNG\r\n\x1a\n this is not a picture", 30));
    damaged.close();

    auto form = MakeForm();
    auto* convert = Child<QPushButton>(*form, "btConvert");
    auto* file = Child<QToolButton>(*form, "btnFile");
    // One answer for each of the five clicks below, in this order. The good picture comes twice,
    // so that both kinds of failure start from a loaded picture.
    form->openAnswers << picture << Path("missing.png") << icon << picture << Path("damaged.png");
    file->click();
    EXPECT_TRUE(convert->isEnabled());

    file->click();
    // value(0) gives an empty string if no message came, so the test fails on the text instead of
    // reading past the end of the list.
    EXPECT_EQ(form->errors.value(0), QStringLiteral("Image not found:\r\n") + Path("missing.png"));
    EXPECT_FALSE(convert->isEnabled());
    EXPECT_EQ(form->Image().Width(), 48);  // the picture stays

    // An icon is a picture: its best entry.
    file->click();
    EXPECT_EQ(form->errors.size(), 1);
    EXPECT_TRUE(convert->isEnabled());
    EXPECT_EQ(Child<QLabel>(*form, "laSize")->text(), QStringLiteral("16 x 16"));

    // A decoder's error shows its message; the rest of the load is left undone.
    file->click();
    ASSERT_TRUE(convert->isEnabled());
    // A completed load would set this back to 0. Finding 3 afterwards shows that the load broke
    // off before that step.
    Child<TRadioGroup>(*form, "rgSize")->SetItemIndex(3);
    file->click();
    ASSERT_EQ(form->exceptions.size(), 1);
    EXPECT_TRUE(form->exceptions[0].contains(Path("damaged.png"))) << form->exceptions[0].toStdString();
    EXPECT_TRUE(convert->isEnabled());
    EXPECT_EQ(Child<TRadioGroup>(*form, "rgSize")->ItemIndex(), 3);
    // Still only the message about the missing file: decoder errors arrive through ShowException
    // and are kept in the other list.
    EXPECT_EQ(form->errors.size(), 1);
}

TEST_F(HauptFormLoading, TiffExtensionsInAnyCase) {
    auto form = MakeForm();
    for (const char* name : {"picture.TIF", "picture.tiff"}) {
        const QString path = Path(QLatin1String(name));
        // The red quarter of a 24 x 16 picture covers rows 8 to 15 and columns 0 to 11.
        ASSERT_TRUE(BlueWithRedCorner(24, 16).convertToFormat(QImage::Format_RGB888).save(path, "TIFF")) << name;
        form->openAnswers << path;
        Child<QToolButton>(*form, "btnFile")->click();
        EXPECT_TRUE(Child<QPushButton>(*form, "btConvert")->isEnabled()) << name;
        EXPECT_EQ(Child<QLabel>(*form, "laSize")->text(), QStringLiteral("24 x 16")) << name;
        // The bottom-left pixel. A picture read upside down, or with red and blue exchanged, would
        // not be red here.
        EXPECT_EQ(form->Image().Pixel(0, 15), kRed) << name;
    }
    EXPECT_TRUE(form->errors.isEmpty());
    EXPECT_TRUE(form->exceptions.isEmpty()) << form->exceptions.value(0).toStdString();
}

TEST_F(HauptFormLoading, FirstArgumentIsLoadedWhenShown) {
    const QString picture = WritePicture("pic.png", BlueWithRedCorner(20, 10));
    // The form loads its argument while it is first shown, which MakeForm does together with
    // running the events, so the results are ready on return.
    auto form = MakeForm({picture});
    EXPECT_TRUE(Child<QPushButton>(*form, "btConvert")->isEnabled());
    EXPECT_EQ(Child<QLabel>(*form, "laSize")->text(), QStringLiteral("20 x 10"));
    EXPECT_EQ(Child<QComboBox>(*form, "cbImage")->currentText(), picture);
    // The edit field holds the path although the list has no item: text and history are separate
    // things.
    EXPECT_EQ(Child<QComboBox>(*form, "cbImage")->count(), 0);  // not in the history
}

TEST_F(HauptFormLoading, RelativeArgumentBecomesAFullPath) {
    const QString picture = WritePicture("pic.png", BlueWithRedCorner());
    const QString previous = QDir::currentPath();
    // The argument is a bare file name, so it can only be found from the picture's own folder.
    ASSERT_TRUE(QDir::setCurrent(QFileInfo(picture).path()));
    auto form = MakeForm({QStringLiteral("pic.png")});
    // The current folder belongs to the whole process. It is put back as soon as the argument is
    // loaded and before the checks, so that a failing one cannot leave it changed.
    QDir::setCurrent(previous);
    EXPECT_EQ(Child<QComboBox>(*form, "cbImage")->currentText(), picture);
    EXPECT_TRUE(Child<QPushButton>(*form, "btConvert")->isEnabled());
}

// The first argument is not searched for options but taken as a path. It starts with a slash, so
// it is already a full path and appears unchanged in the message.
TEST_F(HauptFormLoading, AnOptionGivenFirstIsTakenAsThePicture) {
    auto form = MakeForm({QStringLiteral("/lang:de")});
    EXPECT_EQ(form->errors, QStringList{QStringLiteral("Image not found:\r\n/lang:de")});
    EXPECT_FALSE(Child<QPushButton>(*form, "btConvert")->isEnabled());
}

TEST_F(HauptFormLoading, HistoryOfPickedFiles) {
    const QString a = WritePicture("a.png", BlueWithRedCorner());
    const QString b = WritePicture("b.png", BlueWithRedCorner());
    auto form = MakeForm();
    auto* box = Child<QComboBox>(*form, "cbImage");
    form->openAnswers << a << b << a;
    // The history goes from a to b, a and then a, b: a file picked again moves to the front and is
    // not listed twice.
    for (int i = 0; i < 3; ++i) form->btnFileClick();
    ASSERT_EQ(box->count(), 2);
    EXPECT_EQ(box->itemText(0), a);
    EXPECT_EQ(box->itemText(1), b);
    EXPECT_EQ(box->currentText(), a);

    // Choosing from the list loads without changing the order.
    box->setCurrentIndex(1);
    // Changing the index alone is not the user's choice; the handler for the closing list is what
    // loads the entry, so it is called here.
    form->cbImageCloseUp();
    EXPECT_EQ(box->itemText(0), a);
    EXPECT_TRUE(Child<QPushButton>(*form, "btConvert")->isEnabled());
    Close(*form);
    // History0 is the first item of the list, the newest, so the order survives a restart.
    EXPECT_EQ(Value("Directories", "History0"), a);
    EXPECT_EQ(Value("Directories", "History1"), b);

    auto again = MakeForm();
    auto* restored = Child<QComboBox>(*again, "cbImage");
    EXPECT_EQ(restored->count(), 2);
    EXPECT_EQ(restored->itemText(0), a);
    // The list is restored but no entry is chosen, so nothing is loaded and there is nothing to
    // convert.
    EXPECT_TRUE(restored->currentText().isEmpty());
    EXPECT_FALSE(Child<QPushButton>(*again, "btConvert")->isEnabled());
    Close(*again);
}

TEST_F(HauptFormLoading, DroppedPictureLoadsLikeAPickedOne) {
    const QString picture = WritePicture("dropped.png", BlueWithRedCorner());
    auto form = MakeForm();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(picture)});
    // The events are made by hand and sent straight to the form, so neither a pointer nor a second
    // program is needed. The mime data must outlive both events, which hold only a pointer to it.
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form.get(), &drop);
    EXPECT_TRUE(Child<QPushButton>(*form, "btConvert")->isEnabled());
    // Unlike a picture from the command line, a dropped one joins the history.
    EXPECT_EQ(Child<QComboBox>(*form, "cbImage")->itemText(0), picture);

    QMimeData text;
    text.setUrls({QUrl::fromLocalFile(Path("notes.txt"))});
    QDragEnterEvent refused(QPoint(100, 100), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    // Cleared beforehand, so that the result does not depend on the state a new event starts with.
    refused.setAccepted(false);
    QCoreApplication::sendEvent(form.get(), &refused);
    EXPECT_FALSE(refused.isAccepted());
}

TEST_F(HauptFormLoading, DroppedDrawingsAndWebpPicturesAreTaken) {
    auto form = MakeForm();
    // None of these files exists yet: for a known extension the name alone decides whether the
    // drag is taken. One name is in capitals to show that case does not matter.
    for (const char* name : {"drawing.svg", "packed.SVGZ", "photo.webp"}) {
        SCOPED_TRACE(name);
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(Path(name))});
        QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        enter.setAccepted(false);
        QCoreApplication::sendEvent(form.get(), &enter);
        EXPECT_TRUE(enter.isAccepted());
    }

    QFile svg(Path("drawing.svg"));
    ASSERT_TRUE(svg.open(QIODevice::WriteOnly));
    // A drawing has no pixels of its own, so the picture's size must come from the width and
    // height given here.
    svg.write(R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="30"><rect width="40" height="30" fill="red"/></svg>)");
    svg.close();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(Path("drawing.svg"))});
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form.get(), &drop);
    EXPECT_TRUE(Child<QPushButton>(*form, "btConvert")->isEnabled());
    EXPECT_EQ(form->Image().Width(), 40);
    EXPECT_EQ(form->Image().Height(), 30);
    EXPECT_EQ(form->Image().Pixel(5, 5), RGB(0xFF, 0, 0));
}

// Without a picture's extension a dropped file is taken when its first bytes name a
// picture or an icon, and loaded by them.
TEST_F(HauptFormLoading, DroppedFilesWithoutAPictureExtensionAreTakenByTheirBytes) {
    const QString png = WritePicture("dropped.png", BlueWithRedCorner());
    const QString bare = Path("photo");
    // The same bytes under a name without an extension; only the content can now tell what the
    // file is.
    ASSERT_TRUE(QFile::rename(png, bare));
    // Returns the full path. The file object ends with the call, which closes the file, so its
    // bytes are on disk before the form looks at them.
    auto writeFile = [&](const char* name, const QByteArray& bytes) {
        QFile file(Path(QLatin1String(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    const QString notes = writeFile("notes", "Shopping: bread, milk.\n");
    // The length is given because the data starts with a zero byte, where a plain C string would
    // end. No pixel data follows: this file is only dragged over the window and never dropped.
    const QString icon = writeFile("folder", QByteArray("\0\0\1\0\1\0\x10\x10\0\0\1\0\x20\0", 14));

    auto form = MakeForm();
    auto entered = [&](const QString& path) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Cleared first, so a true result can only come from the form.
        enter.setAccepted(false);
        QCoreApplication::sendEvent(form.get(), &enter);
        return enter.isAccepted();
    };
    EXPECT_TRUE(entered(bare));
    EXPECT_TRUE(entered(icon));
    EXPECT_FALSE(entered(notes));
    // No extension and no bytes to look at, so it is refused. A missing file with a known
    // extension passes this stage, as the test before shows.
    EXPECT_FALSE(entered(Path("missing")));

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(bare)});
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form.get(), &drop);
    EXPECT_TRUE(Child<QPushButton>(*form, "btConvert")->isEnabled());
    EXPECT_EQ(Child<QLabel>(*form, "laSize")->text(), QStringLiteral("48 x 48"));
    EXPECT_TRUE(form->errors.isEmpty());
}

// A dropped icon opens as its largest entry, with its alpha, and joins the history.
TEST_F(HauptFormLoading, DroppedIconOpensItsLargestEntry) {
    // The larger entry is second, so a loader that simply took the first would show 16 x 16.
    std::vector<TIconEntry> entries(2);
    ASSERT_EQ(MakeStraightIconEntry(test::StraightPicture(16, 16), false, entries[0]), 0);
    ASSERT_EQ(MakeStraightIconEntry(test::StraightPicture(40, 40), true, entries[1]), 0);
    const std::vector<std::uint8_t> bytes = test::IconBytes(entries);
    const QString icon = Path("app.ico");
    {
        // The block ends the file's life and with it flushes the bytes, before the form reads
        // them.
        QFile file(icon);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    }
    auto form = MakeForm();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(icon)});
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    QCoreApplication::sendEvent(form.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form.get(), &drop);
    EXPECT_TRUE(form->errors.isEmpty());
    EXPECT_TRUE(form->exceptions.isEmpty()) << form->exceptions.value(0).toStdString();
    EXPECT_EQ(Child<QLabel>(*form, "laSize")->text(), QStringLiteral("40 x 40"));
    EXPECT_TRUE(form->Image().HasAlpha());
    auto* box = Child<QComboBox>(*form, "cbImage");
    EXPECT_EQ(box->currentText(), icon);
    // The text alone would not prove it, since a command-line picture also shows its path without
    // being listed. The entry must be found in the list.
    EXPECT_GE(box->findText(icon), 0);
}

// Transparency and colour picking.

using HauptFormTransparency = FormTest;

TEST_F(HauptFormTransparency, SwitchesFollowTheRadioButtons) {
    auto form = MakeForm({WritePicture("pic.png", BlueWithRedCorner())});
    auto* paintBox = Child<QWidget>(*form, "PaintBox");
    // Automatic: the bottom-left colour, shown as the cream of the panel in the preview.
    EXPECT_EQ(form->TransparencyPanelColor(), kRed);
    EXPECT_TRUE(form->Image().Transparent());
    EXPECT_EQ(form->Image().TransparentMode(), tmAuto);
    // The square is 192 pixels wide, so 10, 180 falls near row 45 of 48 in the left half: inside
    // the red quarter. Red is the transparent colour there, so the cream of the panel shows
    // through.
    EXPECT_EQ(form->PreviewCanvas().Pixel(10, 180), clCream);
    EXPECT_EQ(paintBox->cursor().shape(), Qt::ArrowCursor);

    // Select: the automatic colour stays in the panel; the preview shows no transparency.
    Child<QRadioButton>(*form, "rbColor")->click();
    EXPECT_EQ(form->TransparencyPanelColor(), kRed);
    // Choosing "Select:" only fixes the mode and its starting colour. The picture becomes
    // transparent with the first pick, so until then red is painted as red.
    EXPECT_FALSE(form->Image().Transparent());
    EXPECT_EQ(form->Image().TransparentMode(), tmFixed);
    EXPECT_EQ(form->Image().TransparentColor(), kRed);
    EXPECT_EQ(form->PreviewCanvas().Pixel(10, 180), kRed);
    EXPECT_EQ(paintBox->cursor().shape(), Qt::CrossCursor);

    // Off: no transparency; mode and colour stay.
    Child<QRadioButton>(*form, "rbOff")->click();
    EXPECT_FALSE(form->Image().Transparent());
    EXPECT_EQ(form->Image().TransparentMode(), tmFixed);
    EXPECT_EQ(paintBox->cursor().shape(), Qt::ArrowCursor);
    // A click does nothing outside "Select:".
    form->PaintBoxMouseDown(Qt::LeftButton, Qt::NoModifier, 100, 10);
    EXPECT_EQ(form->TransparencyPanelColor(), kRed);
}

TEST_F(HauptFormTransparency, PickingTakesTheColourAsPainted) {
    auto form = MakeForm({WritePicture("pic.png", BlueWithRedCorner())});
    Child<QRadioButton>(*form, "rbColor")->click();
    // The grid is switched on so that its lines can be clicked as well as the picture.
    Child<QCheckBox>(*form, "cbGrid")->click();
    auto* paintBox = Child<QWidget>(*form, "PaintBox");

    // A picture pixel, clicked with the real mouse event.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(100, 10), QPointF(100, 10), Qt::RightButton,
                      Qt::RightButton, Qt::ShiftModifier);
    QCoreApplication::sendEvent(paintBox, &press);
    EXPECT_EQ(form->TransparencyPanelColor(), kBlue);
    EXPECT_TRUE(form->Image().Transparent());
    EXPECT_EQ(form->Image().TransparentColor(), kBlue);
    EXPECT_EQ(form->PreviewCanvas().Pixel(100, 10), clCream);

    // Where the picture is now transparent: the cream behind it.
    form->PaintBoxMouseDown(Qt::LeftButton, Qt::NoModifier, 100, 10);
    EXPECT_EQ(form->TransparencyPanelColor(), clCream);

    // A grid line (32 cells of 6 pixels) is black; so is the last one at 192.
    form->PaintBoxMouseDown(Qt::LeftButton, Qt::NoModifier, 12, 100);
    EXPECT_EQ(form->TransparencyPanelColor(), clBlack);
    form->PaintBoxMouseDown(Qt::LeftButton, Qt::NoModifier, 192, 50);
    EXPECT_EQ(form->TransparencyPanelColor(), clBlack);

    // Beside the square: the background.
    form->PaintBoxMouseDown(Qt::LeftButton, Qt::NoModifier, 195, 195);
    EXPECT_EQ(form->TransparencyPanelColor(), clCream);
}

TEST_F(HauptFormTransparency, OneBitPictureHasWhiteAsItsAutomaticColour) {
    QImage mono(16, 16, QImage::Format_Mono);
    // The colours are set before the fill, which writes the index 0, black, and not a colour.
    mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    mono.fill(0);  // black, the bottom-left pixel too
    const QString path = Path("mono.bmp");
    ASSERT_TRUE(mono.save(path, "BMP"));
    auto form = MakeForm({path});
    ASSERT_EQ(form->Image().PixelFormat(), pf1bit);
    // For other pictures the bottom-left pixel gives the automatic colour. Here that pixel is
    // black, so white in the panel shows that a one-bit picture follows its own rule.
    EXPECT_EQ(form->TransparencyPanelColor(), clWhite);
    // Black is not the transparent colour, so it stays visible and does not turn into the
    // background.
    EXPECT_EQ(form->PreviewCanvas().Pixel(5, 5), clBlack);
}

TEST_F(HauptFormTransparency, AlphaPictureOverTheBackground) {
    // Left half fully transparent, right half red at half opacity.
    QImage image(16, 16, QImage::Format_ARGB32);
    // The alpha steps at column 8, the middle, so in the preview x = 20 falls in the transparent
    // half and x = 150 in the red one.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) image.setPixel(x, y, x < 8 ? qRgba(0, 0, 0, 0) : qRgba(255, 0, 0, 128));
    auto form = MakeForm({WritePicture("alpha.png", image)});

    // Automatic: the picture's alpha decides, not a colour. The panel says so and keeps the
    // colour "Select:" starts from; the preview blends the picture over the background.
    EXPECT_EQ(form->TransparencyPanelColor(), clCream);
    EXPECT_FALSE(Child<QFrame>(*form, "pnColor")->toolTip().isEmpty());
    EXPECT_EQ(form->PreviewCanvas().Pixel(20, 100), clCream);
    const TColor overCream = form->PreviewCanvas().Pixel(150, 100);
    // Red is 255 both in the picture and in the cream, so the blend leaves it at 255.
    EXPECT_EQ(GetRValue(overCream), 255);
    // The picture adds no green, so only the cream's share is left: 251 * 127 / 255 is 125. The
    // tolerance of 1 allows for a different rounding.
    EXPECT_NEAR(GetGValue(overCream), 251 * 127 / 255, 1);
    Child<QRadioButton>(*form, "rbColor")->click();
    // The tip explains that alpha decides, which holds only for the automatic choice, so it has to
    // go when another one is made.
    EXPECT_TRUE(Child<QFrame>(*form, "pnColor")->toolTip().isEmpty());

    // Off: blended over the cream of the panel.
    Child<QRadioButton>(*form, "rbOff")->click();
    EXPECT_EQ(form->PreviewCanvas().Pixel(20, 100), clCream);
    const TColor blended = form->PreviewCanvas().Pixel(150, 100);
    EXPECT_EQ(GetRValue(blended), 255);
    EXPECT_NEAR(GetGValue(blended), 251 * 127 / 255, 1);
    // Blue tells cream from white behind the picture: 240 * 127 / 255 gives 119, while white would
    // give 127.
    EXPECT_NEAR(GetBValue(blended), 240 * 127 / 255, 1);
}

// Saving the icon.

using HauptFormConversion = FormTest;

TEST_F(HauptFormConversion, ProposedNameFolderAndCancel) {
    // The key is present but empty, so DestDir does not take over LastDir as it would if the key
    // were missing.
    WriteSettings(QStringLiteral("[Config]\nDestDir=\n"));
    QDir().mkpath(Path("img"));
    QDir().mkpath(Path("out"));
    const QString picture = WritePicture("img/photo.png", BlueWithRedCorner());
    auto form = MakeForm({picture});

    form->btConvertClick();  // cancelled
    ASSERT_EQ(form->saveFolders.size(), 1);
    // With no destination folder the dialog falls back to the folder of the picture, and the
    // proposed name is the picture's with .ico in place of its extension.
    EXPECT_EQ(form->saveFolders[0], Path("img") + QLatin1Char('/'));
    EXPECT_EQ(form->saveNames[0], QStringLiteral("photo.ico"));
    // A cancelled dialog must not change the destination; only a saved icon does.
    EXPECT_EQ(form->DestFolder(), QString());

    form->saveAnswers << Path("out/x.ico");
    form->btConvertClick();
    EXPECT_TRUE(QFile::exists(Path("out/x.ico")));
    EXPECT_EQ(form->DestFolder(), Path("out") + QLatin1Char('/'));
    form->btConvertClick();
    // The third click finds no answer and is cancelled too, but the folder it was offered is
    // already on record: it is the one of the icon saved just before.
    EXPECT_EQ(form->saveFolders.value(2), Path("out") + QLatin1Char('/'));
    EXPECT_TRUE(form->errors.isEmpty());
    EXPECT_TRUE(form->exceptions.isEmpty());
}

// One combination of choices: the indexes are what the test clicks in the window, while side and
// format are the same choices in the terms of the conversion functions. Both halves must describe
// the same icon.
struct ConversionCase {
    int sizeIndex;
    int colorIndex;
    const char* transparency;  // object name of the radio button
    // 0 stands for the picture's own size.
    int side;                  // what the items stand for
    TColorFormat format;
    // What a reader must report for the saved file: for side 0 the picture's 20 x 10, otherwise a
    // square, although the picture is not one.
    QSize iconSize;
};

class HauptFormIcons : public FormTest, public ::testing::WithParamInterface<ConversionCase> {};

// The window saves exactly the icon that the shared conversion makes of the same picture
// and choices (pictavo-convert calls the same).
TEST_P(HauptFormIcons, SavesTheIconOfTheChoices) {
    const ConversionCase& c = GetParam();
    const QString picture = WritePicture("pic.png", BlueWithRedCorner(20, 10));
    auto form = MakeForm({picture});
    Child<QRadioButton>(*form, c.transparency)->click();
    // Selecting "Select:" alone makes nothing transparent, so a pixel has to be picked as well. It
    // must be a blue one, as kBlue is passed to the conversion below.
    if (std::string(c.transparency) == "rbColor")
        form->PaintBoxMouseDown(Qt::LeftButton, Qt::NoModifier, 150, 20);  // blue
    Child<TRadioGroup>(*form, "rgSize")->Button(c.sizeIndex)->click();
    Child<TRadioGroup>(*form, "rgColor")->Button(c.colorIndex)->click();
    form->saveAnswers << Path("window.ico");
    form->btConvertClick();

    TBitmap image;
    // The picture is loaded afresh from the file, so nothing the window did to its own copy can
    // reach the expected icon.
    ASSERT_TRUE(LoadImageInto(picture, image).Loaded());
    const TTransparencyChoice choice = std::string(c.transparency) == "rbOff"    ? tcOff
                                       : std::string(c.transparency) == "rbAuto" ? tcAuto
                                                                                 : tcSelect;
    // The colour matters for the "Select:" cases, where it equals the pixel picked in the window.
    ApplyTransparencyChoice(image, choice, kBlue);
    // Scaling method and entry kind are fixed here; wherever they affect the bytes, they have to
    // agree with what the window passes.
    ASSERT_GT(ConvertToIconFile(image, {}, Path("core.ico"), {{c.side}, c.format, scNearest, peAuto, choice}), 0);
    const QByteArray saved = FileBytes(Path("window.ico"));
    // Two unreadable files would both give empty arrays and compare equal, so the window's file
    // must be shown to have content first.
    ASSERT_FALSE(saved.isEmpty());
    EXPECT_EQ(saved, FileBytes(Path("core.ico")));

    QImageReader reader(Path("window.ico"));
    EXPECT_EQ(reader.size(), c.iconSize);
}

// Three ways of transparency and three colour formats are spread over five sizes; not every
// combination is run. Index 0 is paired with side 0, the original size, and index 7 with 256, the
// largest item.
INSTANTIATE_TEST_SUITE_P(Choices, HauptFormIcons,
                         ::testing::Values(ConversionCase{0, 1, "rbAuto", 0, cf256Colors, {20, 10}},
                                           ConversionCase{1, 0, "rbOff", 16, cf16Colors, {16, 16}},
                                           ConversionCase{2, 2, "rbColor", 24, cf24Bit, {24, 24}},
                                           ConversionCase{4, 1, "rbColor", 48, cf256Colors, {48, 48}},
                                           ConversionCase{7, 2, "rbAuto", 256, cf24Bit, {256, 256}}));

using HauptFormCursor = FormTest;

// "Save as" with a .cur name writes the cursor of the same choices, its hot spot at the
// picture pixel last clicked in the preview; a click beside the picture keeps it, and the
// next picture starts again at 0,0.
TEST_F(HauptFormCursor, SavesTheCursorWithTheLastClickedPixel) {
    const QString picture = WritePicture("pic.png", BlueWithRedCorner(20, 10));
    auto form = MakeForm({picture});
    Child<TRadioGroup>(*form, "rgSize")->Button(1)->click();  // 16 x 16: 16 cells of 12 pixels
    const auto* paintBox = Child<QWidget>(*form, "PaintBox");
    // The paint box is 197 pixels wide: 197 / 16 gives cells of 12 whole pixels, and 16 * 12 is
    // 192. The points clicked below are chosen for that square.
    ASSERT_EQ(PreviewSquare(paintBox->width(), paintBox->height(), 16), 192);
    EXPECT_EQ(form->HotSpot().X, 0);
    // The pixel is found from the middle of the clicked point: 301 * 20 / 384 is 15 and 41 * 10 /
    // 384 is 1, fractions dropped. The automatic choice is in force, so the hot spot does not need
    // "Select:".
    form->PaintBoxMouseDown(Qt::LeftButton, Qt::NoModifier, 150, 20);  // (301 * 20 / 384, 41 * 10 / 384)
    // 195 lies past the 192 of the square but still inside the box, so the hot spot must stay at
    // 15, 1.
    form->PaintBoxMouseDown(Qt::LeftButton, Qt::NoModifier, 195, 20);  // beside the square
    EXPECT_EQ(form->HotSpot().X, 15);
    EXPECT_EQ(form->HotSpot().Y, 1);
    form->saveAnswers << Path("window.cur");
    form->btConvertClick();

    TBitmap image;
    ASSERT_TRUE(LoadImageInto(picture, image).Loaded());
    ApplyTransparencyChoice(image, form->TransparencyChoice(), clNone);
    // The hot spot is given as a pixel of the picture, and the conversion scales it to the
    // cursor's size. The other options come from the form itself, so this part checks the hot spot
    // and the file rather than the reading of the choices.
    ASSERT_GT(ConvertToCursorFile(image, {}, Path("core.cur"), form->IconOptions(), {15, 1}), 0);
    const QByteArray saved = FileBytes(Path("window.cur"));
    // File header, directory entry, bitmap header, palette, one byte for a pixel and the mask,
    // whose rows of 16 bits are padded to 4 bytes: 1406 bytes together.
    ASSERT_EQ(saved.size(), 6 + 16 + 40 + 256 * 4 + 16 * 16 + 16 * 4);  // 256 colours
    EXPECT_EQ(saved, FileBytes(Path("core.cur")));
    // The type field in the header: 2 marks a cursor, 1 would be an icon.
    EXPECT_EQ(saved[2], 2);
    // In a cursor's directory entry the hot spot stands in the two words at offset 4, after the
    // 6-byte header at 10 and 12. The middle of the pixel is scaled and the fraction dropped: 496
    // / 40 is 12.
    EXPECT_EQ(saved[10], 12);  // 15 of 20 into 16: 31 * 16 / 40
    EXPECT_EQ(saved[12], 2);   // 1 of 10 into 16: 3 * 16 / 20
    ASSERT_EQ(form->infos.size(), 1);
    // The message names the pixel of the picture, 15, 1, and not the scaled 12, 2 that is stored
    // in the file.
    EXPECT_TRUE(form->infos[0].endsWith(QStringLiteral("\nHot spot: pixel 15, 1 of the picture"))) << form->infos[0].toStdString();

    // The old hot spot could lie anywhere in a picture of another size, so loading one has to
    // reset it.
    form->OpenImageFile(WritePicture("next.png", BlueWithRedCorner(30, 30)));
    EXPECT_EQ(form->HotSpot().X, 0);
    EXPECT_EQ(form->HotSpot().Y, 0);
}

// Information box, quit and the dialogs' settings.

using HauptFormCommands = FormTest;

TEST_F(HauptFormCommands, InformationBoxHasTwoLines) {
    auto form = MakeForm();
    form->btInfoClick();
    ASSERT_EQ(form->infos.size(), 1);
    // The fixture joins caption and message with a bar, so the first part is the caption and the
    // second the message.
    const QStringList parts = form->infos[0].split(QLatin1Char('|'));
    EXPECT_EQ(parts[0], QStringLiteral("Pictavo"));
    const QStringList lines = parts[1].split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(form->VersionName() + QStringLiteral(" - "))) << lines[0].toStdString();
    EXPECT_FALSE(lines[1].isEmpty());
}

TEST_F(HauptFormCommands, QuitClosesAndSavesTheSettings) {
    auto form = MakeForm();
    // Clicks the real button, so its connection to closing the window is covered too, which the
    // fixture's Close would pass by.
    Child<QPushButton>(*form, "btQuit")->click();
    ProcessEvents();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(Value("Config", "Width"), QStringLiteral("471"));
    EXPECT_EQ(Value("Config", "Height"), QStringLiteral("332"));
    EXPECT_EQ(Value("Config", "Grid"), QStringLiteral("0"));

    // A new file has the keys in the order they are written.
    QStringList keys;
    // Section headings and empty lines have no equals sign and drop out, so only the part before
    // the sign of each entry is collected.
    for (const QString& line : ReadSettings().split(QLatin1Char('\n')))
        if (line.contains(QLatin1Char('='))) keys << line.section(QLatin1Char('='), 0, 0);
    // Order counts in this comparison. No picture was picked, so no history keys follow the eight
    // of the Config section.
    EXPECT_EQ(keys, (QStringList{"LastDir", "DestDir", "Top", "Left", "Height", "Width", "Grid", "ColorDepth"}));
}

TEST_F(HauptFormCommands, DialogSettings) {
    auto form = MakeForm();
    // The dialogs are built but never run: their settings can be read, and their signals sent,
    // without anything waiting for a user.
    const auto open = form->MakeOpenDialog(documents_);
    EXPECT_EQ(open->acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(open->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(open->directory().absolutePath(), QDir(documents_).absolutePath());
    // The first filter is the sum of the nine others, so a new picture type has to be added both
    // there and in a filter of its own. *.tif* covers .tif and .tiff together.
    EXPECT_EQ(open->nameFilters(),
              (QStringList{"All (*.bmp *.gif *.jpg *.jpeg *.png *.tif* *.webp *.svg *.svgz *.ico *.cur *.icns *.exe *.dll)", "Windows-Bitmap (*.bmp)",
                           "GIF-Image (*.gif)", "JPEG-Image (*.jpg *.jpeg)", "Portable Network Graphics (*.png)",
                           "Tiff-Image (*.tif*)", "WebP-Image (*.webp)", "SVG-Image (*.svg *.svgz)",
                           "Icons and cursors (*.ico *.cur *.icns)", "Programs (*.exe *.dll)"}));

    // Qt's own dialog (the offscreen platform has no other) shows the picture under the cursor.
    const auto* preview = open->findChild<QLabel*>(QStringLiteral("picturePreview"));
    ASSERT_NE(preview, nullptr);
    emit open->currentChanged(WritePicture("preview.png", BlueWithRedCorner(300, 200)));
    // Shrunk to fit 128 pixels with the proportions kept: 200 * 128 / 300 is 85, the fraction
    // dropped.
    EXPECT_EQ(preview->pixmap().size(), QSize(128, 85));
    emit open->currentChanged(WritePicture("small.png", BlueWithRedCorner(20, 10)));
    // Small pictures are enlarged by a whole factor only: 128 / 20 gives 6, so 20 x 10 becomes 120
    // x 60 and does not fill the 128 pixels.
    EXPECT_EQ(preview->pixmap().size(), QSize(120, 60));
    emit open->currentChanged(Path("missing.png"));
    // A file that cannot be shown has to clear the preview, or the picture chosen before would
    // seem to belong to it.
    EXPECT_TRUE(preview->pixmap().isNull());

    const auto save = form->MakeSaveDialog(documents_, QStringLiteral("photo.ico"));
    EXPECT_EQ(save->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(save->defaultSuffix(), QStringLiteral("ico"));
    EXPECT_EQ(save->nameFilters(), (QStringList{"Icons (*.ico)", "Cursors (*.cur)"}));
    save->selectNameFilter(QStringLiteral("Cursors (*.cur)"));
    // Sent by hand in place of a user's choice. The suffix must follow the filter, as the dialog
    // adds it to a name typed without one and the extension decides between icon and cursor.
    emit save->filterSelected(QStringLiteral("Cursors (*.cur)"));
    EXPECT_EQ(save->defaultSuffix(), QStringLiteral("cur"));
    emit save->filterSelected(QStringLiteral("Icons (*.ico)"));
    // Going back is checked too, so the change is not a one-way switch.
    EXPECT_EQ(save->defaultSuffix(), QStringLiteral("ico"));
    // The option is a negative one: false means that the dialog asks before an existing file is
    // replaced.
    EXPECT_FALSE(save->testOption(QFileDialog::DontConfirmOverwrite));
    Close(*form);
}

}  // namespace
}  // namespace pictavo::testing
