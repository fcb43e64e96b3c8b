#pragma once
// An editable combo box whose drop-down list holds a history, and which says when the user
// has chosen an entry from that list (not when arrow keys or a typed text change it).

#include <QComboBox>

namespace pictavo {

class THistoryComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit THistoryComboBox(QWidget* parent = nullptr);

    void showPopup() override;
    void hidePopup() override;

signals:
    // The drop-down list closed with an entry chosen; the entry is the current item.
    void closeUp();

private:
    bool listShown_ = false;
};

}  // namespace pictavo
