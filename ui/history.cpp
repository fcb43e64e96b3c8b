/*
 * Carries most-recently-used lists between an INI section, a string list and a combo box. The
 * variants taking a file name open the INI file and pass on to ReadHistory or WriteHistory, and
 * the combo variants copy the box's items into a list and take the same path with the default
 * stem. Adding an entry changes only the list or box in memory, so the caller has to save it
 * afterwards.
 */
#include "ui/history.h"

#include "platform/ini_file.h"

#include <QComboBox>

#include <algorithm>

namespace pictavo {

namespace {

// Returns a reference to one of its arguments, so both must outlive the result; a temporary passed
// as fallback would dangle.
const QString& StemOrDefault(const QString& keyStem, const QString& fallback) {
    return keyStem.isEmpty() ? fallback : keyStem;
}

const QString kDefaultStem = QStringLiteral("History");

QStringList ComboItems(const QComboBox& combo) {
    QStringList items;
    items.reserve(combo.count());
    for (int i = 0; i < combo.count(); ++i) items.append(combo.itemText(i));
    return items;
}

int ComboMaxCount(const QComboBox& combo, int maxCount) {
    return maxCount == 0 ? DropDownCount(combo) : maxCount;
}

// Changing a box's items moves its current index, and with it the text the user sees;
// this puts the text (and, for a box without an editor, the selection) back afterwards.
class ComboTextKeeper {
public:
    // The text is taken here, so the keeper must be constructed before the first change to the
    // items.
    explicit ComboTextKeeper(QComboBox& combo) : combo_(combo), text_(combo.currentText()) {}
    ~ComboTextKeeper() {
        if (combo_.isEditable()) {
            // Setting even an equal text would clear the editor's selection and undo history.
            if (combo_.currentText() != text_) combo_.setEditText(text_);
        } else {
            // If the text is no longer among the items, findText gives -1 and the box ends with
            // nothing selected.
            combo_.setCurrentIndex(combo_.findText(text_, Qt::MatchExactly | Qt::MatchCaseSensitive));
        }
    }
    ComboTextKeeper(const ComboTextKeeper&) = delete;
    ComboTextKeeper& operator=(const ComboTextKeeper&) = delete;

private:
    QComboBox& combo_;
    QString text_;
};

}  // namespace

int DropDownCount(const QComboBox& combo) { return combo.maxVisibleItems(); }

QString ReplaceChar(const QString& text, QChar oldChar, QChar newChar) {
    QString result = text;
    result.replace(oldChar, newChar);
    return result;
}

void ReadHistory(const TIniFile& ini, const QString& section, const QString& keyStem,
                 QStringList& list, int maxCount, bool quote) {
    if (!ini.SectionExists(section)) return;
    const QString& stem = StemOrDefault(keyStem, kDefaultStem);
    // Reached only when the section exists; from here on the old entries are gone, even if no
    // value is read.
    list.clear();
    for (int i = 0; i < maxCount; ++i) {
        QString value = ini.ReadString(section, stem + QString::number(i), QString());
        // Gaps close up: with History0=a, History1 empty and History2=b the list becomes a, b, and
        // b is written as History1 next time.
        if (value.isEmpty()) continue;
        if (quote) value = ReplaceChar(value, QLatin1Char('#'), QLatin1Char('"'));
        list.append(value);
    }
}

void LoadHistory(const QString& iniName, const QString& section, const QString& keyStem,
                 QStringList& list, int maxCount, bool quote) {
    const TIniFile ini(iniName);
    ReadHistory(ini, section, keyStem, list, maxCount, quote);
}

void LoadComboHistory(const QString& iniName, const QString& section, QComboBox& combo,
                      int maxCount, bool quote) {
    const QStringList before = ComboItems(combo);
    // Starting from the present items makes a missing section compare equal below, so the box is
    // left untouched.
    QStringList items = before;
    LoadHistory(iniName, section, QString(), items, ComboMaxCount(combo, maxCount), quote);
    if (items == before) return;
    // Must precede clear(), which also empties the edit text; it restores on return, once the new
    // items are in.
    const ComboTextKeeper keeper(combo);
    combo.clear();
    combo.addItems(items);
}

void WriteHistory(TIniFile& ini, const QString& section, const QString& keyStem,
                  const QStringList& list, int maxCount, bool erase, bool quote) {
    const QString& stem = StemOrDefault(keyStem, kDefaultStem);
    // Without erasing, higher keys survive: two entries written over five leave stem2 to stem4 in
    // place. Erasing takes all other keys of the section too.
    if (erase) ini.EraseSection(section);
    const qsizetype count = std::min<qsizetype>(maxCount, list.size());
    for (qsizetype i = 0; i < count; ++i) {
        const QString& entry = list[i];
        ini.WriteString(section, stem + QString::number(i),
                        quote ? ReplaceChar(entry, QLatin1Char('"'), QLatin1Char('#')) : entry);
    }
}

void SaveHistory(const QString& iniName, const QString& section, const QString& keyStem,
                 const QStringList& list, int maxCount, bool erase, bool quote) {
    TIniFile ini(iniName);
    WriteHistory(ini, section, keyStem, list, maxCount, erase, quote);
}

void WriteComboHistory(TIniFile& ini, const QString& section, bool erase, const QComboBox& combo,
                       int maxCount, bool quote) {
    WriteHistory(ini, section, QString(), ComboItems(combo), ComboMaxCount(combo, maxCount), erase, quote);
}

void SaveComboHistory(const QString& iniName, const QString& section, bool erase,
                      const QComboBox& combo, int maxCount, bool quote) {
    TIniFile ini(iniName);
    WriteComboHistory(ini, section, erase, combo, maxCount, quote);
}

void AddToHistory(QStringList& list, const QString& entry, int maxCount) {
    if (entry.isEmpty()) return;
    qsizetype found = -1;
    for (qsizetype i = 0; i < list.size() && found < 0; ++i)
        if (list[i].compare(entry, Qt::CaseInsensitive) == 0) found = i;
    if (found == 0) return;
    if (found > 0) {
        list.move(found, 0);
        return;
    }
    // Drops one entry at most, so a list already longer than maxCount keeps its length. With
    // maxCount 3, adding D to A, B, C gives D, A, B.
    if (!list.isEmpty() && list.size() >= maxCount) list.removeLast();
    list.prepend(entry);
}

void AddComboHistory(QComboBox& combo, const QString& entry) {
    if (entry.isEmpty()) return;
    // The box's exact-match search, which ignores letter case.
    const int found = combo.findText(entry, Qt::MatchFixedString);
    if (found == 0) return;
    const ComboTextKeeper keeper(combo);
    if (found > 0) {
        const QString stored = combo.itemText(found);
        combo.removeItem(found);
        combo.insertItem(0, stored);
        return;
    }
    // If the entry dropped here was the selection of a box without an editor, the keeper finds no
    // match and leaves nothing selected.
    if (combo.count() > 0 && combo.count() >= DropDownCount(combo)) combo.removeItem(combo.count() - 1);
    combo.insertItem(0, entry);
}

}  // namespace pictavo
