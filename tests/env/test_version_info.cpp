/*
 * Checks that version texts are read from a section of an ELF file and turned into the title and
 * version label of the program. ElfImage and VersionBlock build small files in memory, WriteFile
 * puts them on disk and ReadFileVersionInfo parses them; damaged copies of one image cover the
 * failures. InitVersion does the same for the file that ProgramFile names and stores the result,
 * which VersionInfo gives back. Some tests read the running executable and so depend on the
 * version texts built into it.
 */
#include "env/version_info.h"

#include "env_fixture.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>

#include <cstdint>

namespace pictavo::test {
namespace {

// A minimal ELF file with a section-name table and, optionally, a version section.
struct ElfImage {
    bool wide = true;       // ELF64, else ELF32
    bool bigEndian = false;
    QByteArray versionBlock;  // empty: no version section

    // Lays out the header, the section names, the version block and the section header table in
    // this order, noting each offset as the buffer grows. Section 0 stays zero, as ELF requires,
    // section 1 is the name table and section 2 the version block. An ELF64 image with all three
    // ends in 3 * 64 = 192 bytes of section headers.
    QByteArray Build() const {
        // The length is given because the text holds zero bytes: one for the empty name, nine
        // characters and a terminator make 11. The version section name is appended after them, so
        // versionName is 11.
        QByteArray names("\0.shstrtab\0", 11);
        const int versionName = names.size();
        names.append(QByteArray(kVersionSectionName) + '\0');
        const int headerSize = wide ? 64 : 52;
        const int shentsize = wide ? 64 : 40;
        const int sections = versionBlock.isEmpty() ? 2 : 3;

        QByteArray out(headerSize, '\0');
        const uint64_t namesOffset = out.size();
        out += names;
        const uint64_t versionOffset = out.size();
        out += versionBlock;
        const uint64_t shoff = out.size();

        out[0] = 0x7f, out[1] = 'E', out[2] = 'L', out[3] = 'F';
        out[4] = wide ? 2 : 1;
        out[5] = bigEndian ? 2 : 1;
        out[6] = 1;
        // The header was reserved as zeros and is filled now that shoff is known. The positions
        // differ because file offsets and addresses take 8 bytes in ELF64 and 4 in ELF32.
        Put(out, wide ? 0x28 : 0x20, wide ? 8 : 4, shoff);
        Put(out, wide ? 0x34 : 0x28, 2, headerSize);
        Put(out, wide ? 0x3A : 0x2E, 2, shentsize);
        Put(out, wide ? 0x3C : 0x30, 2, sections);
        // The index of the section that holds the names.
        Put(out, wide ? 0x3E : 0x32, 2, 1);

        out += QByteArray(shentsize * sections, '\0');
        Section(out, shoff + shentsize, 1, 3, namesOffset, names.size());
        if (!versionBlock.isEmpty()) Section(out, shoff + 2 * shentsize, versionName, 1, versionOffset, versionBlock.size());
        return out;
    }

    // Here name is an offset into the name table and not a text. Type 3 marks a string table and
    // type 1 program data; fields that are not written stay zero.
    void Section(QByteArray& out, uint64_t at, uint64_t name, uint64_t type, uint64_t offset, uint64_t size) const {
        Put(out, at, 4, name);
        Put(out, at + 4, 4, type);
        Put(out, at + (wide ? 24 : 16), wide ? 8 : 4, offset);
        Put(out, at + (wide ? 32 : 20), wide ? 8 : 4, size);
    }

    // Writes the low bytes of the value in the chosen byte order: 3 in two bytes becomes 03 00, or
    // 00 03 if big-endian. The bytes have to exist in out already, as nothing is appended.
    void Put(QByteArray& out, uint64_t at, int bytes, uint64_t value) const {
        for (int i = 0; i < bytes; ++i)
            out[static_cast<qsizetype>(at + (bigEndian ? bytes - 1 - i : i))] = static_cast<char>(value >> (8 * i));
    }
};

// Key and value each end in a zero byte, which separates the entries when they are joined.
QByteArray Entry(const char* key, const char* value) {
    return QByteArray(key) + '\0' + QByteArray(value) + '\0';
}

// The Translation value 0x0407 0x04B0 selects the texts whose keys contain 040704B0. The key of
// the comment is in lower case and still has to be found. A null internalName leaves that entry
// out.
QByteArray VersionBlock(const char* internalName) {
    QByteArray block = Entry("\\VarFileInfo\\Translation", "0x0407 0x04B0");
    block += Entry("\\StringFileInfo\\040704B0\\CompanyName", "Beispiel GmbH");
    block += Entry("\\StringFileInfo\\040704B0\\FileVersion", "2.0.5.7");
    if (internalName) block += Entry("\\StringFileInfo\\040704B0\\InternalName", internalName);
    block += Entry("\\StringFileInfo\\040704b0\\comments", "kept until InitVersion");
    return block;
}

using VersionTexts = EnvTest;

TEST_F(VersionTexts, RunningExecutableCarriesItsVersionTexts) {
    TFileVersionInfo info;
    ASSERT_TRUE(ReadFileVersionInfo(ProgramFile(), info));
    EXPECT_EQ(info.Version, QStringLiteral("3.1.1.0"));
    EXPECT_EQ(info.Company, QStringLiteral("Ostrevo-Soft"));
    EXPECT_FALSE(info.Description.isEmpty());
    EXPECT_EQ(info.Copyright, ProgramCopyright());
    EXPECT_TRUE(info.InternalName.isEmpty());
    EXPECT_TRUE(info.Comments.isEmpty());
}

TEST_F(VersionTexts, ReadsBothWidthsAndByteOrders) {
    for (const bool wide : {true, false}) {
        for (const bool bigEndian : {false, true}) {
            // Opening for writing truncates, so each round replaces the file of the round before.
            const QString file = WriteFile(QStringLiteral("v.elf"), ElfImage{wide, bigEndian, VersionBlock("IconMaker")}.Build());
            TFileVersionInfo info;
            ASSERT_TRUE(ReadFileVersionInfo(file, info)) << wide << bigEndian;
            EXPECT_EQ(info.Company, QStringLiteral("Beispiel GmbH"));
            EXPECT_EQ(info.Version, QStringLiteral("2.0.5.7"));
            EXPECT_EQ(info.InternalName, QStringLiteral("IconMaker"));
            EXPECT_EQ(info.Comments, QStringLiteral("kept until InitVersion"));  // keys ignore case
            EXPECT_TRUE(info.Description.isEmpty());
        }
    }
}

TEST_F(VersionTexts, FilesWithoutVersionTextsReportFalse) {
    const QByteArray withSection = ElfImage{true, false, VersionBlock(nullptr)}.Build();
    QByteArray sectionBeyondEnd = withSection;
    // The section header table ends the file, so one byte less cuts off its last entry.
    sectionBeyondEnd.truncate(withSection.size() - 1);
    QByteArray hugeSectionTable = withSection;
    hugeSectionTable[0x3C] = char(0xFF), hugeSectionTable[0x3D] = char(0xFF);  // 65535 sections
    QByteArray badNameIndex = withSection;
    // The low byte of the name table index; 9 lies beyond the sections 0 to 2.
    badNameIndex[0x3E] = 9;
    QByteArray offsetOverflow = withSection;
    // Sets all eight bytes of the section table offset. Adding the 192 bytes of the table then
    // wraps around to 191, so comparing the plain sum with the file size would not notice the bad
    // offset.
    for (int i = 0x28; i < 0x30; ++i) offsetOverflow[i] = char(0xFF);

    const std::pair<const char*, QByteArray> cases[] = {
        {"empty file", QByteArray()},
        {"text file", QByteArray("just some text, no ELF header at all\n")},
        {"ELF without version section", ElfImage{true, false, {}}.Build()},
        {"truncated header", withSection.left(40)},
        {"section table cut off", sectionBeyondEnd},
        {"section count beyond the file", hugeSectionTable},
        {"name table index out of range", badNameIndex},
        {"section table offset overflows", offsetOverflow},
    };
    for (const auto& [what, bytes] : cases) {
        const QString file = WriteFile(QStringLiteral("bad.bin"), bytes);
        // Filled beforehand, so the second check shows that a failed read clears old texts.
        TFileVersionInfo info{QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("x"),
                              QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("x")};
        EXPECT_FALSE(ReadFileVersionInfo(file, info)) << what;
        EXPECT_EQ(info, TFileVersionInfo()) << what;
    }
    TFileVersionInfo info;
    EXPECT_FALSE(ReadFileVersionInfo(QStringLiteral("/nonexistent/file"), info));
}

// The section exists, so the call succeeds. Without a Translation entry no set of texts is
// selected, and the FileVersion under 040904E4 is not used.
TEST_F(VersionTexts, SectionWithoutTranslationGivesEmptyFields) {
    const QString file = WriteFile(QStringLiteral("v.elf"),
                                   ElfImage{true, false, Entry("\\StringFileInfo\\040904E4\\FileVersion", "1.0")}.Build());
    TFileVersionInfo info;
    EXPECT_TRUE(ReadFileVersionInfo(file, info));
    EXPECT_EQ(info, TFileVersionInfo());
}

TEST_F(VersionTexts, VersionLabelKeepsTheAskedNumberOfParts) {
    struct Case {
        const char* version;
        int fields;
        const char* label;
    };
    const Case cases[] = {
        {"3.1.1.0", 3, "Version 3.1.1"}, {"3.1.1.0", 2, "Version 3.1"}, {"3.1.1.0", 4, "Version 3.1.1.0"},
        {"3.1.1.0", 5, "Version 3.1.1.0"}, {"3.1.1.0", 1, "Version 3"}, {"3.1", 3, "Version 3"},
        {"3", 2, "Version 3"}, {"", 3, "Version "},
    };
    for (const Case& c : cases) {
        TFileVersionInfo info;
        info.Version = QString::fromUtf8(c.version);
        SetVersionInfo(info);
        EXPECT_EQ(GetVersionLabel(c.fields), QString::fromUtf8(c.label)) << c.version << " " << c.fields;
    }
}

TEST_F(VersionTexts, InitVersionFromTheRunningExecutable) {
    QString name, date;
    InitVersion(QStringLiteral("Pictavo"), QStringLiteral("3.1"), QStringLiteral("(c) us"), 3, name, date);
    EXPECT_EQ(name, QStringLiteral("Pictavo (Version 3.1.1)"));
    EXPECT_EQ(VersionInfo().Comments, QStringLiteral("Version 3.1.1"));
    EXPECT_EQ(VersionInfo().InternalName, QStringLiteral("Pictavo"));
    EXPECT_EQ(VersionInfo().Copyright, ProgramCopyright());
    // The date shown is that of the last change to the executable file, in the short format of the
    // default locale.
    const QDate built = QFileInfo(ProgramFile()).lastModified().date();
    EXPECT_EQ(date, QLocale().toString(built, QLocale::ShortFormat));
    EXPECT_FALSE(date.isEmpty());
}

// The shell script has no version texts, so the values passed in apply. The label says Version 3
// because one part is cut from 3.1 as well.
TEST_F(VersionTexts, InitVersionFallsBackWithoutVersionTexts) {
    SetProgramFile(WriteFile(QStringLiteral("tools/pictavo"), QByteArray("#!/bin/sh\n")));
    QString name, date;
    InitVersion(QStringLiteral("Pictavo"), QStringLiteral("3.1"), QStringLiteral("(c) us"), 3, name, date);
    EXPECT_EQ(VersionInfo().Version, QStringLiteral("3.1"));
    EXPECT_EQ(VersionInfo().Copyright, QStringLiteral("(c) us"));
    EXPECT_EQ(VersionInfo().Comments, QStringLiteral("Version 3"));
    EXPECT_EQ(name, QStringLiteral("Pictavo (Version 3)"));
    EXPECT_FALSE(date.isEmpty());
}

TEST_F(VersionTexts, InternalNameWinsOverTheTitle) {
    SetProgramFile(WriteFile(QStringLiteral("tools/iconmaker"), ElfImage{true, false, VersionBlock("IconMaker")}.Build()));
    QString name, date;
    InitVersion(QStringLiteral("Pictavo"), QStringLiteral("3.1"), QStringLiteral("(c) us"), 3, name, date);
    EXPECT_EQ(name, QStringLiteral("IconMaker (Version 2.0.5)"));
    EXPECT_EQ(VersionInfo().Comments, QStringLiteral("Version 2.0.5"));  // the stored comment is replaced
}

}  // namespace
}  // namespace pictavo::test
