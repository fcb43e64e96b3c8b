/*
 * Builds a window from English texts, translates it in a single call and checks which strings
 * turned German and which stayed as they were. The fixture prepares the platform plugin and the
 * language, and the tests then call the translator directly. The window test creates its own
 * application object, while the filter test works on plain strings and needs none. The widget
 * class declared here carries Q_OBJECT in a source file, which is why the generated moc output is
 * included at the end.
 */
#include "ui/window_translator.h"

#include "env_fixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace pictavo::test {

// A control that keeps its choices in a string-list property, like a radio group.
class ChoiceList : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QStringList items READ items WRITE setItems)

public:
    using QWidget::QWidget;
    QStringList items() const { return items_; }
    void setItems(const QStringList& items) { items_ = items; }

private:
    // Since this class is local to the test, the translator can reach the list only through Qt's
    // property system, by reading and writing "items".
    QStringList items_;
};

namespace {

class WindowTranslator : public EnvTest {
protected:
    // The order matters: Qt reads the platform variable when the QApplication is constructed,
    // which happens later in the test body, and the language argument has to be in place before
    // the translation is initialised.
    void SetUp() override {
        EnvTest::SetUp();
        qputenv("QT_QPA_PLATFORM", "offscreen");
        SetProgramArguments({QStringLiteral("/lang:de")});
        InitTranslation(QStringLiteral("Ostrevo-Soft"), QString(), StandardTranslationDomains());
    }

    // QApplication keeps a reference to argc and uses argv for its whole life, so both are fixture
    // members, which outlive the application local to the test.
    int argc_ = 1;
    // Nine bytes hold the eight characters of test_env and the terminating zero; the array is
    // writable because argv takes char*.
    char program_[9] = "test_env";
    char* argv_[2] = {program_, nullptr};
};

TEST_F(WindowTranslator, TranslatesTheTextsOfAWindowAndWhatItOwns) {
    QApplication app(argc_, argv_);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Pictavo"));
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel(QStringLiteral("Image:"), &window);
    auto* button = new QPushButton(QStringLiteral("Save as icon"), &window);
    button->setToolTip(QStringLiteral("Select image"));
    // The same words as the check box caption below, which does get translated, so an unchanged
    // object name shows that identifiers are left out.
    button->setObjectName(QStringLiteral("Show grid"));
    QFont font = button->font();
    font.setFamily(QStringLiteral("Automatic"));
    button->setFont(font);
    auto* group = new QGroupBox(QStringLiteral("Color format"), &window);
    auto* radio = new QRadioButton(QStringLiteral("16 colors"), group);
    auto* grid = new QCheckBox(QStringLiteral("Show grid"), &window);
    auto* history = new QComboBox(&window);
    history->setEditable(true);
    history->addItems({QStringLiteral("Original"), QStringLiteral("Off")});
    // Sets only the edit field: the list keeps its two entries and "Automatic" is not added to
    // them.
    history->setEditText(QStringLiteral("Automatic"));
    auto* choice = new QComboBox(&window);
    choice->addItems({QStringLiteral("Original"), QStringLiteral("16 x 16 pixel")});
    auto* edit = new QLineEdit(QStringLiteral("Off"), &window);
    edit->setPlaceholderText(QStringLiteral("Image:"));
    auto* data = new QLabel(QStringLiteral("Off"), &window);
    // Must come before TranslateComponent; nothing else sets this label apart from the translated
    // one.
    ExcludeFromTranslation(data);
    auto* sizes = new ChoiceList(&window);
    // "mine" stands for an entry without a translation: it has to keep its text and its place in
    // the list.
    sizes->setItems({QStringLiteral("Original"), QStringLiteral("256 x 256 pixel"), QStringLiteral("mine")});
    auto* tabs = new QTabWidget(&window);
    tabs->addTab(new QWidget, QStringLiteral("Icon size"));
    auto* action = new QAction(QStringLiteral("Save as icon"), &window);
    auto* dialog = new QFileDialog(&window);
    dialog->setNameFilters({QStringLiteral("Icons (*.ico)"), QStringLiteral("Tiff-Image (*.tif *.tiff)"),
                            QStringLiteral("Unknown (*.xyz)")});
    // The list type is spelled out because the pointers have different classes. The radio button
    // is missing as it belongs to the group box; the others left out are still reached as children
    // of the window.
    for (QWidget* w : std::initializer_list<QWidget*>{label, button, group, grid, history, choice, edit, data, tabs})
        layout->addWidget(w);

    TranslateComponent(&window);

    EXPECT_EQ(window.windowTitle(), QStringLiteral("Pictavo"));
    EXPECT_EQ(label->text(), QStringLiteral("Bild:"));
    EXPECT_EQ(button->text(), QStringLiteral("Als Icon speichern"));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Bild auswählen"));
    EXPECT_EQ(button->objectName(), QStringLiteral("Show grid"));
    EXPECT_EQ(button->font().family(), QStringLiteral("Automatic"));
    EXPECT_EQ(group->title(), QStringLiteral("Farbformat"));
    EXPECT_EQ(radio->text(), QStringLiteral("16 Farben"));
    EXPECT_EQ(grid->text(), QStringLiteral("Raster anzeigen"));
    EXPECT_EQ(history->itemText(1), QStringLiteral("Off"));  // the user's history
    EXPECT_EQ(history->currentText(), QStringLiteral("Automatic"));
    EXPECT_EQ(choice->itemText(1), QStringLiteral("16 x 16 Pixel"));
    EXPECT_EQ(edit->text(), QStringLiteral("Off"));
    EXPECT_EQ(edit->placeholderText(), QStringLiteral("Bild:"));
    EXPECT_EQ(data->text(), QStringLiteral("Off"));
    // The outer parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(sizes->items(), (QStringList{QStringLiteral("Original"), QStringLiteral("256 x 256 Pixel"),
                                           QStringLiteral("mine")}));
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Icongröße"));
    EXPECT_EQ(action->text(), QStringLiteral("Als Icon speichern"));
    EXPECT_EQ(dialog->nameFilters(), (QStringList{QStringLiteral("Icon-Dateien (*.ico)"),
                                                  QStringLiteral("TIFF-Bild (*.tif *.tiff)"),
                                                  QStringLiteral("Unknown (*.xyz)")}));
}

TEST_F(WindowTranslator, FileFilters) {
    // Covers both notations: label|pattern pairs and Qt's list separated by ";;". Only labels
    // change, so "All|*.png|Tiff-Image|*.tif" becomes "Alle|*.png|TIFF-Bild|*.tif"; unknown labels
    // and an empty filter come back as they were.
    const std::pair<const char*, const char*> cases[] = {
        {"Icons (*.ico)|*.ico", "Icon-Dateien (*.ico)|*.ico"},
        {"All|*.bmp;*.gif;*.jpg;*.jpeg;*.png;*.tif*|Windows-Bitmap|*.bmp|GIF-Image (*.gif)|*.gif|JPEG-Image (*.jpg)|"
         "*.jpg;*.jpeg|Portable Network Graphics|*.png|Tiff-Image|*.tif*",
         "Alle|*.bmp;*.gif;*.jpg;*.jpeg;*.png;*.tif*|Windows-Bitmap|*.bmp|GIF-Bild (*.gif)|*.gif|JPEG-Bild (*.jpg)|"
         "*.jpg;*.jpeg|Portable Network Graphics|*.png|TIFF-Bild|*.tif*"},
        {"All|*.png|Tiff-Image|*.tif", "Alle|*.png|TIFF-Bild|*.tif"},
        {"All (*.bmp *.png);;GIF-Image (*.gif) (*.gif);;Nothing known (*.x)",
         "Alle (*.bmp *.png);;GIF-Bild (*.gif) (*.gif);;Nothing known (*.x)"},
        {"Icons (*.ico)", "Icon-Dateien (*.ico)"},
        {"", ""},
    };
    for (const auto& [filter, translated] : cases)
        EXPECT_EQ(TranslateFileFilter(QString::fromUtf8(filter)), QString::fromUtf8(translated)) << filter;
}

}  // namespace
}  // namespace pictavo::test

#include "test_window_translator.moc"
