/*
 * Runs the message dialogs for real and checks their look, placement and results. The dialog calls
 * block, so a DialogWatcher has to be built before each of them; its timer fires inside the
 * dialog's event loop, finds the dialog by name and hands it to the test's callback. The callback
 * copies out what the test needs and usually presses a button or Escape, which lets the call
 * return. Expected positions rest on two offscreen screens side by side, 1024x768 on the left and
 * 1280x1024 on the right.
 */
#include "ui/message_dialogs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace pictavo {
namespace {

// Hidden dialogs are passed over, so a dialog counts only once it is on screen. The result is null
// when there is none.
QDialog* OpenMessageDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->objectName() == QLatin1String(kMessageDialogName))
            return qobject_cast<QDialog*>(widget);
    return nullptr;
}

// Looks at hidden dialogs too, unlike OpenMessageDialog, so one that was closed but not deleted is
// still found.
bool AnyMessageDialogLeft() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String(kMessageDialogName)) return true;
    return false;
}

// Null when the dialog has no such button. The enum value is the index into the table of object
// names.
QPushButton* Button(QDialog& dialog, TMsgDlgBtn button) {
    return dialog.findChild<QPushButton*>(QString::fromLatin1(kMessageButtonNames[button]));
}

QStringList ButtonNames(QDialog& dialog) {
    QStringList names;
    for (QPushButton* push : dialog.findChildren<QPushButton*>()) names << push->objectName();
    return names;
}

// Hands the dialog to `answer` once it is on screen (after delayMs). A guard ends any
// dialog still open after ten seconds, so that a broken test fails instead of hanging.
class DialogWatcher {
public:
    // Both the delay and the ten-second guard count from here, not from the moment the dialog
    // appears. Variables the callback captures by reference must outlive the call under test.
    explicit DialogWatcher(std::function<void(QDialog&)> answer, int delayMs = 0)
        : answer_(std::move(answer)), delayMs_(delayMs) {
        clock_.start();
        QObject::connect(&poll_, &QTimer::timeout, [this] { Poll(); });
        poll_.start(10);
        guard_.setSingleShot(true);
        QObject::connect(&guard_, &QTimer::timeout, [] {
            if (QDialog* dialog = OpenMessageDialog()) {
                ADD_FAILURE() << "dialog left open";
                dialog->done(-1);
            }
        });
        guard_.start(10000);
    }
    bool Answered() const { return answered_; }

private:
    void Poll() {
        if (answered_ || clock_.elapsed() < delayMs_) return;
        QDialog* dialog = OpenMessageDialog();
        if (dialog == nullptr) return;
        // Set, and the timer stopped, before the callback runs, so that events processed inside it
        // cannot start it a second time.
        answered_ = true;
        poll_.stop();
        answer_(*dialog);
    }

    std::function<void(QDialog&)> answer_;
    int delayMs_;
    QElapsedTimer clock_;
    QTimer poll_;
    QTimer guard_;
    bool answered_ = false;
};

void Press(QDialog& dialog, TMsgDlgBtn button) {
    QPushButton* push = Button(dialog, button);
    // The assertion leaves only this function. The dialog then stays open until the watcher's
    // guard or its own timeout ends it.
    ASSERT_NE(push, nullptr) << kMessageButtonNames[button];
    push->click();
}

// Sent straight to the dialog, so it does not matter which widget has the keyboard focus.
void PressEscape(QDialog& dialog) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&dialog, &press);
}

QRect ScreenRect(int index) { return QGuiApplication::screens().at(index)->geometry(); }

TEST(MessageDialogs, TwoOffscreenScreensArePresent) {
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    EXPECT_EQ(ScreenRect(1), QRect(1024, 0, 1280, 1024));
}

TEST(MessageDialogs, ErrorDialogShowsErrorCaptionIconMessageAndOneDefaultOk) {
    QWidget window;
    // Placed away from the primary screen, so that centring on the active window's screen can be
    // told from centring on the primary one.
    window.setGeometry(1200, 100, 300, 200);  // on the right-hand screen
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    ASSERT_EQ(QApplication::activeWindow(), &window);

    QString caption, message;
    QStringList buttons;
    bool okIsDefault = false, hasIcon = false, modal = false, onTop = false;
    QRect geometry;
    // Everything is copied before the press, because the dialog is gone once the call has
    // returned.
    DialogWatcher watcher([&](QDialog& dialog) {
        caption = dialog.windowTitle();
        message = dialog.findChild<QLabel*>("message")->text();
        hasIcon = dialog.findChild<QLabel*>("icon") != nullptr;
        buttons = ButtonNames(dialog);
        okIsDefault = Button(dialog, mbOK) != nullptr && Button(dialog, mbOK)->isDefault();
        modal = QApplication::activeModalWidget() == &dialog;
        onTop = dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        geometry = dialog.geometry();
        Press(dialog, mbOK);
    });
    EXPECT_EQ(ErrorDialog("File not found: <b>x.png</b>", dmActiveForm), mrOk);
    ASSERT_TRUE(watcher.Answered());
    EXPECT_EQ(caption, QStringLiteral("Error"));
    EXPECT_EQ(message, QStringLiteral("File not found: <b>x.png</b>"));
    EXPECT_TRUE(hasIcon);
    EXPECT_EQ(buttons, QStringList{"mbOK"});
    EXPECT_TRUE(okIsDefault);
    EXPECT_TRUE(modal);
    EXPECT_TRUE(onTop);
    const QRect right = ScreenRect(1);
    // The right-hand screen spans x 1024 to 2303 and y 0 to 1023, so QRect rounds its centre to
    // (1663, 511). One pixel of slack covers the rounding for the dialog's own size.
    EXPECT_LE(std::abs(geometry.center().x() - right.center().x()), 1);
    EXPECT_LE(std::abs(geometry.center().y() - right.center().y()), 1);
    EXPECT_FALSE(AnyMessageDialogLeft());
}

TEST(MessageDialogs, CaptionsOfTheKindsAndOfTheCaller) {
    struct Case {
        TMsgDlgType kind;
        const char* caption;
    };
    const Case cases[] = {{mtWarning, "Warning"},
                          {mtError, "Error"},
                          {mtInformation, "Information"},
                          {mtConfirmation, "Confirm"}};
    // These captions are read from dialogs that are not shown, so no watcher is needed. InfoDialog
    // below does block.
    for (const Case& c : cases)
        EXPECT_EQ(CreateMessageDialog("m", c.kind, {mbOK}, mbOK)->windowTitle(),
                  QString::fromLatin1(c.caption));

    QString caption;
    DialogWatcher watcher([&](QDialog& dialog) {
        caption = dialog.windowTitle();
        Press(dialog, mbOK);
    });
    EXPECT_EQ(InfoDialog("Pictavo", "Version 3.1", dmPrimary), mrOk);
    EXPECT_EQ(caption, QStringLiteral("Pictavo"));
}

TEST(MessageDialogs, MessageDialogChoosesOkThenYesThenRetryAsDefault) {
    struct Case {
        TMsgDlgButtons buttons;
        const char* expectedDefault;
    };
    // The order in which the buttons are given does not decide: OK wins although Yes and No come
    // before it, and Retry wins over a leading Abort.
    const Case cases[] = {
        {{mbOK, mbCancel}, "mbOK"},
        {{mbYes, mbNo, mbOK}, "mbOK"},
        {{mbYes, mbNo, mbCancel}, "mbYes"},
        {{mbAbort, mbRetry, mbIgnore}, "mbRetry"},
        {{mbNo, mbCancel}, "mbNo"},  // no Retry here: the focused first button acts
    };
    for (const Case& c : cases) {
        QString found;
        DialogWatcher watcher([&](QDialog& dialog) {
            for (QPushButton* push : dialog.findChildren<QPushButton*>())
                if (push->isDefault()) found = push->objectName();
            // Only the default button matters here, so the modal result is ignored. Escape has to
            // end each of these button sets, or the guard reports a failure.
            PressEscape(dialog);
        });
        MessageDialog("", "m", mtConfirmation, c.buttons, kNoPosition, 0, dmPrimary);
        EXPECT_EQ(found, QString::fromLatin1(c.expectedDefault));
    }
}

TEST(MessageDialogs, ButtonsAndEscapeGiveTheirModalResults) {
    struct Case {
        TMsgDlgButtons buttons;
        TMsgDlgBtn press;  // mbHelp here stands for the Escape key
        int expected;
    };
    // Escape gives Cancel where there is such a button, No for a Yes/No pair, and Ok when OK
    // stands alone.
    const Case cases[] = {
        {{mbYes, mbNo}, mbNo, mrNo},
        {{mbAbort, mbRetry, mbIgnore}, mbIgnore, mrIgnore},
        {{mbOK, mbCancel}, mbHelp, mrCancel},
        {{mbYes, mbNo}, mbHelp, mrNo},
        {{mbOK}, mbHelp, mrOk},
    };
    for (const Case& c : cases) {
        DialogWatcher watcher([&](QDialog& dialog) {
            if (c.press == mbHelp)
                PressEscape(dialog);
            else
                Press(dialog, c.press);
        });
        EXPECT_EQ(MessageDialog("", "m", mtWarning, c.buttons, kNoPosition, 0, dmPrimary), c.expected);
    }
}

TEST(MessageDialogs, LongCaptionWidensTheDialogToTextWidthPlus50) {
    const int plainWidth = CreateMessageDialog("m", mtInformation, {mbOK}, mbOK)->width();
    const QString longCaption(200, QLatin1Char('W'));
    int width = 0, expected = 0;
    DialogWatcher watcher([&](QDialog& dialog) {
        width = dialog.width();
        expected = QFontMetrics(dialog.font()).horizontalAdvance(longCaption) + 50;
        Press(dialog, mbOK);
    });
    InfoDialog(longCaption, "m", dmPrimary);
    // Without this the caption might fit the plain dialog, and the width check would show nothing
    // about widening.
    ASSERT_GT(expected, plainWidth);
    EXPECT_EQ(width, expected);

    // The first watcher has answered and no longer polls, so this dialog is left to the second
    // one.
    DialogWatcher shortWatcher([&](QDialog& dialog) {
        width = dialog.width();
        Press(dialog, mbOK);
    });
    InfoDialog("W", "m", dmPrimary);
    EXPECT_EQ(width, plainWidth);
}

TEST(MessageDialogs, APositionWithOneNegativeCoordinateIsPlacedNotCentred) {
    QPoint where;
    DialogWatcher watcher([&](QDialog& dialog) {
        where = dialog.pos();
        Press(dialog, mbOK);
    });
    // One negative coordinate is still a position: x stays 100, and y is moved from -1 to the top
    // margin of 20.
    InfoDialogAt(QPoint(100, -1), "", "m", dmPrimary);
    EXPECT_EQ(where, QPoint(100, 20));

    DialogWatcher second([&](QDialog& dialog) {
        where = dialog.pos();
        Press(dialog, mbOK);
    });
    // The given point decides the screen, even though dmPrimary is passed.
    ErrorDialogAt(QPoint(1100, 50), "", "m", dmPrimary);  // on the right-hand screen
    EXPECT_EQ(where, QPoint(1100, 50));
}

TEST(MessageDialogs, FitToRectKeepsMarginsOf20And30) {
    const QRect area(0, 0, 1024, 768);  // right edge 1024, bottom edge 768
    struct Case {
        int x, y, w, h;
        int expectedX, expectedY;
    };
    // An edge that is crossed puts the dialog back by its margin: 924 + 400 passes 1024, so x
    // becomes 1024 - 400 - 20 = 604, and 700 + 200 passes 768, so y becomes 768 - 200 - 30 = 538.
    // For the oversized dialog the right edge would ask for x = -196, but the left margin has the
    // last word. Merely touching an edge, as 624 + 400 = 1024 does, moves nothing.
    const Case cases[] = {
        {100, 100, 400, 200, 100, 100},           // fits: unchanged
        {1024 - 100, 100, 400, 200, 604, 100},    // R.Right - 100 -> R.Right - 420
        {-5, 100, 400, 200, 20, 100},             // left margin
        {100, 700, 400, 200, 100, 538},           // bottom margin 30
        {100, -3, 400, 200, 100, 20},             // top margin
        {0, 0, 1200, 900, 20, 20},                // larger than the area: left and top win
        {624, 568, 400, 200, 624, 568},           // touching the edges still fits
    };
    for (const Case& c : cases) {
        int x = c.x, y = c.y;
        FitToRect(x, y, c.w, c.h, area);
        EXPECT_EQ(QPoint(x, y), QPoint(c.expectedX, c.expectedY)) << c.x << "," << c.y;
    }
    int x = 10, y = 10;
    // The area starts at x 1024, so 10 lies left of it and becomes 1044. y stays 10 although that
    // is less than the margin, because the top edge is not crossed.
    FitToRect(x, y, 100, 100, QRect(1024, 0, 1280, 1024));
    EXPECT_EQ(QPoint(x, y), QPoint(1044, 10));
}

TEST(MessageDialogs, FitToWorkAreaUsesTheNearestScreen) {
    int x = 1024 + 1280 - 100, y = 50;  // right-hand screen, too close to its right edge
    FitToWorkArea(x, y, 400, 200);
    EXPECT_EQ(QPoint(x, y), QPoint(1024 + 1280 - 420, 50));

    x = 5000, y = 2000;  // off every screen: the right-hand one is nearest
    FitToWorkArea(x, y, 400, 200);
    EXPECT_EQ(QPoint(x, y), QPoint(1024 + 1280 - 420, 1024 - 230));

    // The dialog would reach from 1000 to 1400, mostly over the right-hand screen, yet it is
    // fitted to the left one, which holds its top left corner.
    x = 1000, y = 700;  // left-hand screen
    FitToWorkArea(x, y, 400, 200);
    EXPECT_EQ(QPoint(x, y), QPoint(1024 - 420, 768 - 230));
}

TEST(MessageDialogs, TimedDialogClosesItselfAndReturnsOk) {
    bool modal = true;
    // Nothing is pressed, so only the timeout of 1 second can end the call. It gives mrOk although
    // the dialog has no OK button. modal starts as true, so a callback that did not run would also
    // fail the test.
    DialogWatcher watcher([&](QDialog& dialog) { modal = dialog.isModal(); });  // observe only
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(MessageDialog("", "m", mtConfirmation, {mbYes, mbNo}, kNoPosition, 1, dmPrimary), mrOk);
    const qint64 elapsed = clock.elapsed();
    EXPECT_TRUE(watcher.Answered());
    EXPECT_FALSE(modal);
    EXPECT_GE(elapsed, 900);
    EXPECT_LT(elapsed, 5000);
    EXPECT_FALSE(AnyMessageDialogLeft());
}

TEST(MessageDialogs, AnEarlierButtonPressEndsTheTimedWait) {
    // The press comes about 200 ms after this line, against a timeout of 3 seconds. Returning mrNo
    // in under 2.5 seconds shows that the button ended the wait, not the timer.
    DialogWatcher watcher([](QDialog& dialog) { Press(dialog, mbNo); }, 200);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(MessageDialog("", "m", mtConfirmation, {mbYes, mbNo}, kNoPosition, 3, dmPrimary), mrNo);
    EXPECT_LT(clock.elapsed(), 2500);
    EXPECT_FALSE(AnyMessageDialogLeft());
}

}  // namespace
}  // namespace pictavo
