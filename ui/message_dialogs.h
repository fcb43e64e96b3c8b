#pragma once
// Message dialogs: information and error boxes with a caption of the caller's choice, a
// position or centring on a chosen monitor, and an optional time-out.
//
// A test (or any code running from the event loop) finds an open dialog by its object name
// kMessageDialogName, e.g. through QApplication::activeModalWidget(), and answers it by
// clicking one of its buttons; each button's object name is kMessageButtonNames[button].

#include <QPoint>
#include <QRect>
#include <QString>

#include <initializer_list>
#include <memory>

class QDialog;

namespace pictavo {

enum TMsgDlgType { mtWarning = 0, mtError = 1, mtInformation = 2, mtConfirmation = 3, mtCustom = 4 };

enum TMsgDlgBtn {
    mbYes = 0, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll,
    mbHelp, mbClose
};
constexpr int kMsgDlgBtnCount = mbClose + 1;

class TMsgDlgButtons {
public:
    constexpr TMsgDlgButtons() = default;
    constexpr TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> buttons) {
        for (TMsgDlgBtn button : buttons) bits_ |= Bit(button);
    }
    constexpr bool Contains(TMsgDlgBtn button) const { return (bits_ & Bit(button)) != 0; }
    constexpr bool IsEmpty() const { return bits_ == 0; }

private:
    static constexpr unsigned Bit(TMsgDlgBtn button) {
        return button >= 0 && button < kMsgDlgBtnCount ? 1u << button : 0u;
    }
    unsigned bits_ = 0;
};

enum TDefaultMonitor { dmDesktop = 0, dmPrimary = 1, dmMainForm = 2, dmActiveForm = 3 };

// Modal results.
constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;
constexpr int mrAbort = 3;
constexpr int mrRetry = 4;
constexpr int mrIgnore = 5;
constexpr int mrYes = 6;
constexpr int mrNo = 7;
constexpr int mrClose = 8;
constexpr int mrHelp = 9;
constexpr int mrAll = 12;
constexpr int mrNoToAll = 13;
constexpr int mrYesToAll = 14;

// (-1, -1): no position, centre the dialog.
inline constexpr QPoint kNoPosition{-1, -1};

inline constexpr char kMessageDialogName[] = "pictavoMessageDialog";
inline constexpr const char* kMessageButtonNames[kMsgDlgBtnCount] = {
    "mbYes", "mbNo", "mbOK", "mbCancel", "mbAbort", "mbRetry", "mbIgnore", "mbAll",
    "mbNoToAll", "mbYesToAll", "mbHelp", "mbClose"};

// A new, hidden dialog with the kind's icon and caption ("Warning", "Error", "Information",
// "Confirm"; the application's name for mtCustom), the message and the buttons. Each button
// ends the dialog with its modal result; QDialog::result() stays 0 until then.
std::unique_ptr<QDialog> CreateMessageDialog(const QString& message, TMsgDlgType kind,
                                             TMsgDlgButtons buttons, TMsgDlgBtn defaultButton);

int ShowMessageDialog(const QString& caption, const QString& message, TMsgDlgType kind,
                      TMsgDlgButtons buttons, TMsgDlgBtn defaultButton, QPoint position,
                      int seconds, TDefaultMonitor monitor);
// Default button: OK if present, else Yes if present, else Retry.
int MessageDialog(const QString& caption, const QString& message, TMsgDlgType kind,
                  TMsgDlgButtons buttons, QPoint position, int seconds, TDefaultMonitor monitor);
int InfoDialogAt(QPoint position, const QString& caption, const QString& message,
                 TDefaultMonitor monitor);
int InfoDialog(const QString& caption, const QString& message, TDefaultMonitor monitor);
int ErrorDialogAt(QPoint position, const QString& caption, const QString& message,
                  TDefaultMonitor monitor);
int ErrorDialog(const QString& message, TDefaultMonitor monitor);

// Moves (x, y) so that a w × h window lies in the work area of the screen nearest the point:
// 20 pixels from the left, right and top edges, 30 from the bottom.
void FitToWorkArea(int& x, int& y, int w, int h);
// The same rule against a given work area (right and bottom edges exclusive).
void FitToRect(int& x, int& y, int w, int h, const QRect& workArea);

}  // namespace pictavo
