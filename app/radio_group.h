#pragma once
// A titled group of radio buttons chosen by index, laid out in columns: the window's
// "radio group" control.

#include <QGroupBox>
#include <QStringList>

class QButtonGroup;
class QRadioButton;

namespace pictavo {

class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit TRadioGroup(QWidget* parent = nullptr);

    void SetItems(const QStringList& items);
    QStringList Items() const;
    void SetColumns(int columns);

    // -1 (or any index outside the items) selects none.
    int ItemIndex() const;
    void SetItemIndex(int index);

    QRadioButton* Button(int index) const;
    int Count() const;

signals:
    // The user clicked one of the items.
    void clicked();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void ArrangeButtons();

    QButtonGroup* group_;
    QList<QRadioButton*> buttons_;
    int columns_ = 1;
};

}  // namespace pictavo
