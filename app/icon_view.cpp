/*
 * Turns the main window's current picture and choices into icon entries, encodes and decodes them
 * in memory, and shows the result with a status line. Invalidate only marks the view as out of
 * date; Refresh does the work, reached from a queued call while the window is visible, from
 * showEvent, or from Entries. Refresh rebuilds the entry list and hands the canvas a pointer to
 * it, which the canvas keeps for its later paints. The label and message functions word an entry's
 * size and format both for this view and for a saved file.
 */
#include "app/icon_view.h"

#include "app/haupt_form.h"
#include "core/conversion.h"
#include "icons/icon_entry_reader.h"
#include "platform/translation.h"
#include "ui/window_translator.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <new>

namespace pictavo {

namespace {

constexpr int kGap = 8;
// Small entries are magnified by whole multiples up to this side.
constexpr int kMagnifiedSide = 128;

QString Format(const char* text, std::initializer_list<std::string> args) {
    return QString::fromStdString(FormatText(TrDefault(text), args));
}

}  // namespace

QString EntryLabel(const TIconEntry& entry) {
    // The directory's 0 means 256; the entry's own fields keep the full side.
    const bool png = IsPngEntryData(entry.Data);
    return Format(png ? PICTAVO_N_("%s x %s, PNG %s-bit") : PICTAVO_N_("%s x %s, BMP %s-bit"),
                  {std::to_string(entry.Width), std::to_string(entry.Height), std::to_string(entry.BitCount)});
}

// The text has one line for the file, one for the number of entries, then one per entry, worded by
// EntryLabel as in the view.
QString SavedIconMessage(const QString& fileName, std::int32_t bytes, const std::vector<TIconEntry>& entries) {
    QString text = Format(PICTAVO_N_("Saved %s: %s bytes."), {fileName.toStdString(), std::to_string(bytes)});
    text += QLatin1Char('\n') + Format(PICTAVO_N_("Entries (%s):"), {std::to_string(entries.size())});
    for (const TIconEntry& entry : entries) text += QLatin1Char('\n') + EntryLabel(entry);
    return text;
}

QImage OverBackground(const QImage& straight, QRgb background) {
    // This format stores R, G, B, A as bytes in that order on any machine, unmultiplied, so the
    // loop can index in[0] to in[3] directly.
    const QImage rgba = straight.convertToFormat(QImage::Format_RGBA8888);
    QImage out(rgba.size(), QImage::Format_RGB32);
    const int br = qRed(background), bg = qGreen(background), bb = qBlue(background);
    // Adding 127 before the division rounds to the nearest value: colour 10 at alpha 100 over 255
    // gives (1000 + 39525 + 127) / 255 = 159, where plain truncation would give 158. Alpha 255
    // returns the colour unchanged and alpha 0 the background.
    const auto blend = [](int color, int back, int alpha) { return (color * alpha + back * (255 - alpha) + 127) / 255; };
    for (int y = 0; y < rgba.height(); ++y) {
        const uchar* in = rgba.constScanLine(y);
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < rgba.width(); ++x, in += 4) {
            const int alpha = in[3];
            line[x] = qRgb(blend(in[0], br, alpha), blend(in[1], bg, alpha), blend(in[2], bb, alpha));
        }
    }
    return out;
}

// The entries, one row each: the label, then 1:1 and magnified over light and dark.
class TIconViewCanvas : public QWidget {
public:
    explicit TIconViewCanvas(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("IconViewCanvas")); }

    // Keeps the pointer without copying, so the vector must outlive its use here, and this must be
    // called again after its contents change, since the canvas size is computed from them.
    void SetEntries(const std::vector<TIconView::TShownEntry>* entries) {
        entries_ = entries;
        int width = 0, height = kGap;
        for (const auto& entry : *entries_) {
            const QSize size = RowSize(entry);
            width = std::max(width, size.width());
            height += size.height();
        }
        setFixedSize(std::max(width + 2 * kGap, 200), height);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (entries_ == nullptr) return;
        QPainter painter(this);
        const int textHeight = fontMetrics().height();
        int y = kGap;
        for (const auto& entry : *entries_) {
            painter.setPen(palette().color(QPalette::WindowText));
            painter.drawText(QRect(kGap, y, width() - 2 * kGap, textHeight), Qt::AlignLeft | Qt::AlignVCenter,
                             entry.Error.isEmpty() ? entry.Label : entry.Label + QStringLiteral(": ") + entry.Error);
            // The text height plus 2 matches RowSize, so the images stay within the row measured
            // there.
            const int top = y + textHeight + 2;
            int x = kGap;
            // An entry that could not be decoded has null images; its row then holds only the
            // label and the error.
            if (!entry.OnLight.isNull()) {
                const int m = entry.Magnification;
                const QImage* shown[] = {&entry.OnLight, &entry.OnDark};
                for (const QImage* image : shown) {
                    painter.drawImage(x, top, *image);
                    x += image->width() + kGap;
                }
                if (m > 1)
                    for (const QImage* image : shown) {
                        // Nearest neighbour, so that every pixel is a visible square.
                        painter.drawImage(x, top, image->scaled(image->size() * m, Qt::IgnoreAspectRatio,
                                                                Qt::FastTransformation));
                        x += image->width() * m + kGap;
                    }
            }
            // Advances by the same RowSize that SetEntries summed, which keeps the rows inside the
            // fixed height.
            y += RowSize(entry).height();
        }
    }

private:
    // Needs the canvas's own font metrics. For a 32 x 32 entry magnified 4 times, the height is
    // the text height plus 128 plus two gaps of 8; the 1:1 images beside the magnified ones add
    // nothing to it.
    QSize RowSize(const TIconView::TShownEntry& entry) const {
        const int textHeight = fontMetrics().height() + 2;
        const int w = entry.OnLight.width(), h = entry.OnLight.height(), m = entry.Magnification;
        const int width = std::max(fontMetrics().horizontalAdvance(entry.Label + entry.Error) + 16,
                                   2 * w + (m > 1 ? 2 * w * m + kGap : 0) + kGap);
        return {width, textHeight + std::max(h, m > 1 ? h * m : h) + 2 * kGap};
    }

    const std::vector<TIconView::TShownEntry>* entries_ = nullptr;
};

// Only stores the reference to the form. Nothing is rendered here, because dirty_ starts out true
// and the first showEvent or Entries call does it.
TIconView::TIconView(const THauptForm& form, QWidget* parent) : QWidget(parent, Qt::Window), form_(form) {
    setObjectName(QStringLiteral("IconView"));
    setWindowTitle(QStringLiteral("Icon as saved"));
    // Closing the main window ends the program, whether this one is open or not.
    setAttribute(Qt::WA_QuitOnClose, false);
    auto* layout = new QVBoxLayout(this);
    laStatus = new QLabel(this);
    laStatus->setObjectName(QStringLiteral("laViewStatus"));
    laStatus->setWordWrap(true);
    // It shows texts translated as they are made.
    ExcludeFromTranslation(laStatus);
    layout->addWidget(laStatus);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("IconViewScroll"));
    canvas_ = new TIconViewCanvas(scroll_);
    scroll_->setWidget(canvas_);
    layout->addWidget(scroll_, 1);
    resize(600, 560);
}

void TIconView::Invalidate() {
    dirty_ = true;
    // A hidden window stays dirty until showEvent, and a queued render already covers this change.
    if (!isVisible() || pending_) return;
    // Several choices may change at once: one render after them.
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        pending_ = false;
        // Checked again because Entries may have refreshed, or the window may have been hidden,
        // since the call was queued.
        if (dirty_ && isVisible()) Refresh();
    });
}

// Works for a hidden window too. The reference is to the list that the next Refresh clears and
// refills.
const std::vector<TIconView::TShownEntry>& TIconView::Entries() {
    if (dirty_) Refresh();
    return entries_;
}

// Does not refresh first, so while the view is dirty this is the text of the previous render;
// calling Entries beforehand brings it up to date.
QString TIconView::StatusText() const { return laStatus->text(); }

void TIconView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (dirty_) Refresh();
}

// Encodes the entries, settles the status text, then decodes each entry for display. A failure
// while encoding ends up in the status line instead of leaving this method, and a failure to
// decode marks just that entry's row.
void TIconView::Refresh() {
    dirty_ = false;
    entries_.clear();
    QString status;
    std::vector<TIconEntry> encoded;
    const TIconOptions options = form_.IconOptions();
    std::int32_t made = cvNoIcon;
    try {
        made = MakeIconEntries(form_.Image(), form_.Extras(), options, encoded);
    } catch (const std::bad_alloc&) {
        status = Format(PICTAVO_N_("Out of memory"), {});
    } catch (const std::exception& error) {
        status = QString::fromUtf8(error.what());
    }
    // An error text set above takes precedence. The specific reasons, no picture and too large a
    // picture, are tested before the general one.
    if (status.isEmpty()) {
        if (form_.Image().Empty()) {
            status = Format(PICTAVO_N_("No picture is loaded."), {});
        } else if (const TSize own = OversizedEntry(form_.Image(), form_.Extras(), options); own.Width > 0) {
            status = Format(PICTAVO_N_("The picture is %s x %s pixels, larger than an icon can hold (256 x 256). "
                                       "Choose an icon size."),
                            {std::to_string(own.Width), std::to_string(own.Height)});
        } else if (made <= 0) {
            status = Format(PICTAVO_N_("The icon cannot be made."), {});
        } else {
            status = Format(PICTAVO_N_("Each entry as the icon file will hold it, at its size and magnified, "
                                       "on a light and a dark background."),
                            {});
        }
    }
    for (const TIconEntry& entry : encoded) {
        TShownEntry shown;
        shown.Label = EntryLabel(entry);
        const TDecodedEntry decoded = DecodeIconEntry(entry.Data);
        if (!decoded.Ok()) {
            shown.Error = QString::fromStdString(TrDefault(decoded.Error));
        } else {
            const TRgbaImage& rgba = decoded.Image;
            // This QImage constructor only wraps the buffer, which dies with decoded at the end of
            // the iteration, so copy() gives the entry pixels of its own.
            shown.Pixels = QImage(rgba.Pixels.data(), rgba.Width, rgba.Height, 4 * rgba.Width,
                                  QImage::Format_RGBA8888)
                               .copy();
            shown.OnLight = OverBackground(shown.Pixels, kViewLight);
            shown.OnDark = OverBackground(shown.Pixels, kViewDark);
            // Integer division gives whole multiples: side 16 gives 8, side 48 gives 2 (96
            // pixels), and side 256 gives 0, which max raises to 1, meaning no magnified images.
            shown.Magnification = std::max(1, kMagnifiedSide / std::max(rgba.Width, rgba.Height));
        }
        entries_.push_back(std::move(shown));
    }
    laStatus->setText(status);
    // Comes after the loop, as the canvas measures the finished list.
    canvas_->SetEntries(&entries_);
}

}  // namespace pictavo
