#pragma once
// The icon as it will be saved: every entry of the window's current choices, encoded as
// the icon file holds it and read back, at its size and magnified, over a light and a dark
// background. It renders only while it is shown.

#include "icons/icon_entries.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <vector>

class QLabel;
class QScrollArea;

namespace pictavo {

class THauptForm;
class TIconViewCanvas;

// The light and dark backgrounds the entries are shown over.
constexpr QRgb kViewLight = 0xFFFFFFFF;
constexpr QRgb kViewDark = 0xFF303030;

// "48 x 48, BMP 8-bit", "256 x 256, PNG 32-bit": an entry's size and format, translated.
QString EntryLabel(const TIconEntry& entry);

// What the window says after saving: the file, its size in bytes and its entries.
QString SavedIconMessage(const QString& fileName, std::int32_t bytes, const std::vector<TIconEntry>& entries);

// The pixels over a background: straight RGBA blended, a masked pixel (alpha 0) the
// background itself.
QImage OverBackground(const QImage& straight, QRgb background);

class TIconView : public QWidget {
    Q_OBJECT
public:
    struct TShownEntry {
        QString Label;
        QImage Pixels;   // straight RGBA as the entry holds it; null when it cannot be read
        QImage OnLight;  // at 1:1
        QImage OnDark;
        int Magnification = 1;
        QString Error;
    };

    // A window of its own, owned by form, whose choices it shows.
    explicit TIconView(const THauptForm& form, QWidget* parent);

    // The choices or the picture changed: rendered again when shown.
    void Invalidate();
    // The entries as shown (rendered first when out of date).
    const std::vector<TShownEntry>& Entries();
    // The line above the entries: what is shown, or why nothing is.
    QString StatusText() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Refresh();

    const THauptForm& form_;
    QLabel* laStatus = nullptr;
    QScrollArea* scroll_ = nullptr;
    TIconViewCanvas* canvas_ = nullptr;
    std::vector<TShownEntry> entries_;
    bool dirty_ = true;
    bool pending_ = false;
};

}  // namespace pictavo
