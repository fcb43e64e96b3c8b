#pragma once
// Most-recently-used lists kept in one section of an INI file: History0 is the most recent
// entry, History1 the next, and so on.

#include <QChar>
#include <QString>
#include <QStringList>

class QComboBox;

namespace pictavo {

class TIniFile;

// The drop-down length of the platform's combo boxes; a window that wants the usual
// history length sets its box's maxVisibleItems to it (Qt's own default is 10).
constexpr int kDefaultDropDownCount = 8;

// A combo box's DropDownCount: the lines its drop-down shows (maxVisibleItems).
int DropDownCount(const QComboBox& combo);

// Reads keys stem0 .. stem(maxCount-1) of the section into the list, skipping empty values;
// a missing or empty section leaves the list as it was. An empty stem means "History".
// With quote set, every "#" read becomes a double quote.
void ReadHistory(const TIniFile& ini, const QString& section, const QString& keyStem,
                 QStringList& list, int maxCount, bool quote);
void LoadHistory(const QString& iniName, const QString& section, const QString& keyStem,
                 QStringList& list, int maxCount, bool quote);
// maxCount 0 means the box's DropDownCount; the box's edit text is kept.
void LoadComboHistory(const QString& iniName, const QString& section, QComboBox& combo,
                      int maxCount, bool quote);

// Writes the first maxCount entries as stem0, stem1, ...; with erase set the section is
// removed first. With quote set, every double quote is stored as "#".
void WriteHistory(TIniFile& ini, const QString& section, const QString& keyStem,
                  const QStringList& list, int maxCount, bool erase, bool quote);
void SaveHistory(const QString& iniName, const QString& section, const QString& keyStem,
                 const QStringList& list, int maxCount, bool erase, bool quote);
void WriteComboHistory(TIniFile& ini, const QString& section, bool erase, const QComboBox& combo,
                       int maxCount, bool quote);
void SaveComboHistory(const QString& iniName, const QString& section, bool erase,
                      const QComboBox& combo, int maxCount, bool quote);

// Puts the entry at the front: an entry already there (in any letter case) moves up with
// its stored text; a new one pushes out the last entry of a list holding maxCount or more.
void AddToHistory(QStringList& list, const QString& entry, int maxCount);
void AddComboHistory(QComboBox& combo, const QString& entry);

QString ReplaceChar(const QString& text, QChar oldChar, QChar newChar);

}  // namespace pictavo
