#pragma once
// The main window: load a picture, preview it with its transparency and an optional grid,
// pick the transparent colour, and save it as an icon. Settings and the image history
// live in the INI settings file between runs.

#include "core/conversion.h"
#include "core/cursor_conversion.h"
#include "core/picture_extras.h"
#include "raster/bitmap.h"

#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <memory>

class QCheckBox;
class QComboBox;
class QFileDialog;
class QFrame;
class QLabel;
class QPainter;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace pictavo {

class TIconView;
class TPaintBox;
class TRadioGroup;

class THauptForm : public QWidget {
    Q_OBJECT
public:
    // arguments: the command line without the program itself; the first one, if any,
    // is the picture loaded when the window is first shown.
    explicit THauptForm(const QStringList& arguments, QWidget* parent = nullptr);
    ~THauptForm() override;

    // Loads a picture into the working bitmap; true when a non-empty picture was loaded.
    // An error of a decoder passes as an exception, the rest of the load left undone.
    bool LoadImageFile(const QString& fileName);
    // Applies the transparency radio buttons to the working bitmap and the cursor.
    void ApplyTransparency();

    // Event handlers, named after their control and event.
    void FormShow();
    void FormDestroy();
    void btnFileClick();
    void btConvertClick();
    void cbImageCloseUp();
    void btInfoClick();
    void btQuitClick();
    void rbTransClick();
    void rgSizeClick();
    void cbGridClick();
    void rgColorClick();
    void cbAllSizesClick();
    void cbScalingChange();
    void cbKeepProportionsClick();
    void btShowIconClick();
    void PaintBoxPaint(QPainter& painter);
    void PaintBoxMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);

    // Loads a file as if it had been chosen in the open dialog (used for dropped files).
    void OpenImageFile(const QString& fileName);

    const TBitmap& Image() const { return FImage; }
    // What the loaded picture offers beyond the working bitmap (its straight pixels, its drawing).
    const TPictureExtras& Extras() const { return FExtras; }
    // The choices of the window: the item of "Icon size" (IconSizeAllIndex while "All
    // sizes" is checked), the scaling and its light (the last smoothing item's while
    // "Pixels" is chosen), the transparency, and all of them as icon options.
    int IconSizeIndex() const;
    TScaling Scaling() const;
    TLight Light() const { return light_; }
    TTransparencyChoice TransparencyChoice() const;
    TIconOptions IconOptions() const;
    const QString& IniFileName() const { return IniName; }
    const QString& LastFolder() const { return LastPath; }
    const QString& DestFolder() const { return DestPath; }
    const QString& VersionName() const { return ProgVersName; }
    TColor TransparencyPanelColor() const { return pnColorValue; }
    // A cursor's hot spot: the picture's pixel last clicked in the preview (0,0 until then).
    TPicturePoint HotSpot() const { return FHotSpot; }
    // What the preview shows, pixel for pixel, at the paint box's current size.
    const TBitmap& PreviewCanvas();
    // The window that shows the icon as it will be saved (hidden until asked for).
    TIconView& IconView() const { return *iconView_; }
    // The information box's text.
    QString InfoText() const;

    // The dialogs, made as the window shows them (tests look at their settings).
    std::unique_ptr<QFileDialog> MakeOpenDialog(const QString& folder);
    std::unique_ptr<QFileDialog> MakeSaveDialog(const QString& folder, const QString& fileName);

protected:
    // What the window asks the user or tells them; a test overrides these.
    // An empty file name means the dialog was cancelled.
    virtual QString AskOpenFileName(const QString& folder);
    virtual QString AskSaveFileName(const QString& folder, const QString& fileName);
    virtual void ShowErrorMessage(const QString& message);
    virtual void ShowInfoMessage(const QString& caption, const QString& message);
    // The error display for errors that no handler catches.
    virtual void ShowException(const QString& message);

    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void CreateControls();
    void SetTabOrder();
    void ChooseFont();
    void SetIcons();
    void FormCreate();
    void ReadSettings();
    void ApplyAnchors();
    void SetPanelColor(TColor color);
    // The panel shows pnColorValue, or that the picture's alpha decides.
    void ShowPanelColor();
    void ShowAlphaSwatch();
    void ImageChanged();
    // The picture or a choice changed: the icon view follows.
    void IconChoicesChanged();
    QString DroppedImageFile(const QDropEvent* event) const;
    template <typename Handler>
    void Guarded(Handler&& handler);

    // Controls, owned by their Qt parents.
    QLabel* Label1 = nullptr;
    QComboBox* cbImage = nullptr;
    QToolButton* btnFile = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* laSize = nullptr;
    QFrame* paImage = nullptr;
    TPaintBox* PaintBox = nullptr;
    QWidget* paRight = nullptr;
    TRadioGroup* rgColor = nullptr;
    QWidget* gbTrans = nullptr;
    QRadioButton* rbOff = nullptr;
    QRadioButton* rbAuto = nullptr;
    QRadioButton* rbColor = nullptr;
    QFrame* pnColor = nullptr;
    TRadioGroup* rgSize = nullptr;
    QCheckBox* cbAllSizes = nullptr;
    QLabel* laScaling = nullptr;
    QComboBox* cbScaling = nullptr;
    QCheckBox* cbKeepProportions = nullptr;
    QPushButton* btShowIcon = nullptr;
    QCheckBox* cbGrid = nullptr;
    QPushButton* btConvert = nullptr;
    QPushButton* btInfo = nullptr;
    QPushButton* btQuit = nullptr;
    TIconView* iconView_ = nullptr;  // a window of its own, owned by this one

    TBitmap FImage;
    TPictureExtras FExtras;
    TPicturePoint FHotSpot;
    QString AppTitle;
    QString ProgVersName;
    QString ProgVersDate;
    QString AppPath;
    QString UserPath;
    QString IniName;
    QString ProgPath;
    QString DestPath;
    QString LastPath;

    QStringList arguments_;
    TColor pnColorValue;
    bool shown_ = false;
    std::uint64_t imageVersion_ = 0;
    bool destroyed_ = false;
    TLight light_ = liLinear;

    // The preview as last painted, kept until the picture, its transparency, the size
    // choice, the grid or the box changes.
    struct PreviewCache;
    std::unique_ptr<PreviewCache> preview_;
};

}  // namespace pictavo
