/*
 * Checks the numbered history keys of an ini section, and the combo boxes filled from them,
 * against a real ini file in a temporary folder. Most tests write the file as raw text or through
 * the save functions, load it back and compare lists, box items or exact bytes. Each test gets a
 * fixture of its own, so no file passes from one test to the next. Within a test the file stays,
 * and later steps build on what earlier ones wrote.
 */
#include "ui/history.h"

#include "platform/exception.h"
#include "platform/ini_file.h"

#include <QComboBox>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pictavo {
namespace {

class HistoryTest : public ::testing::Test {
protected:
    // WriteOnly truncates, so a call replaces the whole file. A failed open is recorded but does
    // not stop the test.
    QString Put(const QByteArray& text) const {
        QFile file(path_);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path_;
    }
    QByteArray Text() const {
        QFile file(path_);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static QStringList Items(const QComboBox& combo) {
        QStringList items;
        for (int i = 0; i < combo.count(); ++i) items << combo.itemText(i);
        return items;
    }
    // The number in an entry is its original position, so after an add it shows which entry moved
    // or fell off.
    static QStringList Numbered(int count) {
        QStringList list;
        for (int i = 0; i < count; ++i) list << QStringLiteral("/p/%1").arg(i);
        return list;
    }

    // Must stay declared before path_, whose initialiser asks dir_ for the file's full path.
    QTemporaryDir dir_;
    QString path_ = dir_.filePath(QStringLiteral("pictavo.ini"));
};

TEST_F(HistoryTest, ReadClosesGapsAndIgnoresKeysAtMaximumOrAbove) {
    // Keys stand out of order, 1 and 4 are missing, 3 is empty and 9 lies past the maximum of 8.
    // What remains is read by number as 0, 2, 5, and it replaces the "old" entry.
    Put("[Directories]\nHistory5=/c\nHistory0=/a\nHistory2=/b\nHistory9=/late\nHistory3=\n");
    QStringList list{"old"};
    LoadHistory(path_, "Directories", "", list, 8, false);
    EXPECT_EQ(list, (QStringList{"/a", "/b", "/c"}));

    // A maximum of 3 admits numbers 0 to 2, which shuts out History5. Section and key names are
    // given in another case than the file's and must still match.
    LoadHistory(path_, "directories", "history", list, 3, false);
    EXPECT_EQ(list, (QStringList{"/a", "/b"}));
}

TEST_F(HistoryTest, MissingOrEmptySectionLeavesTheListAsItWas) {
    Put("[Directories]\n; no keys here\n[Other]\nHistory0=x\n");
    QStringList list{"kept"};
    LoadHistory(path_, "Directories", "History", list, 8, false);
    LoadHistory(path_, "Nowhere", "History", list, 8, false);
    LoadHistory(dir_.filePath("no-such.ini"), "Directories", "History", list, 8, false);
    EXPECT_EQ(list, QStringList{"kept"});

    QComboBox combo;
    combo.setEditable(true);
    combo.addItems({"one", "two"});
    LoadComboHistory(path_, "Nowhere", combo, 0, false);
    EXPECT_EQ(Items(combo), (QStringList{"one", "two"}));
}

TEST_F(HistoryTest, ComboLoadUsesDropDownCountAndKeepsTheTypedText) {
    QStringList ten = Numbered(10);
    // Ten entries are stored, so it is the box that limits the load: a count of 0 means its
    // visible item count, here 8.
    SaveHistory(path_, "Directories", "History", ten, 10, true, false);
    QComboBox combo;
    combo.setEditable(true);
    combo.setMaxVisibleItems(kDefaultDropDownCount);
    // Inserting into an empty QComboBox selects the first item and would overwrite this text, so
    // the load has to preserve it.
    combo.setEditText("typed");
    LoadComboHistory(path_, "Directories", combo, 0, false);
    EXPECT_EQ(Items(combo), Numbered(8));
    EXPECT_EQ(combo.currentText(), QStringLiteral("typed"));

    LoadComboHistory(path_, "Directories", combo, 2, false);
    EXPECT_EQ(Items(combo), Numbered(2));
}

TEST_F(HistoryTest, SaveWithEraseLeavesExactlyTheListsKeys) {
    Put("; mine\n[Directories]\nHistory0=a\nHistory3=d\nHistory7=h\nOther=x\n[Config]\nWidth=1\n");
    SaveHistory(path_, "Directories", "", {"/1", "", "/3"}, 8, true, false);
    // Erasing takes the whole section, Other included, and the new one goes to the end of the
    // file. The empty entry is written as a key of its own, but the load below skips it, so three
    // entries come back as two.
    EXPECT_EQ(Text(), QByteArray("; mine\n[Config]\nWidth=1\n\n[Directories]\n"
                                 "History0=/1\nHistory1=\nHistory2=/3\n"));
    QStringList list;
    LoadHistory(path_, "Directories", "", list, 8, false);
    EXPECT_EQ(list, (QStringList{"/1", "/3"}));

    // Without erase, keys of the longer earlier list survive.
    SaveHistory(path_, "Directories", "", Numbered(5), 8, true, false);
    SaveHistory(path_, "Directories", "", {"/x"}, 8, false, false);
    LoadHistory(path_, "Directories", "", list, 8, false);
    EXPECT_EQ(list, (QStringList{"/x", "/p/1", "/p/2", "/p/3", "/p/4"}));

    // The maximum cuts the list.
    SaveHistory(path_, "Directories", "Path", Numbered(5), 2, true, false);
    TIniFile ini(path_);
    EXPECT_EQ(ini.ReadSection("Directories"), (QStringList{"Path0", "Path1"}));
}

TEST_F(HistoryTest, QuoteFlagStoresDoubleQuotesAsNumberSigns) {
    const QStringList list{"say \"cheese\".png", "no#1.png"};
    SaveHistory(path_, "Q", "", list, 8, true, true);
    EXPECT_EQ(Text(), QByteArray("[Q]\nHistory0=say #cheese#.png\nHistory1=no#1.png\n"));
    QStringList back;
    LoadHistory(path_, "Q", "", back, 8, true);
    // The exchange is not reversible: the number sign that "no#1.png" had from the start also
    // comes back as a double quote.
    EXPECT_EQ(back, (QStringList{"say \"cheese\".png", "no\"1.png"}));
    LoadHistory(path_, "Q", "", back, 8, false);
    EXPECT_EQ(back, (QStringList{"say #cheese#.png", "no#1.png"}));

    SaveHistory(path_, "Q", "", list, 8, true, false);
    EXPECT_EQ(Text(), QByteArray("[Q]\nHistory0=say \"cheese\".png\nHistory1=no#1.png\n"));
}

TEST_F(HistoryTest, AddMovesCaseVariantsAndDropsTheOldestOfAFullList) {
    QStringList list = Numbered(8);
    list[3] = QStringLiteral("/Bilder/Äpfel.PNG");

    // The match ignores case, for Ä as well, and the entry moves from position 3 to the front in
    // its stored spelling. Nothing is dropped, since the list does not grow.
    AddToHistory(list, "/bilder/äpfel.png", 8);
    EXPECT_EQ(list.size(), 8);
    EXPECT_EQ(list[0], QStringLiteral("/Bilder/Äpfel.PNG"));
    EXPECT_EQ(list.mid(1), (QStringList{"/p/0", "/p/1", "/p/2", "/p/4", "/p/5", "/p/6", "/p/7"}));

    const QStringList before = list;
    // Adding the entry that is already first, or an empty text, changes nothing.
    AddToHistory(list, "/BILDER/ÄPFEL.png", 8);
    AddToHistory(list, "", 8);
    EXPECT_EQ(list, before);

    AddToHistory(list, "/new", 8);
    EXPECT_EQ(list.size(), 8);
    EXPECT_EQ(list[0], QStringLiteral("/new"));
    EXPECT_EQ(list[1], QStringLiteral("/Bilder/Äpfel.PNG"));
    EXPECT_FALSE(list.contains("/p/7"));

    QStringList empty;
    AddToHistory(empty, "/first", 8);
    EXPECT_EQ(empty, QStringList{"/first"});
}

TEST_F(HistoryTest, ComboAddWorksOnTheBoxItemsAndKeepsItsText) {
    QComboBox combo;
    combo.setEditable(true);
    combo.setMaxVisibleItems(kDefaultDropDownCount);
    combo.addItems(Numbered(8));
    combo.setItemText(3, "/Mixed/Case.png");

    combo.setEditText("/mixed/case.PNG");
    AddComboHistory(combo, "/mixed/case.PNG");
    EXPECT_EQ(combo.count(), 8);
    EXPECT_EQ(combo.itemText(0), QStringLiteral("/Mixed/Case.png"));
    EXPECT_EQ(combo.currentText(), QStringLiteral("/mixed/case.PNG"));

    combo.setEditText("/chosen.png");
    AddComboHistory(combo, "/chosen.png");
    EXPECT_EQ(combo.count(), 8);
    EXPECT_EQ(Items(combo).first(), QStringLiteral("/chosen.png"));
    // The earlier move left /p/7 last, so adding a ninth entry pushes that one out and /p/6
    // becomes the last.
    EXPECT_EQ(Items(combo).last(), QStringLiteral("/p/6"));
    EXPECT_EQ(combo.currentText(), QStringLiteral("/chosen.png"));

    SaveComboHistory(path_, "Directories", true, combo, 0, false);
    QComboBox again;
    again.setMaxVisibleItems(kDefaultDropDownCount);
    LoadComboHistory(path_, "Directories", again, 0, false);
    EXPECT_EQ(Items(again), Items(combo));
}

TEST_F(HistoryTest, WriteErrorsReachTheCaller) {
    // The folder "missing" is not created, so the file cannot be written there.
    const QString nowhere = dir_.filePath("missing/pictavo.ini");
    EXPECT_THROW(SaveHistory(nowhere, "Directories", "", {"/a"}, 8, true, false), Exception);
}

TEST(ReplaceChar, ReplacesEveryOccurrence) {
    EXPECT_EQ(ReplaceChar("a\"b\"c", '"', '#'), QStringLiteral("a#b#c"));
    EXPECT_EQ(ReplaceChar("", '"', '#'), QString());
    EXPECT_EQ(ReplaceChar("abc", 'x', 'y'), QStringLiteral("abc"));
}

}  // namespace
}  // namespace pictavo
