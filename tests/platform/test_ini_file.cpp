/*
 * Exercises an INI file class against real files in a temporary folder. A test usually puts down
 * raw bytes, reads or changes them through TIniFile, and then compares the file's bytes, because
 * what a write leaves alone matters as much as what it changes. Outside BeginUpdate and UpdateFile
 * a write reaches the disk at once, through a new file that takes the old one's place. The failure
 * tests change process-wide limits or folder permissions and must put them back before the test
 * ends.
 */
#include "platform/ini_file.h"

#include "platform/exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

namespace pictavo {
namespace {

// Each test gets a fresh folder, which QTemporaryDir deletes together with the fixture, so files
// of the same name in different tests never meet.
class IniFileTest : public ::testing::Test {
protected:
    QString PathOf(const QString& name) const { return dir_.filePath(name); }

    // Uses EXPECT_TRUE because the ASSERT macros return without a value and so do not compile in a
    // function that returns one. The QFile closes on return, so the text is on disk before a
    // TIniFile is made from the path.
    QString Put(const QByteArray& text, const QString& name = QStringLiteral("settings.ini")) const {
        const QString path = PathOf(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }

    // The marker keeps a file that cannot be opened apart from one that is empty.
    static QByteArray Text(const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return QByteArray("<unreadable>");
        return file.readAll();
    }

    // Hidden entries are included so that a leftover temporary file with a leading dot would show
    // up too.
    QStringList FolderEntries() const {
        return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir dir_;
};

TEST_F(IniFileTest, ReadsIntegersBooleansAndStringsInTheirFormats) {
    const TIniFile ini(Put("[Config]\n"
                           "Dec=1234\n"
                           "Neg=-17\n"
                           "Hex=0x1F\n"
                           "HexUpper=0XFF\n"
                           "Dollar=$00FF00\n"
                           "AllBits=$FFFFFFFF\n"
                           "Spaced =  42  \n"
                           "Junk=12abc\n"
                           "Empty=\n"
                           "TooBig=99999999999\n"
                           "HexTooLong=$123456789\n"
                           "BoolTwo=2\n"
                           "BoolZero=0\n"
                           "BoolWord=true\n"));
    // The default passed below is -5, a value no line in the file holds, so -5 means "missing or
    // not readable as a number". AllBits fills all 32 bits and reads as -1 in two's complement.
    // TooBig exceeds the int range, and HexTooLong has nine hex digits where 32 bits hold eight.
    // Junk shows that a number followed by letters is rejected whole, not read as 12.
    struct Case {
        const char* key;
        int expected;
    };
    const Case cases[] = {
        {"Dec", 1234},       {"Neg", -17},   {"Hex", 31},     {"HexUpper", 255},
        {"Dollar", 0xFF00},  {"AllBits", -1}, {"Spaced", 42}, {"Junk", -5},
        {"Empty", -5},       {"TooBig", -5}, {"HexTooLong", -5}, {"Missing", -5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ini.ReadInteger("Config", c.key, -5), c.expected) << c.key;

    // Any number other than zero counts as true, here 2 and -1.
    EXPECT_TRUE(ini.ReadBool("Config", "BoolTwo", false));
    EXPECT_TRUE(ini.ReadBool("Config", "AllBits", false));
    EXPECT_FALSE(ini.ReadBool("Config", "BoolZero", true));
    EXPECT_TRUE(ini.ReadBool("Config", "BoolWord", true));  // unreadable: the default
    EXPECT_FALSE(ini.ReadBool("Config", "BoolWord", false));
    EXPECT_TRUE(ini.ReadBool("Config", "Missing", true));

    // A key with nothing after the equals sign exists and has the empty string as its value; the
    // default is for missing keys only.
    EXPECT_EQ(ini.ReadString("Config", "Empty", "default"), QString());
    EXPECT_TRUE(ini.ValueExists("Config", "Empty"));
    EXPECT_EQ(ini.ReadString("Config", "Missing", "default"), QStringLiteral("default"));
    EXPECT_EQ(ini.ReadString("Config", "Spaced", QString()), QStringLiteral("42"));
}

TEST_F(IniFileTest, SectionsAndKeysMatchWithoutRegardToCase) {
    TIniFile ini(Put("[Größe]\nBreite=10\n[Other]\n"));
    EXPECT_EQ(ini.ReadInteger("GRÖSSE", "breite", 0), 0);  // ß has no simple upper case
    EXPECT_EQ(ini.ReadInteger("gröSSE", "BREITE", 0), 0);
    EXPECT_EQ(ini.ReadInteger("GRÖßE", "BREITE", 0), 10);
    EXPECT_TRUE(ini.SectionExists("größe"));
    EXPECT_FALSE(ini.SectionExists("Other"));  // a section without keys does not count
    EXPECT_FALSE(ini.SectionExists("Nowhere"));

    // The section is found despite the different case and its header stays as written, while the
    // key line is rewritten with the caller's spelling.
    ini.WriteInteger("größe", "BREITE", 11);
    EXPECT_EQ(Text(ini.FileName()), QByteArray("[Größe]\nBREITE=11\n[Other]\n"));
    EXPECT_EQ(ini.ReadSection("GRÖßE"), QStringList{"BREITE"});
}

TEST_F(IniFileTest, WritesPlainLinesAndCreatesTheFile) {
    TIniFile ini(PathOf("new.ini"));
    EXPECT_FALSE(QFile::exists(ini.FileName()));
    ini.WriteInteger("Config", "Width", 640);
    ini.WriteInteger("Config", "Left", -8);
    ini.WriteBool("Config", "Grid", true);
    ini.WriteBool("Config", "Other", false);
    ini.WriteString("Directories", "History0", "/home/me/Bilder/ä b.png");
    // A second write to the same key replaces the line where it stands, so Width stays first
    // although it is written last.
    ini.WriteString("Config", "Width", "641");
    EXPECT_EQ(Text(ini.FileName()), QByteArray("[Config]\n"
                                               "Width=641\n"
                                               "Left=-8\n"
                                               "Grid=1\n"
                                               "Other=0\n"
                                               "\n"
                                               "[Directories]\n"
                                               "History0=/home/me/Bilder/ä b.png\n"));
    EXPECT_EQ(ini.ReadString("directories", "history0", QString()),
              QStringLiteral("/home/me/Bilder/ä b.png"));
    EXPECT_EQ(ini.ReadSection("Config"), (QStringList{"Width", "Left", "Grid", "Other"}));
}

TEST_F(IniFileTest, HandEditedLinesSurviveWrites) {
    const QByteArray original = "; written by hand\n"
                                "# another comment style\n"
                                "[Config]\n"
                                "; the window\n"
                                "Width = 300\n"
                                "not a key line\n"
                                "\n"
                                "; about the next section\n"
                                "[Plugins]\n"
                                "Path=/opt/x;y\n"
                                "[Directories]\n"
                                "History0=a\n"
                                "History5=b\n";
    // The write to Width drops the blanks around its equals sign. Height goes right after the last
    // key line of its section, ahead of the line without a key, so the comment above [Plugins]
    // stays next to that header.
    TIniFile ini(Put(original));
    ini.WriteInteger("Config", "Width", 320);
    ini.WriteInteger("Config", "Height", 200);
    // Erasing first is what removes History5: writing the shorter list alone would leave the old
    // entry behind. The section then returns at the end of the file, after a blank line.
    ini.EraseSection("Directories");
    ini.WriteString("Directories", "History0", "c");
    EXPECT_EQ(Text(ini.FileName()), QByteArray("; written by hand\n"
                                               "# another comment style\n"
                                               "[Config]\n"
                                               "; the window\n"
                                               "Width=320\n"
                                               "Height=200\n"
                                               "not a key line\n"
                                               "\n"
                                               "; about the next section\n"
                                               "[Plugins]\n"
                                               "Path=/opt/x;y\n"
                                               "\n"
                                               "[Directories]\n"
                                               "History0=c\n"));
}

TEST_F(IniFileTest, KeepsWindowsLineEndingsAndBytesThatAreNotUtf8) {
    // The text contains a zero byte, so its length comes from the array size, less the terminating
    // zero, and not from a string function.
    static const char bytes[] = "[Config]\r\nJunk=\xff\xfe\x00\x01\r\nA=1\r\n";
    const QByteArray original(bytes, sizeof bytes - 1);
    TIniFile ini(Put(original));
    ini.WriteInteger("Config", "B", 2);
    // The new line takes over the \r\n of the existing ones, and the bytes of Junk, which are not
    // valid UTF-8, come through a write unchanged.
    EXPECT_EQ(Text(ini.FileName()), original + "B=2\r\n");
    EXPECT_EQ(ini.ReadInteger("Config", "A", 0), 1);
}

TEST_F(IniFileTest, EraseSectionRemovesEveryBlockOfItAndNothingElse) {
    // [A] and [a] are one section in two blocks, and both have to go; erasing only the first would
    // let z show up again under A.
    TIniFile ini(Put("[A]\nx=1\n[B]\ny=2\n[a]\nz=3\n"));
    ini.EraseSection("A");
    EXPECT_EQ(Text(ini.FileName()), QByteArray("[B]\ny=2\n"));
    EXPECT_FALSE(ini.SectionExists("A"));

    ini.EraseSection("Missing");  // nothing to do, nothing written
    EXPECT_EQ(Text(ini.FileName()), QByteArray("[B]\ny=2\n"));
    ini.DeleteKey("B", "Y");
    EXPECT_FALSE(ini.ValueExists("B", "y"));

    // Erasing from a file that does not exist must not create it.
    TIniFile absent(PathOf("absent.ini"));
    absent.EraseSection("A");
    EXPECT_FALSE(QFile::exists(absent.FileName()));
}

TEST_F(IniFileTest, LongValuesReadUpTo2047CharactersAndAreStoredWhole) {
    TIniFile ini(PathOf("long.ini"));
    const QString exact(2047, QLatin1Char('x'));
    // This has 2046 + 3 = 2049 characters, so the read ends with the euro sign. That sign takes
    // three bytes in UTF-8, which shows that the limit counts characters and not bytes.
    const QString longer = QString(2046, QLatin1Char('y')) + QStringLiteral("€ab");
    ini.WriteString("S", "Exact", exact);
    ini.WriteString("S", "Longer", longer);
    EXPECT_EQ(ini.ReadString("S", "Exact", QString()), exact);
    EXPECT_EQ(ini.ReadString("S", "Longer", QString()), longer.left(2047));
    EXPECT_TRUE(Text(ini.FileName()).contains(longer.toUtf8()));

    // A character outside the BMP is not cut in half at the limit.
    const QString astral = QString(2046, QLatin1Char('z')) + QString::fromUcs4(U"\U0001F600");
    // The emoji is a surrogate pair in UTF-16, making 2048 units. A cut at 2047 would leave half
    // of the pair, so the read stops at 2046.
    ini.WriteString("S", "Astral", astral);
    EXPECT_EQ(ini.ReadString("S", "Astral", QString()), QString(2046, QLatin1Char('z')));
}

TEST_F(IniFileTest, DamagedFilesReadWhatTheyCan) {
    QByteArray junk;
    // As 131 is odd, every 256 steps produce each byte value once; the junk therefore includes
    // zeros, line breaks, brackets and equals signs.
    for (int i = 0; i < 4096; ++i) junk += static_cast<char>((i * 131 + 7) & 0xFF);
    const QByteArray hugeLine(3 * 1024 * 1024, 'q');
    // Width comes after two lines of 3 MiB each, so the reader must get past them to find it. The
    // last line opens a section header that is never closed. The whole text is a little over 9
    // MiB, which is still read, unlike the 17 MiB file further down.
    const QByteArray text = junk + "\n[Config]\n" + hugeLine + "\nno equals here\n=no key\n" +
                            "Huge=" + hugeLine + "\nWidth=5\n[" + hugeLine + "\n";
    const TIniFile ini(Put(text));
    EXPECT_EQ(ini.ReadInteger("Config", "Width", 0), 5);
    EXPECT_EQ(ini.ReadString("Config", "Huge", QString()).size(), 2047);
    EXPECT_FALSE(ini.ValueExists("Config", "no equals here"));
    EXPECT_FALSE(ini.ValueExists("Config", ""));

    const TIniFile empty(Put(QByteArray(), "empty.ini"));
    EXPECT_FALSE(empty.SectionExists("Config"));
    const TIniFile folder(dir_.path());  // a folder is not a readable file
    EXPECT_EQ(folder.ReadInteger("Config", "Width", 7), 7);
}

TEST_F(IniFileTest, LineBreaksInAValueCannotAddLines) {
    TIniFile ini(PathOf("inject.ini"));
    // Written as it is, this value would start a [Config] section with a Width key. The inner line
    // breaks become blanks, and the one at the end is gone when the value is read back.
    ini.WriteString("Directories", "History0", "a\n[Config]\nWidth=1\r");
    EXPECT_FALSE(ini.SectionExists("Config"));
    EXPECT_EQ(ini.ReadString("Directories", "History0", QString()),
              QStringLiteral("a [Config] Width=1"));
}

TEST_F(IniFileTest, TwoObjectsOnOneFileKeepEachOthersWrites) {
    // Both objects exist before the file does. Each write must therefore build on what is on disk
    // at that moment; writing out the state from construction would drop the other object's
    // section.
    TIniFile first(PathOf("shared.ini"));
    TIniFile second(PathOf("shared.ini"));
    first.WriteInteger("Config", "Width", 1);
    second.WriteInteger("Directories", "Count", 2);
    first.WriteInteger("Config", "Height", 3);
    EXPECT_EQ(second.ReadInteger("Config", "Height", 0), 3);
    EXPECT_EQ(first.ReadInteger("Directories", "Count", 0), 2);
}

// An update holds its writes until UpdateFile, which writes them in one piece, the same
// bytes as the writes one by one; without a change it writes nothing.
TEST_F(IniFileTest, UpdateWritesEverythingOnceAtTheEnd) {
    const QByteArray original = "; kept\n[Config]\nWidth=1\n[Directories]\nHistory0=a\n";
    TIniFile oneByOne(Put(original, QStringLiteral("one.ini")));
    TIniFile updated(Put(original, QStringLiteral("two.ini")));
    // The edits include an erase followed by a write to the same section, and a write followed by
    // a delete of the same key, so their order has to hold within an update as well.
    const auto edit = [](TIniFile& ini) {
        ini.WriteInteger("Config", "Width", 2);
        ini.WriteString("Config", "LastDir", "/pictures/");
        ini.EraseSection("Directories");
        ini.WriteString("Directories", "History0", "b");
        ini.DeleteKey("Config", "Width");
        ini.WriteBool("Grid", "On", true);
    };
    edit(oneByOne);
    updated.BeginUpdate();
    edit(updated);
    EXPECT_EQ(updated.ReadString("Config", "LastDir", ""), "/pictures/");  // reads see the update
    EXPECT_EQ(Text(updated.FileName()), original);                        // the disk does not yet
    updated.UpdateFile();
    EXPECT_EQ(Text(updated.FileName()), Text(oneByOne.FileName()));

    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(updated.FileName()).constData(), &before), 0);
    updated.BeginUpdate();
    // This is the value already stored, so the update ends without a change. Since a write puts a
    // new file in place, an unchanged inode number proves that none took place.
    updated.WriteString("Config", "LastDir", "/pictures/");
    updated.UpdateFile();
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(updated.FileName()).constData(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(FolderEntries(), (QStringList{"one.ini", "two.ini"}));
}

TEST_F(IniFileTest, WriteReplacesTheFileByRenameAndLeavesNoTemporaryFiles) {
    TIniFile ini(Put("[Config]\nWidth=1\n"));
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(ini.FileName()).constData(), &before), 0);
    ini.WriteInteger("Config", "Width", 2);
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(ini.FileName()).constData(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);  // a new file took the old one's place
    EXPECT_EQ(FolderEntries(), QStringList{"settings.ini"});
}

TEST_F(IniFileTest, FailedWritesSayUnableToWriteAndKeepTheOldFile) {
    // A missing folder fails for every user, root included.
    TIniFile nowhere(PathOf("missing/settings.ini"));
    // The message is compared in full: the path as given, then the system's text for the error in
    // brackets.
    try {
        nowhere.WriteInteger("Config", "Width", 1);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Unable to write to " + PathOf("missing/settings.ini").toStdString() + " (No such file or directory)");
    }

    // A disk that fills up mid-write: the file-size limit makes writes fail with EFBIG.
    const QByteArray original = "; keep me\n[Config]\nWidth=1\n";
    TIniFile ini(Put(original));
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // The original is 27 bytes long and the new text 226, so the limit of 64 is hit partway
    // through. Only the soft limit is lowered, because an ordinary process may raise that again up
    // to the hard limit.
    small.rlim_cur = 64;
    // By default SIGXFSZ ends the process. Once it is ignored, the write returns EFBIG, which is
    // the error the class has to report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is only noted here and checked after the limit is restored; a failure message
    // printed earlier could itself hit the limit if the test output goes to a file.
    bool threw = false;
    try {
        ini.WriteString("Config", "Width", QString(200, QLatin1Char('9')));
    } catch (const Exception& e) {
        threw = std::string(e.what()) == "Unable to write to " + ini.FileName().toStdString() + " (File too large)";
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(threw);
    EXPECT_EQ(Text(ini.FileName()), original);
    EXPECT_EQ(FolderEntries(), QStringList{"settings.ini"});
}

TEST_F(IniFileTest, ReadOnlyFolderSaysUnableToWriteAndKeepsTheOldFile) {
    const QByteArray original = "[Config]\nWidth=1\n";
    TIniFile ini(Put(original));
    const QByteArray folder = QFile::encodeName(dir_.path());
    // Mode 0555 forbids new entries in the folder, so no replacement file can be created, although
    // the old file's own permissions have not changed. Others may still list and enter the folder,
    // which the child process below needs.
    ASSERT_EQ(::chmod(folder.constData(), 0555), 0);
    // Root ignores folder permissions: the write then runs in a child as an ordinary user.
    bool threw = false;
    if (::geteuid() != 0) {
        try {
            ini.WriteInteger("Config", "Width", 2);
        } catch (const Exception& e) {
            threw = std::string(e.what()) == "Unable to write to " + ini.FileName().toStdString() + " (Permission denied)";
        }
    } else {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Exit codes of the child: 0 for the expected message, 1 for a write that succeeded or
            // failed with another message, 2 when the user could not be switched. The child leaves
            // through _exit, so it runs no destructors; the one of dir_ would delete the folder
            // the parent still needs.
            int code = 2;
            // The group has to change first: after setuid has given up root, the process may no
            // longer change its group.
            if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
                try {
                    ini.WriteInteger("Config", "Width", 2);
                    code = 1;
                } catch (const Exception& e) {
                    code = std::string(e.what()) ==
                                   "Unable to write to " + ini.FileName().toStdString() + " (Permission denied)"
                               ? 0
                               : 1;
                }
            }
            ::_exit(code);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        // GTEST_SKIP returns from the test, so the folder's permissions are restored before it;
        // without write permission an ordinary user could not empty the folder at the end.
        if (WEXITSTATUS(status) == 2) {
            ::chmod(folder.constData(), 0700);
            GTEST_SKIP() << "cannot switch to an ordinary user";
        }
        threw = WEXITSTATUS(status) == 0;
    }
    ::chmod(folder.constData(), 0700);
    EXPECT_TRUE(threw);
    EXPECT_EQ(Text(ini.FileName()), original);
    EXPECT_EQ(FolderEntries(), QStringList{"settings.ini"});
}

TEST_F(IniFileTest, TooLargeFileIsNeitherReadNorOverwritten) {
    QByteArray text = "[Config]\nWidth=1\n";
    // With this padding the file is refused as a whole, so the read gives its default even though
    // Width is in the first lines. The write must throw, because writing without having read the
    // contents would lose them.
    text += QByteArray(17 * 1024 * 1024, ';');
    TIniFile ini(Put(text));
    EXPECT_EQ(ini.ReadInteger("Config", "Width", 0), 0);
    EXPECT_THROW(ini.WriteInteger("Config", "Width", 2), Exception);
    EXPECT_EQ(QFileInfo(ini.FileName()).size(), text.size());
}

// An independent parser guards the format itself, which reading back with the same class could not
// do. The values hold characters that might need special care: a semicolon, a hash, a percent
// sign, a backslash, an equals sign, and nothing at all.
TEST_F(IniFileTest, PythonConfigParserReadsWhatWeWrite) {
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) GTEST_SKIP() << "python3 not found";
    TIniFile ini(Put("; comment\n[Config]\nWidth = 300\n"));
    ini.WriteInteger("Config", "Width", 640);
    ini.WriteInteger("Config", "Color", -1);
    ini.WriteBool("Config", "Grid", true);
    ini.WriteString("Directories", "History0", "/home/me/a b/ä;#%x.png");
    ini.WriteString("Directories", "History1", "");
    ini.WriteString("Directories", "History2", "C:\\x=y");

    // Interpolation is off because configparser would otherwise treat the percent sign as the
    // start of a reference, and optionxform is replaced because the default turns keys into lower
    // case. Each entry is printed as section|key|value in file order.
    const char* script =
        "import configparser, sys\n"
        "p = configparser.ConfigParser(interpolation=None)\n"
        "p.optionxform = str\n"
        "p.read(sys.argv[1], encoding='utf-8')\n"
        "for s in p.sections():\n"
        "    for k, v in p.items(s):\n"
        "        sys.stdout.write(s + '|' + k + '|' + v + '\\n')\n";
    QProcess process;
    // The arguments are passed as a list without a shell, so neither the script nor the path needs
    // quoting.
    process.start(python, {QStringLiteral("-c"), QString::fromUtf8(script), ini.FileName()});
    ASSERT_TRUE(process.waitForFinished(30000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()),
              QStringLiteral("Config|Width|640\n"
                             "Config|Color|-1\n"
                             "Config|Grid|1\n"
                             "Directories|History0|/home/me/a b/ä;#%x.png\n"
                             "Directories|History1|\n"
                             "Directories|History2|C:\\x=y\n"));
}

}  // namespace
}  // namespace pictavo
