/*
 * Builds message boxes, places them on a screen and waits for the answer. The information and
 * error helpers go through MessageDialog to ShowMessageDialog, which has CreateMessageDialog build
 * the hidden window, then sizes and positions it before showing it. Buttons, Escape and the close
 * box all end the dialog through done() with a modal result, and a result of mrNone means that no
 * answer has come yet. Without a time-out the dialog is modal; with one it is modeless and events
 * are handled in short waits.
 */
#include "ui/message_dialogs.h"

#include "platform/translation.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>

#include <limits>
#include <string>

namespace pictavo {

namespace {

// Texts stay literal inside Tr(...) so that the catalog extraction finds them.
QString ToQString(const std::string& text) { return QString::fromStdString(text); }

// An entry's index is its TMsgDlgBtn value, so the table must keep the order of that enum and of
// kMessageButtonNames. The text goes through Tr only when a button is created.
struct ButtonInfo {
    const char* text;
    int result;
};

// In the order in which the buttons stand in the dialog.
constexpr ButtonInfo kButtons[kMsgDlgBtnCount] = {
    {PICTAVO_N_("&Yes"), mrYes},          {PICTAVO_N_("&No"), mrNo},
    {PICTAVO_N_("OK"), mrOk},             {PICTAVO_N_("Cancel"), mrCancel},
    {PICTAVO_N_("&Abort"), mrAbort},      {PICTAVO_N_("&Retry"), mrRetry},
    {PICTAVO_N_("&Ignore"), mrIgnore},    {PICTAVO_N_("&All"), mrAll},
    {PICTAVO_N_("N&o to All"), mrNoToAll}, {PICTAVO_N_("Yes to &All"), mrYesToAll},
    {PICTAVO_N_("&Help"), mrHelp},        {PICTAVO_N_("&Close"), mrClose},
};

QString KindCaption(TMsgDlgType kind) {
    switch (kind) {
        case mtWarning: return ToQString(Tr("Warning"));
        case mtError: return ToQString(Tr("Error"));
        case mtInformation: return ToQString(Tr("Information"));
        case mtConfirmation: return ToQString(Tr("Confirm"));
        case mtCustom: break;
    }
    return QGuiApplication::applicationDisplayName();
}

// The return type has no value for "no icon", so hasIcon tells; when it is false the returned
// pixmap must be ignored.
QStyle::StandardPixmap KindIcon(TMsgDlgType kind, bool& hasIcon) {
    hasIcon = true;
    switch (kind) {
        case mtWarning: return QStyle::SP_MessageBoxWarning;
        case mtError: return QStyle::SP_MessageBoxCritical;
        case mtInformation: return QStyle::SP_MessageBoxInformation;
        case mtConfirmation: return QStyle::SP_MessageBoxQuestion;
        case mtCustom: break;
    }
    hasIcon = false;
    return QStyle::SP_CustomBase;
}

// Escape and the close box answer like the button that means "no thanks".
int EscapeResult(TMsgDlgButtons buttons) {
    // The order matters: Yes, No and Cancel together answer mrCancel, Yes and No alone mrNo. A box
    // with only Retry answers mrCancel although it has no such button.
    if (buttons.Contains(mbCancel)) return mrCancel;
    if (buttons.Contains(mbNo)) return mrNo;
    if (buttons.Contains(mbOK)) return mrOk;
    return mrCancel;
}

// QDialog's own reject() would end with 0, which equals mrNone, and the timed wait in
// ShowMessageDialog would take the dialog for unanswered.
class TMessageDialog : public QDialog {
public:
    explicit TMessageDialog(int escapeResult) : escapeResult_(escapeResult) {}
    void reject() override { done(escapeResult_); }

private:
    int escapeResult_;
};

QScreen* ScreenOf(const QWidget* widget) {
    return widget != nullptr ? widget->screen() : nullptr;
}

// Takes the first visible QMainWindow among the top-level widgets; null when there is none, which
// ScreenOf accepts.
QWidget* MainForm() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && qobject_cast<QMainWindow*>(widget) != nullptr) return widget;
    return nullptr;
}

// Falls back step by step: the active window's screen, then the main window's, then the primary
// one. dmDesktop and dmPrimary both give the primary screen.
QScreen* MonitorScreen(TDefaultMonitor monitor) {
    QScreen* screen = nullptr;
    switch (monitor) {
        case dmActiveForm:
            screen = ScreenOf(QApplication::activeWindow());
            if (screen == nullptr) screen = ScreenOf(MainForm());
            break;
        case dmMainForm: screen = ScreenOf(MainForm()); break;
        case dmDesktop:
        case dmPrimary: break;
    }
    return screen != nullptr ? screen : QGuiApplication::primaryScreen();
}

// For a point on no screen, compares squared distances to each screen's rectangle; null only if
// there is no screen at all.
QScreen* NearestScreen(QPoint point) {
    if (QScreen* screen = QGuiApplication::screenAt(point)) return screen;
    QScreen* nearest = QGuiApplication::primaryScreen();
    qint64 best = std::numeric_limits<qint64>::max();
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect r = screen->geometry();
        // Zero while the point lies within the screen's horizontal span. For a screen spanning 0
        // to 1919 and x = 2000, dx is 81.
        const qint64 dx = point.x() < r.left() ? r.left() - point.x()
                          : point.x() > r.right() ? point.x() - r.right() : 0;
        const qint64 dy = point.y() < r.top() ? r.top() - point.y()
                          : point.y() > r.bottom() ? point.y() - r.bottom() : 0;
        if (dx * dx + dy * dy < best) {
            best = dx * dx + dy * dy;
            nearest = screen;
        }
    }
    return nearest;
}

// Waits up to 100 ms, handling events meanwhile; an answer ends the wait at once.
void WaitForAnswer(QDialog& dialog) {
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Only a finish during this loop is noticed; one that came earlier would cost the full 100 ms,
    // so the caller checks the result first.
    QObject::connect(&dialog, &QDialog::finished, &loop, &QEventLoop::quit);
    timer.start(100);
    loop.exec();
}

}  // namespace

std::unique_ptr<QDialog> CreateMessageDialog(const QString& message, TMsgDlgType kind,
                                             TMsgDlgButtons buttons, TMsgDlgBtn defaultButton) {
    auto dialog = std::make_unique<TMessageDialog>(EscapeResult(buttons));
    dialog->setObjectName(QString::fromLatin1(kMessageDialogName));
    dialog->setWindowTitle(KindCaption(kind));

    // Layout and widgets get the dialog as parent, so destroying the returned dialog frees them
    // all.
    auto* layout = new QGridLayout(dialog.get());
    layout->setHorizontalSpacing(16);
    layout->setVerticalSpacing(16);
    bool hasIcon = false;
    const QStyle::StandardPixmap iconKind = KindIcon(kind, hasIcon);
    if (hasIcon) {
        auto* icon = new QLabel(dialog.get());
        icon->setObjectName(QStringLiteral("icon"));
        const int size = dialog->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, dialog.get());
        icon->setPixmap(dialog->style()->standardIcon(iconKind, nullptr, dialog.get()).pixmap(size, size));
        icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
        layout->addWidget(icon, 0, 0);
    }
    auto* text = new QLabel(dialog.get());
    text->setObjectName(QStringLiteral("message"));
    text->setTextFormat(Qt::PlainText);  // file names are not markup
    text->setText(message);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Lines wrap only beyond half the screen's width, as message boxes usually do.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int maxWidth = screen != nullptr ? screen->availableGeometry().width() / 2 : 400;
    // Measures the wrapped text in a rectangle too tall to limit it. On a screen 1920 pixels wide
    // the limit is 960; a message needing 200 gets a minimum width of about 200 and stays on one
    // line.
    const QRect textRect = text->fontMetrics().boundingRect(
        QRect(0, 0, std::max(maxWidth, 100), 1 << 20), Qt::TextWordWrap, message);
    text->setMinimumWidth(textRect.width());
    layout->addWidget(text, 0, 1);

    auto* row = new QHBoxLayout;
    row->addStretch();
    // Buttons appear in enum order, whatever order the caller listed them in.
    for (int b = 0; b < kMsgDlgBtnCount; ++b) {
        const auto button = static_cast<TMsgDlgBtn>(b);
        if (!buttons.Contains(button)) continue;
        auto* push = new QPushButton(ToQString(Tr(kButtons[b].text)), dialog.get());
        push->setObjectName(QString::fromLatin1(kMessageButtonNames[b]));
        const int result = kButtons[b].result;
        QDialog* target = dialog.get();
        QObject::connect(push, &QPushButton::clicked, target, [target, result] { target->done(result); });
        // A defaultButton that is not in the set matches nothing here, so no button is explicitly
        // made the default.
        if (button == defaultButton) {
            push->setDefault(true);
            push->setFocus();
        }
        row->addWidget(push);
    }
    row->addStretch();
    layout->addLayout(row, 1, 0, 1, 2);

    // Gives the hidden dialog its real size, which ShowMessageDialog reads for positioning before
    // anything is shown.
    dialog->adjustSize();
    return dialog;
}

void FitToRect(int& x, int& y, int w, int h, const QRect& workArea) {
    // Right and bottom edges exclusive, in 64 bits so that no sum overflows.
    const qint64 left = workArea.left();
    const qint64 top = workArea.top();
    const qint64 right = left + workArea.width();
    const qint64 bottom = top + workArea.height();
    qint64 nx = x;
    qint64 ny = y;
    // A window already inside is not moved, even when it touches an edge. With an area from 0 to
    // 1920 and w = 400, x = 1600 becomes 1920 - 400 - 20 = 1500.
    if (nx + w > right) nx = right - w - 20;
    // Tested after the right edge so that the left one wins for a window too wide: w = 1910 gives
    // -10 above, then 20 here, and the right side sticks out.
    if (nx < left) nx = left + 20;
    if (ny + h > bottom) ny = bottom - h - 30;
    if (ny < top) ny = top + 20;
    x = static_cast<int>(nx);
    y = static_cast<int>(ny);
}

void FitToWorkArea(int& x, int& y, int w, int h) {
    // The top left corner alone decides the screen, not where most of the window lies.
    const QScreen* screen = NearestScreen(QPoint(x, y));
    if (screen == nullptr) return;
    FitToRect(x, y, w, h, screen->availableGeometry());
}

int ShowMessageDialog(const QString& caption, const QString& message, TMsgDlgType kind,
                      TMsgDlgButtons buttons, TMsgDlgBtn defaultButton, QPoint position,
                      int seconds, TDefaultMonitor monitor) {
    const std::unique_ptr<QDialog> dialog = CreateMessageDialog(message, kind, buttons, defaultButton);

    // Both coordinates must be negative to centre; (-1200, 100) is still a real position, as on a
    // monitor to the left of the primary one.
    const bool centre = position.x() < 0 && position.y() < 0;
    if (!centre) {
        int x = position.x();
        int y = position.y();
        FitToWorkArea(x, y, dialog->width(), dialog->height());
        dialog->move(x, y);
    }
    if (!caption.isEmpty()) {
        dialog->setWindowTitle(caption);
        const int wanted = QFontMetrics(dialog->font()).horizontalAdvance(caption) + 50;
        if (dialog->width() < wanted) dialog->resize(wanted, dialog->height());
    }
    // Has to follow the widening for the caption, which a fixed size would prevent, and precede
    // the centring, which uses the final size.
    dialog->setFixedSize(dialog->size());
    if (centre) {
        // Centred with its final size, as a window centred on showing would be.
        const QRect area = MonitorScreen(monitor)->geometry();
        dialog->move(area.left() + (area.width() - dialog->width()) / 2,
                     area.top() + (area.height() - dialog->height()) / 2);
    }
    // Changing window flags hides a visible widget, so this is done before the dialog is shown.
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint, true);

    if (seconds <= 0) {
        dialog->setModal(true);
        return dialog->exec();
    }
    // The other windows stay usable during a timed wait, so other code of the program can run
    // before this function returns.
    dialog->setModal(false);
    dialog->show();
    // Each pass waits 100 ms at most, so 3 seconds make 30 passes. The product is 64-bit so that a
    // large number of seconds cannot overflow.
    for (qint64 waits = static_cast<qint64>(seconds) * 10; waits > 0; --waits) {
        QCoreApplication::processEvents();
        // An answer handled by processEvents is caught here, before WaitForAnswer could miss its
        // signal.
        if (dialog->result() != mrNone) break;
        WaitForAnswer(*dialog);
        if (dialog->result() != mrNone) break;
    }
    // A time-out answers mrOk whatever buttons the dialog has, so the caller cannot tell it from a
    // click on OK.
    if (dialog->result() == mrNone) {
        dialog->hide();
        return mrOk;
    }
    return dialog->result();
}

int MessageDialog(const QString& caption, const QString& message, TMsgDlgType kind,
                  TMsgDlgButtons buttons, QPoint position, int seconds, TDefaultMonitor monitor) {
    // Retry is passed on even when it is not among the buttons; CreateMessageDialog then marks
    // none as default.
    const TMsgDlgBtn defaultButton = buttons.Contains(mbOK)    ? mbOK
                                     : buttons.Contains(mbYes) ? mbYes
                                                               : mbRetry;
    return ShowMessageDialog(caption, message, kind, buttons, defaultButton, position, seconds, monitor);
}

int InfoDialogAt(QPoint position, const QString& caption, const QString& message,
                 TDefaultMonitor monitor) {
    // Zero seconds make it modal without a time-out. With OK as the only button, Escape and the
    // close box answer mrOk as well.
    return MessageDialog(caption, message, mtInformation, {mbOK}, position, 0, monitor);
}

int InfoDialog(const QString& caption, const QString& message, TDefaultMonitor monitor) {
    // Without a position the dialog is centred, and only then does the monitor argument have an
    // effect.
    return InfoDialogAt(kNoPosition, caption, message, monitor);
}

int ErrorDialogAt(QPoint position, const QString& caption, const QString& message,
                  TDefaultMonitor monitor) {
    return MessageDialog(caption, message, mtError, {mbOK}, position, 0, monitor);
}

int ErrorDialog(const QString& message, TDefaultMonitor monitor) {
    // The empty caption keeps the translated "Error" title set by CreateMessageDialog.
    return ErrorDialogAt(kNoPosition, QString(), message, monitor);
}

}  // namespace pictavo
