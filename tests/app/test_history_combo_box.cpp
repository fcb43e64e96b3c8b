#include "app/history_combo_box.h"

#include "form_fixture.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace pictavo::testing {
namespace {

TEST(HistoryComboBox, OnlyAChoiceFromTheListCounts) {
    THistoryComboBox box;
    box.addItems({QStringLiteral("/a.png"), QStringLiteral("/b.png"), QStringLiteral("/c.png")});
    box.setCurrentIndex(0);
    box.show();
    int closeUps = 0;
    QObject::connect(&box, &THistoryComboBox::closeUp, [&] { ++closeUps; });

    // An arrow key in the closed box moves to the next entry without choosing it.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QCoreApplication::sendEvent(&box, &down);
    EXPECT_EQ(box.currentIndex(), 1);
    EXPECT_EQ(closeUps, 0);

    // A typed text that matches an entry, then leaving the box: no choice either.
    box.setEditText(QStringLiteral("/c.png"));
    QMetaObject::invokeMethod(box.lineEdit(), "editingFinished");
    ProcessEvents();
    EXPECT_EQ(closeUps, 0);

    // Enter on an entry of the open list chooses it.
    box.showPopup();
    ProcessEvents();
    box.view()->setCurrentIndex(box.model()->index(2, 0));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(box.view(), &enter);
    ProcessEvents();
    EXPECT_EQ(closeUps, 1);
    EXPECT_EQ(box.currentIndex(), 2);
}

}  // namespace
}  // namespace pictavo::testing
