#include "app/history_combo_box.h"

#include <QTimer>

namespace pictavo {

THistoryComboBox::THistoryComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // Qt also reports an entry as chosen for arrow keys and for a typed text that matches
    // one; only a choice from the list counts here.
    connect(this, &QComboBox::activated, this, [this] {
        if (listShown_) emit closeUp();
    });
}

void THistoryComboBox::showPopup() {
    listShown_ = true;
    QComboBox::showPopup();
}

void THistoryComboBox::hidePopup() {
    QComboBox::hidePopup();
    // The choice is reported right after the list hides.
    QTimer::singleShot(0, this, [this] { listShown_ = false; });
}

}  // namespace pictavo
