/*
 * Keeps one radio button per item, in item order, in buttons_; the position there is the item
 * index and also the id in the exclusive QButtonGroup. The checked button is the only record of
 * the selection, so ItemIndex searches for it. Whatever changes the items, the columns, the size
 * or the font ends in ArrangeButtons, which places the buttons by hand without a Qt layout.
 */
#include "app/radio_group.h"

#include <QButtonGroup>
#include <QEvent>
#include <QRadioButton>

#include <algorithm>

namespace pictavo {

TRadioGroup::TRadioGroup(QWidget* parent) : QGroupBox(parent), group_(new QButtonGroup(this)) {
    group_->setExclusive(true);
    // buttonClicked does not follow setChecked, so SetItemIndex changes the selection without
    // emitting clicked().
    connect(group_, &QButtonGroup::buttonClicked, this, [this] { emit clicked(); });
}

void TRadioGroup::SetItems(const QStringList& items) {
    // Read before the buttons are deleted, as the selection lives in them. The index is kept, not
    // the text; if the new list is too short for it, no item is selected.
    const int selected = ItemIndex();
    qDeleteAll(buttons_);
    buttons_.clear();
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        // Uses the group's name as it is now, so the group has to be named before its items are
        // set.
        button->setObjectName(QStringLiteral("%1_item%2").arg(objectName()).arg(i));
        group_->addButton(button, i);
        buttons_.append(button);
        // A child added to a parent that is already visible stays hidden until it is shown.
        button->show();
    }
    SetItemIndex(selected);
    ArrangeButtons();
}

QStringList TRadioGroup::Items() const {
    QStringList items;
    for (const QRadioButton* button : buttons_) items.append(button->text());
    return items;
}

void TRadioGroup::SetColumns(int columns) {
    columns_ = std::max(1, columns);
    ArrangeButtons();
}

int TRadioGroup::ItemIndex() const {
    for (int i = 0; i < buttons_.size(); ++i)
        if (buttons_[i]->isChecked()) return i;
    return -1;
}

void TRadioGroup::SetItemIndex(int index) {
    if (index >= 0 && index < buttons_.size()) {
        buttons_[index]->setChecked(true);
        return;
    }
    // An exclusive group refuses to uncheck its last button.
    group_->setExclusive(false);
    for (QRadioButton* button : buttons_) button->setChecked(false);
    group_->setExclusive(true);
}

QRadioButton* TRadioGroup::Button(int index) const {
    return index >= 0 && index < buttons_.size() ? buttons_[index] : nullptr;
}

int TRadioGroup::Count() const { return int(buttons_.size()); }

void TRadioGroup::resizeEvent(QResizeEvent* event) {
    QGroupBox::resizeEvent(event);
    ArrangeButtons();
}

void TRadioGroup::changeEvent(QEvent* event) {
    QGroupBox::changeEvent(event);
    // The title's height depends on the font and moves the contents; the base class has handled
    // the event first.
    if (event->type() == QEvent::FontChange) ArrangeButtons();
}

// The items fill the box inside its frame, below the title: the rows share the height
// evenly, the columns the width, with a margin of 8 pixels on the left.
void TRadioGroup::ArrangeButtons() {
    if (buttons_.isEmpty()) return;
    // Rounded up, filling column by column: 7 items in 2 columns give 4 rows, with 4 items and
    // then 3.
    const int perColumn = (int(buttons_.size()) + columns_ - 1) / columns_;
    const int columnWidth = std::max(1, (width() - 10) / columns_);
    const QRect inside = contentsRect();
    // At least one pixel per row, even when the box is very low.
    const int area = std::max(perColumn, inside.height() - 2);
    const int rowHeight = area / perColumn;
    // Half of what the even rows leave over goes above them: 103 pixels for 4 rows make rows of 25
    // and 1 extra pixel on top.
    const int topMargin = inside.top() + 1 + (area % perColumn) / 2;
    for (int i = 0; i < buttons_.size(); ++i) {
        const int left = (i / perColumn) * columnWidth + 8;
        const int top = (i % perColumn) * rowHeight + topMargin;
        buttons_[i]->setGeometry(left, top, columnWidth, rowHeight);
    }
}

}  // namespace pictavo
