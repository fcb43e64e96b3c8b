#include "app/haupt_form.h"

#include "app/history_combo_box.h"
#include "app/icon_view.h"
#include "app/paint_box.h"
#include "app/preview.h"
#include "app/radio_group.h"
#include "app/window_choices.h"
#include "core/conversion.h"
#include "core/cursor_conversion.h"
#include "core/file_names.h"
#include "core/image_loading.h"
#include "env/prog_paths.h"
#include "env/version_info.h"
#include "icons/icon_results.h"
#include "pictures/picture_kind.h"
#include "platform/ini_file.h"
#include "platform/system_error.h"
#include "platform/translation.h"
#include "ui/history.h"
#include "ui/message_dialogs.h"
#include "ui/window_translator.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <new>

namespace pictavo {

namespace {

// The window's design: client area and the places of its controls.
constexpr int kDesignWidth = 471;
constexpr int kDesignHeight = 332;

enum TAnchor { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

struct TAnchoredControl {
    const char* name;
    QRect design;
    int anchors;
};

// The window's direct children and the edges they keep their distance to.
const TAnchoredControl kAnchoredControls[] = {
    {"Label1", {10, 8, 34, 13}, akLeft | akTop},
    {"cbImage", {10, 25, 421, 21}, akLeft | akTop | akRight},
    {"btnFile", {438, 21, 26, 26}, akTop | akRight},
    {"Label2", {10, 55, 61, 13}, akLeft | akTop},
    {"laSize", {98, 55, 0, 13}, akLeft | akTop},
    {"paImage", {10, 75, 201, 201}, akLeft | akTop | akRight | akBottom},
    {"paRight", {220, 70, 246, 206}, akTop | akRight},
    {"cbGrid", {16, 300, 171, 17}, akLeft | akBottom},
    // Beyond the first design: in the free strips above the choices and above the grid box.
    {"laScaling", {220, 52, 62, 13}, akTop | akRight},
    {"cbScaling", {284, 48, 180, 21}, akTop | akRight},
    {"cbAllSizes", {16, 280, 195, 17}, akLeft | akBottom},
    // In the free strip above the picture's path.
    {"cbKeepProportions", {276, 4, 155, 17}, akTop | akRight},
    {"btShowIcon", {150, 3, 120, 19}, akTop | akRight},
    {"btConvert", {221, 285, 131, 42}, akRight | akBottom},
    {"btInfo", {374, 285, 42, 42}, akRight | akBottom},
    {"btQuit", {422, 285, 42, 42}, akRight | akBottom},
};

constexpr TColor kStartPanelColor = clCream;
const QString kConfig = QStringLiteral("Config");
const QString kDirectories = QStringLiteral("Directories");
const QString kScaling = QStringLiteral("Scaling");
const QString kKeepProportions = QStringLiteral("KeepProportions");
const QString kLight = QStringLiteral("Light");

// The items of "Scaling": the scalings in their settings order, then the two smoothing
// ones on the stored values.
constexpr int kFirstSrgbScalingItem = 3;
int ScalingItemOf(TScaling scaling, TLight light) {
    return scaling != scNearest && light == liSrgb ? kFirstSrgbScalingItem + scaling - scBox : scaling;
}

// The items of "Color format" before "32-bit + alpha" joined them: a stored index past
// them (but not the fourth item's) still picks the last of them.
constexpr int kFirstColorItems = 3;

QColor ToQColor(TColor color) { return QColor(GetRValue(color), GetGValue(color), GetBValue(color)); }

void SetBackground(QWidget* widget, TColor color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, ToQColor(color));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// A filter in the form "Name|patterns;patterns|Name|..." as Qt's name filters
// "Name (patterns patterns)". A name that already ends in parentheses loses them, so
// that the patterns show once.
QStringList NameFilters(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList result;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts[i].trimmed();
        if (name.endsWith(QLatin1Char(')'))) {
            const qsizetype open = name.lastIndexOf(QLatin1Char('('));
            if (open > 0) name = name.left(open).trimmed();
        }
        const QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        result.append(QStringLiteral("%1 (%2)").arg(name, patterns.join(QLatin1Char(' '))));
    }
    return result;
}

const char kOpenFilter[] =
    PICTAVO_N_("All|*.bmp;*.gif;*.jpg;*.jpeg;*.png;*.tif*;*.webp;*.svg;*.svgz;*.ico;*.cur;*.icns;*.exe;*.dll|Windows-Bitmap|*.bmp|"
               "GIF-Image (*.gif)|*.gif|JPEG-Image (*.jpg)|*.jpg;*.jpeg|Portable Network Graphics|*.png|"
               "Tiff-Image|*.tif*|WebP-Image|*.webp|SVG-Image|*.svg;*.svgz|Icons and cursors|*.ico;*.cur;*.icns|Programs|*.exe;*.dll");

// The patterns of the open dialog's first filter, which takes every picture.
QStringList PicturePatterns() {
    return QString::fromLatin1(kOpenFilter).section(QLatin1Char('|'), 1, 1).split(QLatin1Char(';'));
}
const char kSaveFilter[] = PICTAVO_N_("Icons (*.ico)|*.ico|Cursors (*.cur)|*.cur");

// A preview of the picture under the cursor beside the file list of Qt's own dialog (the
// desktop's dialog, where one is used, has its own ways). Shows nothing for a file that
// is not a picture Qt reads, and keeps clear of very large pictures.
void AddPicturePreview(QFileDialog& dialog) {
    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    if (grid == nullptr) return;
    constexpr int kSide = 128;
    auto* preview = new QLabel(&dialog);
    preview->setObjectName(QStringLiteral("picturePreview"));
    preview->setFixedSize(kSide + 4, kSide + 4);
    preview->setAlignment(Qt::AlignCenter);
    preview->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    grid->addWidget(preview, 1, grid->columnCount(), Qt::AlignTop);
    dialog.resize(dialog.sizeHint().width() + kSide + 16, dialog.sizeHint().height());
    QObject::connect(&dialog, &QFileDialog::currentChanged, preview, [preview](const QString& path) {
        preview->clear();
        QImageReader reader(path);
        const QSize size = reader.size();
        if (!size.isValid() || qint64(size.width()) * size.height() > (qint64(1) << 26)) return;
        if (size.width() > kSide || size.height() > kSide)
            reader.setScaledSize(size.scaled(kSide, kSide, Qt::KeepAspectRatio));
        QImage image = reader.read();
        if (image.isNull()) return;
        // Small pictures grow by whole multiples, pixel for pixel, like the main preview.
        const int factor = kSide / std::max(image.width(), image.height());
        if (factor > 1) image = image.scaled(image.size() * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        preview->setPixmap(QPixmap::fromImage(image));
    });
}

}  // namespace

struct THauptForm::PreviewCache {
    std::uint64_t version = ~std::uint64_t(0);
    int cells = 0;
    int width = -1;
    int height = -1;
    bool grid = false;
    TScaling scaling = scNearest;
    TLight light = liLinear;
    int colorIndex = -1;
    bool keepProportions = false;
    TBitmap canvas;
    QImage image;
};

THauptForm::THauptForm(const QStringList& arguments, QWidget* parent)
    : QWidget(parent), arguments_(arguments), pnColorValue(kStartPanelColor),
      preview_(std::make_unique<PreviewCache>()) {
    setObjectName(QStringLiteral("HauptForm"));
    CreateControls();
    SetTabOrder();
    SetIcons();
    resize(kDesignWidth, kDesignHeight);
    setAcceptDrops(true);
    Guarded([this] { FormCreate(); });
}

THauptForm::~THauptForm() {
    // A window that was never closed still keeps its settings.
    if (!destroyed_) Guarded([this] { FormDestroy(); });
    // The controls outlive this destructor (QWidget deletes them) and may still signal,
    // the combo box for one when it loses the focus.
    for (QWidget* control : findChildren<QWidget*>()) control->blockSignals(true);
    PaintBox->OnPaint = nullptr;
    PaintBox->OnMouseDown = nullptr;
}

// The design: every control with its texts in English, its place and its settings.
void THauptForm::CreateControls() {
    Label1 = new QLabel(QStringLiteral("Image:"), this);

    auto* history = new THistoryComboBox(this);
    cbImage = history;
    cbImage->setMaxVisibleItems(kDefaultDropDownCount);
    // Files dropped onto the path go to the window, which loads them.
    cbImage->lineEdit()->setAcceptDrops(false);
    connect(history, &THistoryComboBox::closeUp, this, [this] { Guarded([this] { cbImageCloseUp(); }); });

    btnFile = new QToolButton(this);
    btnFile->setAutoRaise(true);
    btnFile->setFocusPolicy(Qt::NoFocus);
    btnFile->setIconSize(QSize(20, 20));
    btnFile->setToolTip(QStringLiteral("Select image"));
    connect(btnFile, &QToolButton::clicked, this, [this] { Guarded([this] { btnFileClick(); }); });

    Label2 = new QLabel(QStringLiteral("Original size:"), this);
    laSize = new QLabel(this);

    paImage = new QFrame(this);
    paImage->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    paImage->setLineWidth(1);
    SetBackground(paImage, clCream);

    PaintBox = new TPaintBox(paImage);
    PaintBox->setCursor(Qt::CrossCursor);
    PaintBox->OnPaint = [this](QPainter& painter) { PaintBoxPaint(painter); };
    PaintBox->OnMouseDown = [this](Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
        Guarded([&] { PaintBoxMouseDown(button, shift, x, y); });
    };

    paRight = new QWidget(this);

    rgColor = new TRadioGroup(paRight);
    rgColor->setObjectName(QStringLiteral("rgColor"));
    rgColor->setTitle(QStringLiteral("Color format"));
    rgColor->SetItems({QStringLiteral("16 colors"), QStringLiteral("256 colors"), QStringLiteral("24-bit color"),
                       QStringLiteral("32-bit + \u03B1")});
    // The item's full name; the short text keeps the design's font size.
    rgColor->Button(ColorItem32Bit)->setToolTip(QStringLiteral("32-bit color with alpha"));
    rgColor->SetItemIndex(1);
    rgColor->setGeometry(5, 0, 101, 103);
    connect(rgColor, &TRadioGroup::clicked, this, [this] { Guarded([this] { rgColorClick(); }); });

    auto* transparency = new QGroupBox(QStringLiteral("Transparency color"), paRight);
    gbTrans = transparency;
    gbTrans->setGeometry(110, 0, 131, 103);
    rbOff = new QRadioButton(QStringLiteral("Off"), gbTrans);
    rbOff->setGeometry(8, 20, 113, 17);
    rbAuto = new QRadioButton(QStringLiteral("Automatic"), gbTrans);
    rbAuto->setGeometry(8, 43, 113, 17);
    rbAuto->setChecked(true);
    rbColor = new QRadioButton(QStringLiteral("Select:"), gbTrans);
    rbColor->setGeometry(8, 66, 71, 17);
    for (QRadioButton* button : {rbOff, rbAuto, rbColor})
        connect(button, &QRadioButton::clicked, this, [this] { Guarded([this] { rbTransClick(); }); });
    pnColor = new QFrame(gbTrans);
    pnColor->setFrameStyle(QFrame::Panel | QFrame::Raised);
    pnColor->setLineWidth(1);
    pnColor->setGeometry(85, 70, 31, 13);
    SetBackground(pnColor, pnColorValue);

    rgSize = new TRadioGroup(paRight);
    rgSize->setObjectName(QStringLiteral("rgSize"));
    rgSize->setTitle(QStringLiteral("Icon size"));
    rgSize->SetColumns(2);
    rgSize->SetItems({QStringLiteral("Original"), QStringLiteral("16 x 16 pixel"), QStringLiteral("24 x 24 pixel"),
                      QStringLiteral("32 x 32 pixel"), QStringLiteral("48 x 48 pixel"),
                      QStringLiteral("64 x 64 pixel"), QStringLiteral("128 x 128 pixel"),
                      QStringLiteral("256 x 256 pixel")});
    rgSize->SetItemIndex(0);
    rgSize->setGeometry(5, 106, 236, 100);
    connect(rgSize, &TRadioGroup::clicked, this, [this] { Guarded([this] { rgSizeClick(); }); });

    cbAllSizes = new QCheckBox(QStringLiteral("All sizes (16 to 256)"), this);
    cbAllSizes->setToolTip(QStringLiteral("Every icon size from 16 to 256 pixels in one file"));
    connect(cbAllSizes, &QCheckBox::clicked, this, [this] { Guarded([this] { cbAllSizesClick(); }); });

    cbKeepProportions = new QCheckBox(QStringLiteral("Keep proportions"), this);
    cbKeepProportions->setToolTip(
        QStringLiteral("A picture that is not square is centred in the icon, the rest transparent"));
    connect(cbKeepProportions, &QCheckBox::clicked, this, [this] { Guarded([this] { cbKeepProportionsClick(); }); });

    btShowIcon = new QPushButton(QStringLiteral("Show icon..."), this);
    btShowIcon->setToolTip(QStringLiteral("Every entry of the icon as it will be saved"));
    connect(btShowIcon, &QPushButton::clicked, this, [this] { Guarded([this] { btShowIconClick(); }); });
    iconView_ = new TIconView(*this, this);

    laScaling = new QLabel(QStringLiteral("Scaling:"), this);
    cbScaling = new QComboBox(this);
    cbScaling->addItems({QStringLiteral("Pixels (nearest)"), QStringLiteral("Smooth (area average)"),
                         QStringLiteral("Sharp (Lanczos)"), QStringLiteral("Smooth, sRGB (bolder lines)"),
                         QStringLiteral("Sharp, sRGB (bolder lines)")});
    cbScaling->setToolTip(QStringLiteral("Smooth and Sharp average light itself; with sRGB they average the "
                                         "stored colour values, as drawing programs do, and thin dark lines keep "
                                         "their weight"));
    cbScaling->setCurrentIndex(scNearest);
    laScaling->setBuddy(cbScaling);
    connect(cbScaling, &QComboBox::activated, this, [this] { Guarded([this] { cbScalingChange(); }); });

    cbGrid = new QCheckBox(QStringLiteral("Show grid"), this);
    connect(cbGrid, &QCheckBox::clicked, this, [this] { Guarded([this] { cbGridClick(); }); });

    btConvert = new QPushButton(QStringLiteral("Save as icon"), this);
    // Enabled by the first successful load.
    btConvert->setEnabled(false);
    connect(btConvert, &QPushButton::clicked, this, [this] { Guarded([this] { btConvertClick(); }); });

    btInfo = new QPushButton(this);
    btInfo->setIconSize(QSize(32, 32));
    connect(btInfo, &QPushButton::clicked, this, [this] { Guarded([this] { btInfoClick(); }); });

    btQuit = new QPushButton(this);
    btQuit->setIconSize(QSize(32, 32));
    connect(btQuit, &QPushButton::clicked, this, [this] { Guarded([this] { btQuitClick(); }); });

    const std::pair<QWidget*, const char*> names[] = {
        {Label1, "Label1"}, {cbImage, "cbImage"},   {btnFile, "btnFile"},     {Label2, "Label2"},
        {laSize, "laSize"}, {paImage, "paImage"},   {PaintBox, "PaintBox"},   {paRight, "paRight"},
        {gbTrans, "gbTrans"}, {rbOff, "rbOff"},     {rbAuto, "rbAuto"},       {rbColor, "rbColor"},
        {pnColor, "pnColor"}, {cbGrid, "cbGrid"},   {btConvert, "btConvert"}, {btInfo, "btInfo"},
        {btQuit, "btQuit"}, {cbAllSizes, "cbAllSizes"}, {laScaling, "laScaling"}, {cbScaling, "cbScaling"},
        {cbKeepProportions, "cbKeepProportions"}, {btShowIcon, "btShowIcon"}};
    for (const auto& [widget, name] : names) widget->setObjectName(QLatin1String(name));
    for (const TAnchoredControl& control : kAnchoredControls) {
        QWidget* widget = findChild<QWidget*>(QLatin1String(control.name), Qt::FindDirectChildrenOnly);
        widget->setGeometry(control.design);
    }
    laSize->adjustSize();
    PaintBox->setGeometry(2, 2, 197, 197);
}

void THauptForm::SetTabOrder() {
    QWidget* chain[] = {cbGrid, btConvert, btQuit, btInfo, rbOff, rbAuto, rbColor};
    for (std::size_t i = 0; i + 1 < std::size(chain); ++i) setTabOrder(chain[i], chain[i + 1]);
    QWidget* last = rbColor;
    for (TRadioGroup* group : {rgColor, rgSize})
        for (int i = 0; i < group->Count(); ++i) {
            if (group == rgColor && i >= kFirstColorItems) break;
            setTabOrder(last, group->Button(i));
            last = group->Button(i);
        }
    setTabOrder(last, cbImage);
    // The later choices follow the first design's chain.
    setTabOrder(cbImage, rgColor->Button(ColorItem32Bit));
    setTabOrder(rgColor->Button(ColorItem32Bit), cbAllSizes);
    setTabOrder(cbAllSizes, cbScaling);
    setTabOrder(cbScaling, cbKeepProportions);
    setTabOrder(cbKeepProportions, btShowIcon);
    cbGrid->setFocus();
}

void THauptForm::SetIcons() {
    btnFile->setIcon(QIcon::fromTheme(QStringLiteral("document-open"),
                                      QIcon(QStringLiteral(":/pictavo/document-open.xpm"))));
    btInfo->setIcon(QIcon::fromTheme(QStringLiteral("help-about"),
                                     QIcon(QStringLiteral(":/pictavo/help-about.xpm"))));
    btQuit->setIcon(QIcon::fromTheme(QStringLiteral("application-exit"),
                                     QIcon(QStringLiteral(":/pictavo/application-exit.xpm"))));
}

// Tahoma 8 point where it is installed; otherwise the desktop's font at the largest size
// up to 8 point at which every text fits its control.
void THauptForm::ChooseFont() {
    if (QFontDatabase::hasFamily(QStringLiteral("Tahoma"))) {
        QFont tahoma(QStringLiteral("Tahoma"));
        tahoma.setPointSizeF(8);
        setFont(tahoma);
        return;
    }
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    const auto fits = [this] {
        for (const QAbstractButton* button : findChildren<QAbstractButton*>()) {
            if (button->text().isEmpty()) continue;
            if (button->sizeHint().width() > button->width()) return false;
            if (button->fontMetrics().height() > button->height()) return false;
        }
        for (const QGroupBox* box : findChildren<QGroupBox*>())
            if (box->fontMetrics().horizontalAdvance(box->title()) + 16 > box->width()) return false;
        // The size label follows the caption "Original size:".
        return Label2->x() + Label2->sizeHint().width() + 4 <= laSize->x();
    };
    for (double size = 8.0; size >= 5.0; size -= 0.5) {
        font.setPointSizeF(size);
        setFont(font);
        ensurePolished();
        if (fits()) break;
    }
}

void THauptForm::FormCreate() {
    TranslateComponent(this);
    ChooseFont();
    laSize->adjustSize();
    Label1->adjustSize();
    Label2->adjustSize();

    // The application title; not Qt's display name, which the desktop would append to the
    // caption.
    const QString title = TranslateText(QStringLiteral("Pictavo"));
    AppTitle = title;
    InitPaths(AppPath, UserPath, ProgPath, true);
    InitVersion(title, QStringLiteral("3.1"), ProgramCopyright(), 3, ProgVersName, ProgVersDate);
    setWindowTitle(title + QStringLiteral(" (") + VersionInfo().Comments + QStringLiteral(")"));
    IniName = pictavo::IniFileName(AppPath, PrgName());

    ReadSettings();

    LoadComboHistory(IniName, kDirectories, *cbImage, 0, false);
    cbImage->setCurrentIndex(-1);
    cbImage->setEditText(QString());
    FImage = TBitmap();
    ImageChanged();
    ApplyAnchors();
}

void THauptForm::ReadSettings() {
    const TIniFile ini(IniName);
    LastPath = ini.ReadString(kConfig, QStringLiteral("LastDir"), UserPath);
    DestPath = ini.ReadString(kConfig, QStringLiteral("DestDir"), LastPath);

    // The stored place is honoured when it lies on a screen; otherwise the desktop places
    // the window.
    const bool placed = ini.ValueExists(kConfig, QStringLiteral("Top")) &&
                        ini.ValueExists(kConfig, QStringLiteral("Left"));
    const int top = ini.ReadInteger(kConfig, QStringLiteral("Top"), y());
    const int left = ini.ReadInteger(kConfig, QStringLiteral("Left"), x());
    if (placed && QGuiApplication::screenAt(QPoint(left + 20, top + 10)) != nullptr) move(left, top);

    resize(width(), ini.ReadInteger(kConfig, QStringLiteral("Height"), height()));
    resize(ini.ReadInteger(kConfig, QStringLiteral("Width"), width()), height());
    cbGrid->setChecked(ini.ReadBool(kConfig, QStringLiteral("Grid"), false));

    const int depth = ini.ReadInteger(kConfig, QStringLiteral("ColorDepth"), 1);
    rgColor->SetItemIndex(depth == ColorItem32Bit ? depth : std::min(depth, kFirstColorItems - 1));
    const int scaling = ini.ReadInteger(kConfig, kScaling, scNearest);
    light_ = ini.ReadInteger(kConfig, kLight, liLinear) == liSrgb ? liSrgb : liLinear;
    cbScaling->setCurrentIndex(
        ScalingItemOf(scaling >= scNearest && scaling <= scLanczos ? TScaling(scaling) : scNearest, light_));
    cbKeepProportions->setChecked(ini.ReadBool(kConfig, kKeepProportions, false));
}

void THauptForm::FormShow() {
    if (!arguments_.isEmpty()) {
        // A picture named relative to the working folder is kept as a full path, so that
        // its folder is still right for the next start. Anything else stays as given.
        QString first = arguments_.first();
        const QFileInfo info(first);
        if (info.isRelative() && info.isFile()) first = info.absoluteFilePath();
        cbImage->setEditText(first);
    }
    btConvert->setEnabled(LoadImageFile(cbImage->currentText()));
}

void THauptForm::FormDestroy() {
    destroyed_ = true;
    // One replacement of the file for everything: a second window quitting at the same time
    // leaves either its settings or these, never some of each.
    TIniFile ini(IniName);
    ini.BeginUpdate();
    ini.WriteString(kConfig, QStringLiteral("LastDir"), ExtractFilePath(cbImage->currentText()));
    ini.WriteString(kConfig, QStringLiteral("DestDir"), DestPath);
    ini.WriteInteger(kConfig, QStringLiteral("Top"), y());
    ini.WriteInteger(kConfig, QStringLiteral("Left"), x());
    ini.WriteInteger(kConfig, QStringLiteral("Height"), height());
    ini.WriteInteger(kConfig, QStringLiteral("Width"), width());
    ini.WriteBool(kConfig, QStringLiteral("Grid"), cbGrid->isChecked());
    ini.WriteInteger(kConfig, QStringLiteral("ColorDepth"), rgColor->ItemIndex());
    // A settings file that never had another scaling stays as the first design wrote it.
    if (Scaling() != scNearest || ini.ValueExists(kConfig, kScaling)) ini.WriteInteger(kConfig, kScaling, Scaling());
    if (light_ != liLinear || ini.ValueExists(kConfig, kLight)) ini.WriteInteger(kConfig, kLight, light_);
    if (cbKeepProportions->isChecked() || ini.ValueExists(kConfig, kKeepProportions))
        ini.WriteBool(kConfig, kKeepProportions, cbKeepProportions->isChecked());
    WriteComboHistory(ini, kDirectories, true, *cbImage, 0, false);
    ini.UpdateFile();
}

bool THauptForm::LoadImageFile(const QString& fileName) {
    // The check for the file and the decoding are shared with pictavo-convert; a decoder
    // error passes as an exception and leaves everything as it was.
    const TImageLoadResult load = LoadImageInto(fileName, FImage, &FExtras);
    // A failed load that leaves no picture leaves nothing beside it either.
    if (FImage.Empty()) FExtras = TPictureExtras();
    switch (load.Status) {
        case TImageLoadStatus::NoFileName:
            return false;
        case TImageLoadStatus::NotFound:
            ShowErrorMessage(load.Message);
            cbImage->setFocus();
            return false;
        case TImageLoadStatus::Failed:
            ShowErrorMessage(load.Message);
            break;
        case TImageLoadStatus::Loaded:
            break;
    }
    FHotSpot = {};  // a point of the picture before

    ApplyTransparency();
    PaintBox->update();
    laSize->setText(QStringLiteral("%1 x %2").arg(FImage.Width()).arg(FImage.Height()));
    laSize->adjustSize();
    rgSize->SetItemIndex(0);
    IconChoicesChanged();
    return load.Loaded();
}

void THauptForm::ApplyTransparency() {
    PaintBox->setCursor(Qt::ArrowCursor);
    ShowPanelColor();
    if (rbAuto->isChecked()) {
        ApplyTransparencyChoice(FImage, tcAuto, clNone, FExtras);
        if (FExtras.HasAlpha()) {
            ShowAlphaSwatch();
        } else {
            // An empty picture has no pixel to take the colour from.
            const TColor color = FImage.Transparent() ? FImage.EffectiveTransparentColor() : clNone;
            if (color != clNone) SetPanelColor(color);
        }
    } else if (rbColor->isChecked()) {
        // Nothing is transparent until a colour is picked in the preview.
        FImage.SetTransparent(false);
        FImage.SetTransparentMode(tmFixed);
        FImage.SetTransparentColor(pnColorValue);
        PaintBox->setCursor(Qt::CrossCursor);
    } else {
        ApplyTransparencyChoice(FImage, tcOff, clNone);
    }
    ImageChanged();
}

int THauptForm::IconSizeIndex() const { return cbAllSizes->isChecked() ? IconSizeAllIndex : rgSize->ItemIndex(); }

TScaling THauptForm::Scaling() const {
    int index = cbScaling->currentIndex();
    if (index >= kFirstSrgbScalingItem) index -= kFirstSrgbScalingItem - scBox;
    return index == scBox ? scBox : index == scLanczos ? scLanczos : scNearest;
}

TTransparencyChoice THauptForm::TransparencyChoice() const {
    return rbAuto->isChecked() ? tcAuto : rbColor->isChecked() ? tcSelect : tcOff;
}

TIconOptions THauptForm::IconOptions() const {
    TIconOptions options;
    options.Sides = IconSidesOfItem(IconSizeIndex());
    options.Format = ColorFormatOfItem(rgColor->ItemIndex());
    options.Scaling = Scaling();
    options.Light = light_;
    options.Transparency = TransparencyChoice();
    options.Fit = cbKeepProportions->isChecked() ? fiPad : fiStretch;
    return options;
}

const TBitmap& THauptForm::PreviewCanvas() {
    PreviewCache& cache = *preview_;
    const int cells = PreviewCells(IconSizeIndex(), FImage.Width());
    const bool grid = cbGrid->isChecked();
    const TScaling scaling = Scaling();
    const int colorIndex = rgColor->ItemIndex();
    if (cache.version != imageVersion_ || cache.cells != cells || cache.grid != grid ||
        cache.width != PaintBox->width() || cache.height != PaintBox->height() || cache.scaling != scaling ||
        (scaling != scNearest && (cache.light != light_ || cache.colorIndex != colorIndex ||
                                  cache.keepProportions != cbKeepProportions->isChecked()))) {
        // Nearest shows the picture itself stretched into the cells; the other scalings the
        // icon's own pixels at that many, one cell each.
        cache.canvas = scaling == scNearest
                           ? RenderPreview(FImage, PaintBox->width(), PaintBox->height(), cells, grid, clCream)
                           : RenderPreview(ScaledPreviewPicture(FImage, FExtras, cells, IconOptions()),
                                           PaintBox->width(), PaintBox->height(), cells, grid, clCream);
        cache.scaling = scaling;
        cache.light = light_;
        cache.colorIndex = colorIndex;
        cache.keepProportions = cbKeepProportions->isChecked();
        cache.image = BitmapToQImage(cache.canvas);
        cache.version = imageVersion_;
        cache.cells = cells;
        cache.grid = grid;
        cache.width = PaintBox->width();
        cache.height = PaintBox->height();
    }
    return cache.canvas;
}

void THauptForm::PaintBoxPaint(QPainter& painter) {
    // Painting runs outside the handlers' error display: a failure paints nothing.
    try {
        PreviewCanvas();
        painter.drawImage(0, 0, preview_->image);
    } catch (const std::exception&) {
    }
}

void THauptForm::PaintBoxMouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int x, int y) {
    // Every click on the picture places a cursor's hot spot, at the pixel nearest neighbour
    // shows there.
    PreviewPicturePixel(FImage, PaintBox->width(), PaintBox->height(), PreviewCells(IconSizeIndex(), FImage.Width()),
                        x, y, FHotSpot);
    if (!rbColor->isChecked()) return;
    // The colour comes from the picture itself, also where a smoothing scaling shows mixed
    // colours: from the preview as nearest neighbour paints it.
    const TBitmap picked = Scaling() == scNearest
                               ? PreviewCanvas()
                               : RenderPreview(FImage, PaintBox->width(), PaintBox->height(),
                                               PreviewCells(IconSizeIndex(), FImage.Width()), false, clCream);
    TColor color = picked.Pixel(x, y);
    if (color == clNone) color = clCream;
    SetPanelColor(color);
    ApplyTransparencyChoice(FImage, tcSelect, pnColorValue);
    ImageChanged();
    PaintBox->update();
}

void THauptForm::rbTransClick() {
    ApplyTransparency();
    PaintBox->update();
}

void THauptForm::rgSizeClick() {
    PaintBox->update();
    IconChoicesChanged();
}

void THauptForm::cbGridClick() { PaintBox->update(); }

void THauptForm::rgColorClick() {
    // Read when converting; the preview of a smoothing scaling shows the format's pixels.
    if (Scaling() != scNearest) PaintBox->update();
    IconChoicesChanged();
}

void THauptForm::cbAllSizesClick() {
    rgSize->setEnabled(!cbAllSizes->isChecked());
    PaintBox->update();
    IconChoicesChanged();
}

void THauptForm::cbScalingChange() {
    // Pixels has no light: the smoothing items' choice is kept for them.
    if (Scaling() != scNearest) light_ = cbScaling->currentIndex() >= kFirstSrgbScalingItem ? liSrgb : liLinear;
    PaintBox->update();
    IconChoicesChanged();
}

void THauptForm::cbKeepProportionsClick() {
    // Only the smoothing scalings preview the entry itself.
    if (Scaling() != scNearest) PaintBox->update();
    IconChoicesChanged();
}

void THauptForm::btShowIconClick() {
    iconView_->show();
    iconView_->raise();
    iconView_->activateWindow();
}

void THauptForm::btnFileClick() {
    const QString text = cbImage->currentText();
    const QString folder = text.isEmpty() ? LastPath : ExtractFilePath(text);
    const QString chosen = AskOpenFileName(folder);
    if (chosen.isEmpty()) return;
    OpenImageFile(chosen);
}

void THauptForm::OpenImageFile(const QString& fileName) {
    cbImage->setEditText(fileName);
    AddComboHistory(*cbImage, fileName);
    // The entry is now the first item; the box shows the name as chosen.
    cbImage->setCurrentIndex(0);
    cbImage->setEditText(fileName);
    btConvert->setEnabled(LoadImageFile(fileName));
}

void THauptForm::btConvertClick() {
    const QString text = cbImage->currentText();
    const QString folder = !DestPath.isEmpty() ? DestPath : ExtractFilePath(text);
    const QString proposed = ExtractFileName(NewExt(text, QStringLiteral("ico")));
    // No entry may be larger than an icon's directory can name: ask for a size first.
    if (const TSize own = OversizedEntry(FImage, FExtras, IconOptions()); own.Width > 0) {
        ShowErrorMessage(QString::fromStdString(FormatText(
            TrDefault(PICTAVO_N_("The picture is %s x %s pixels, larger than an icon can hold (256 x 256). "
                                 "Choose an icon size.")),
            {std::to_string(own.Width), std::to_string(own.Height)})));
        return;
    }
    const QString chosen = AskSaveFileName(folder, proposed);
    if (chosen.isEmpty()) return;
    DestPath = ExtractFilePath(chosen);

    // The writer leaves no partial file and keeps a file it replaces; a failure says why.
    std::vector<TIconEntry> written;
    const bool cursor = QFileInfo(chosen).suffix().compare(QStringLiteral("cur"), Qt::CaseInsensitive) == 0;
    const std::int32_t bytes = cursor ? ConvertToCursorFile(FImage, FExtras, chosen, IconOptions(), FHotSpot, &written)
                                      : ConvertToIconFile(FImage, FExtras, chosen, IconOptions(), &written);
    const int reason = errno;
    if (bytes <= 0) {
        const std::string why =
            bytes == icoCreateFailed || bytes == icoWriteFailed ? SystemErrorText(reason) : IconResultText(bytes);
        ShowErrorMessage(QString::fromStdString(
            FormatText(TrDefault(PICTAVO_N_("Cannot save %s: %s.")), {chosen.toStdString(), why})));
        return;
    }
    QString message = SavedIconMessage(chosen, bytes, written);
    // The hot spot is nowhere else to be seen.
    if (cursor)
        message += QLatin1Char('\n') + QString::fromStdString(FormatText(
                                           TrDefault(PICTAVO_N_("Hot spot: pixel %s, %s of the picture")),
                                           {std::to_string(FHotSpot.X), std::to_string(FHotSpot.Y)}));
    ShowInfoMessage(AppTitle, message);
}

void THauptForm::cbImageCloseUp() {
    const int index = cbImage->currentIndex();
    const QString entry = index >= 0 ? cbImage->itemText(index) : QString();
    if (!entry.isEmpty()) btConvert->setEnabled(LoadImageFile(entry));
}

QString THauptForm::InfoText() const {
    return ProgVersName + QStringLiteral(" - ") + ProgVersDate + QLatin1Char('\n') + ProgramCopyright();
}

void THauptForm::btInfoClick() { ShowInfoMessage(QStringLiteral("Pictavo"), InfoText()); }

void THauptForm::btQuitClick() { close(); }

std::unique_ptr<QFileDialog> THauptForm::MakeOpenDialog(const QString& folder) {
    auto dialog = std::make_unique<QFileDialog>(this);
    dialog->setObjectName(QStringLiteral("OpenPictureDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters(NameFilters(TranslateFileFilter(QLatin1String(kOpenFilter))));
    dialog->setSizeGripEnabled(true);
    if (!folder.isEmpty()) dialog->setDirectory(folder);
    dialog->selectFile(QString());
    AddPicturePreview(*dialog);
    return dialog;
}

std::unique_ptr<QFileDialog> THauptForm::MakeSaveDialog(const QString& folder, const QString& fileName) {
    auto dialog = std::make_unique<QFileDialog>(this);
    dialog->setObjectName(QStringLiteral("SavePictureDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilters(NameFilters(TranslateFileFilter(QLatin1String(kSaveFilter))));
    dialog->setDefaultSuffix(QStringLiteral("ico"));
    // A name typed without extension takes the chosen filter's.
    QFileDialog* const shown = dialog.get();
    connect(shown, &QFileDialog::filterSelected, shown, [shown](const QString& filter) {
        shown->setDefaultSuffix(filter.contains(QStringLiteral("*.cur")) ? QStringLiteral("cur") : QStringLiteral("ico"));
    });
    dialog->setSizeGripEnabled(true);
    if (!folder.isEmpty()) dialog->setDirectory(folder);
    dialog->selectFile(fileName);
    return dialog;
}

QString THauptForm::AskOpenFileName(const QString& folder) {
    const auto dialog = MakeOpenDialog(folder);
    if (dialog->exec() != QDialog::Accepted) return QString();
    return dialog->selectedFiles().value(0);
}

QString THauptForm::AskSaveFileName(const QString& folder, const QString& fileName) {
    const auto dialog = MakeSaveDialog(folder, fileName);
    if (dialog->exec() != QDialog::Accepted) return QString();
    return dialog->selectedFiles().value(0);
}

void THauptForm::ShowErrorMessage(const QString& message) {
    QString text = message;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    ErrorDialog(text, dmActiveForm);
}

void THauptForm::ShowInfoMessage(const QString& caption, const QString& message) {
    InfoDialog(caption, message, dmActiveForm);
}

void THauptForm::ShowException(const QString& message) {
    QMessageBox box(QMessageBox::Critical, AppTitle.isEmpty() ? QStringLiteral("Pictavo") : AppTitle, message,
                    QMessageBox::Ok,
                    isVisible() ? this : nullptr);
    box.exec();
}

template <typename Handler>
void THauptForm::Guarded(Handler&& handler) {
    try {
        handler();
    } catch (const std::bad_alloc&) {
        ShowException(QStringLiteral("Out of memory"));
    } catch (const std::exception& error) {
        ShowException(QString::fromUtf8(error.what()));
    }
}

void THauptForm::SetPanelColor(TColor color) {
    pnColorValue = color;
    SetBackground(pnColor, color);
}

void THauptForm::ShowPanelColor() {
    SetBackground(pnColor, pnColorValue);
    pnColor->setToolTip(QString());
}

void THauptForm::ShowAlphaSwatch() {
    // A chequerboard says that no colour is keyed; pnColorValue stays for "Select:".
    QPixmap squares(8, 8);
    squares.fill(Qt::white);
    QPainter painter(&squares);
    painter.fillRect(0, 0, 4, 4, Qt::lightGray);
    painter.fillRect(4, 4, 4, 4, Qt::lightGray);
    painter.end();
    QPalette palette = pnColor->palette();
    palette.setBrush(QPalette::Window, QBrush(squares));
    pnColor->setPalette(palette);
    pnColor->setAutoFillBackground(true);
    pnColor->setToolTip(TranslateText(QString::fromUtf8(PICTAVO_N_("The picture's own transparency decides"))));
}

void THauptForm::ImageChanged() {
    ++imageVersion_;
    IconChoicesChanged();
}

void THauptForm::IconChoicesChanged() {
    if (iconView_ != nullptr) iconView_->Invalidate();
}

void THauptForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (shown_) return;
    shown_ = true;
    // After the window is on screen, so that its messages belong to it.
    QMetaObject::invokeMethod(this, [this] { Guarded([this] { FormShow(); }); }, Qt::QueuedConnection);
}

void THauptForm::closeEvent(QCloseEvent* event) {
    if (!destroyed_) Guarded([this] { FormDestroy(); });
    iconView_->close();
    event->accept();
}

// Controls keep their distance to the edges they are anchored to; one anchored to both
// opposite edges grows with the window.
void THauptForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    ApplyAnchors();
}

void THauptForm::ApplyAnchors() {
    const int dw = width() - kDesignWidth;
    const int dh = height() - kDesignHeight;
    for (const TAnchoredControl& control : kAnchoredControls) {
        QWidget* widget = findChild<QWidget*>(QLatin1String(control.name), Qt::FindDirectChildrenOnly);
        if (widget == nullptr) continue;
        QRect place = widget->geometry();
        const QRect& design = control.design;
        const bool left = control.anchors & akLeft, right = control.anchors & akRight;
        const bool top = control.anchors & akTop, bottom = control.anchors & akBottom;
        if (right && left)
            place.setRect(design.x(), place.y(), std::max(0, design.width() + dw), place.height());
        else if (right)
            place.moveLeft(design.x() + dw);
        if (bottom && top)
            place.setRect(place.x(), design.y(), place.width(), std::max(0, design.height() + dh));
        else if (bottom)
            place.moveTop(design.y() + dh);
        widget->setGeometry(place);
    }
    PaintBox->setGeometry(2, 2, std::max(0, paImage->width() - 4), std::max(0, paImage->height() - 4));
}

QString THauptForm::DroppedImageFile(const QDropEvent* event) const {
    const QMimeData* data = event->mimeData();
    if (data == nullptr || !data->hasUrls() || data->urls().size() != 1) return QString();
    const QUrl url = data->urls().first();
    if (!url.isLocalFile()) return QString();
    const QString path = url.toLocalFile();
    if (QDir::match(PicturePatterns(), QFileInfo(path).fileName())) return path;
    // Without a picture's extension the first bytes tell.
    const TPictureKind kind = PictureKindOf(ReadFilePrefix(path.toStdString()).Bytes);
    return kind != TPictureKind::Unknown ? path : QString();
}

void THauptForm::dragEnterEvent(QDragEnterEvent* event) {
    if (!DroppedImageFile(event).isEmpty()) event->acceptProposedAction();
}

void THauptForm::dropEvent(QDropEvent* event) {
    const QString path = DroppedImageFile(event);
    if (path.isEmpty()) return;
    event->acceptProposedAction();
    Guarded([&] { OpenImageFile(path); });
}

}  // namespace pictavo
