/*
 * Reads version texts out of an executable's ELF section and keeps the program's own set for
 * display. InitVersion drives it: ReadFileVersionInfo has ElfFile fetch the section,
 * ParseVersionBlock splits it into keys and values, and StringTableName picks the table whose
 * texts fill the shared TFileVersionInfo. When the section cannot be read, the caller's texts are
 * used. The program carries its own texts in kVersionBlock, so that table and the reading code
 * must agree on key layout and section name.
 */
#include "env/version_info.h"

#include "env/prog_paths.h"
#include "platform/translation.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QStringList>

#include <cstdint>
#include <cstring>

#ifndef PICTAVO_FILE_VERSION
#define PICTAVO_FILE_VERSION "3.1.1.0"
#endif

namespace pictavo {

namespace {

#define PICTAVO_COPYRIGHT "Copyright (C) 2026 Ostrevo-Soft"
// The digits must match the Translation entry: StringTableName turns "0x0409 0x04E4" into
// "040904E4", and a different name here would leave the texts unfound.
#define PICTAVO_STRING_TABLE "\\StringFileInfo\\040904E4\\"
#define PICTAVO_VERSION_ENTRY(key, value) key "\0" value "\0"

// The version texts of this program. Kept in their own section so that they can be read
// from the executable file without running it; "used" keeps the unreferenced table.
__attribute__((section(".pictavo.version"), used)) const char kVersionBlock[] =
    PICTAVO_VERSION_ENTRY("\\VarFileInfo\\Translation", "0x0409 0x04E4")
    PICTAVO_VERSION_ENTRY(PICTAVO_STRING_TABLE "CompanyName", "Ostrevo-Soft")
    PICTAVO_VERSION_ENTRY(PICTAVO_STRING_TABLE "FileDescription", "Pictavo - turns a picture into an icon")
    PICTAVO_VERSION_ENTRY(PICTAVO_STRING_TABLE "FileVersion", PICTAVO_FILE_VERSION)
    PICTAVO_VERSION_ENTRY(PICTAVO_STRING_TABLE "LegalCopyright", PICTAVO_COPYRIGHT);

TFileVersionInfo& CurrentVersionInfo() {
    static TFileVersionInfo info;
    return info;
}

void SetField(TFileVersionInfo& info, size_t index, const QString& value) {
    QString* const fields[] = {&info.Company, &info.Description, &info.Version,
                               &info.InternalName, &info.Copyright, &info.Comments};
    // This checks only the number of fields; their order must follow VersionKeys, since
    // ReadFileVersionInfo uses one index for both.
    static_assert(sizeof fields / sizeof fields[0] == VersionKeys.size());
    *fields[index] = value;
}

// Bounded reads of an ELF file, whatever it contains.
class ElfFile {
public:
    explicit ElfFile(const QString& fileName) : file_(fileName) {}

    // The contents of the named section; false when the file is no readable ELF file or
    // has no such section.
    bool ReadSection(const char* wanted, QByteArray& contents) {
        if (!file_.open(QIODevice::ReadOnly)) return false;
        size_ = static_cast<uint64_t>(file_.size());
        QByteArray header;
        // 52 bytes is the size of a 32-bit ELF header, enough to check magic, class and byte
        // order; a 64-bit header is read again in full once the class is known.
        if (!Read(0, 52, header)) return false;
        const auto* h = reinterpret_cast<const uchar*>(header.constData());
        if (std::memcmp(h, "\x7f" "ELF", 4) != 0) return false;
        if (h[4] != 1 && h[4] != 2) return false;
        if (h[5] != 1 && h[5] != 2) return false;
        wide_ = h[4] == 2;
        msb_ = h[5] == 2;
        if (wide_ && !Read(0, 64, header)) return false;
        h = reinterpret_cast<const uchar*>(header.constData());

        const uint64_t shoff = wide_ ? U64(h + 0x28) : U32(h + 0x20);
        const uint64_t shentsize = U16(h + (wide_ ? 0x3A : 0x2E));
        uint64_t shnum = U16(h + (wide_ ? 0x3C : 0x30));
        uint64_t shstrndx = U16(h + (wide_ ? 0x3E : 0x32));
        if (shoff == 0 || shentsize < (wide_ ? 64u : 40u)) return false;

        Section first;
        // Counts too large for the 16-bit header fields are stored in section 0: its size then
        // holds the number of sections and its link the index of the name table.
        if (!ReadSectionHeader(shoff, first)) return false;
        if (shnum == 0) shnum = first.size;         // extended numbering
        if (shstrndx == 0xFFFF) shstrndx = first.link;
        if (shnum == 0 || shnum > kMaxSections || shstrndx >= shnum) return false;
        // The limit on shnum keeps the product below 2^36, so it cannot wrap. Subtracting it from
        // size_, instead of adding it to shoff, avoids overflow too, and afterwards each header
        // offset used in the loop lies within the file.
        if (shnum * shentsize > size_ || shoff > size_ - shnum * shentsize) return false;

        Section names;
        if (!ReadSectionHeader(shoff + shstrndx * shentsize, names)) return false;
        QByteArray nameTable;
        if (names.type == kNoBits || !Read(names.offset, names.size, nameTable, kMaxNameTable)) return false;

        for (uint64_t i = 1; i < shnum; ++i) {
            Section section;
            if (!ReadSectionHeader(shoff + i * shentsize, section)) return false;
            if (section.name >= static_cast<uint64_t>(nameTable.size())) continue;
            const char* name = nameTable.constData() + section.name;
            const size_t room = static_cast<size_t>(nameTable.size()) - section.name;
            if (strnlen(name, room) == room || std::strcmp(name, wanted) != 0) continue;
            if (section.type == kNoBits) return false;
            return Read(section.offset, section.size, contents, kMaxVersionSection);
        }
        return false;
    }

private:
    struct Section {
        uint64_t name = 0, type = 0, offset = 0, size = 0, link = 0;
    };

    static constexpr uint64_t kMaxSections = 1u << 20;
    static constexpr uint64_t kMaxNameTable = 16u << 20;
    static constexpr uint64_t kMaxVersionSection = 64u << 10;
    static constexpr uint64_t kNoBits = 8;  // SHT_NOBITS: no bytes in the file

    // Testing offset first keeps size_ - offset from wrapping: with a size of 100, offset 90 and
    // length 20, the 20 exceeds the 10 bytes left and the read is refused. The limit stops a
    // length taken from the file from causing a huge allocation; the default of 64 fits the
    // largest header read here.
    bool Read(uint64_t offset, uint64_t length, QByteArray& out, uint64_t limit = 64) {
        if (length > limit || offset > size_ || length > size_ - offset) return false;
        if (!file_.seek(static_cast<qint64>(offset))) return false;
        out = file_.read(static_cast<qint64>(length));
        return static_cast<uint64_t>(out.size()) == length;
    }

    bool ReadSectionHeader(uint64_t offset, Section& section) {
        QByteArray raw;
        if (!Read(offset, wide_ ? 64 : 40, raw)) return false;
        const auto* p = reinterpret_cast<const uchar*>(raw.constData());
        section.name = U32(p);
        section.type = U32(p + 4);
        section.offset = wide_ ? U64(p + 24) : U32(p + 16);
        section.size = wide_ ? U64(p + 32) : U32(p + 20);
        section.link = U32(p + (wide_ ? 40 : 24));
        return true;
    }

    uint64_t Unsigned(const uchar* p, int bytes) const {
        uint64_t value = 0;
        // Building the number byte by byte needs no alignment and does not depend on the host's
        // byte order: the bytes 04 09 give 0x0409 with msb_ set and 0x0904 without.
        for (int i = 0; i < bytes; ++i) value |= uint64_t{p[msb_ ? bytes - 1 - i : i]} << (8 * i);
        return value;
    }
    uint64_t U16(const uchar* p) const { return Unsigned(p, 2); }
    uint64_t U32(const uchar* p) const { return Unsigned(p, 4); }
    uint64_t U64(const uchar* p) const { return Unsigned(p, 8); }

    QFile file_;
    uint64_t size_ = 0;
    bool wide_ = false;
    bool msb_ = false;
};

// key\0value\0 pairs; keys compared without regard to case, like version-resource queries.
QHash<QString, QString> ParseVersionBlock(const QByteArray& block) {
    QHash<QString, QString> values;
    qsizetype pos = 0;
    while (pos < block.size()) {
        const qsizetype keyEnd = block.indexOf('\0', pos);
        if (keyEnd < 0) break;
        // A key without a terminated value ends the loop, so a cut-off tail is dropped. When a key
        // is repeated, its last value wins.
        const qsizetype valueEnd = block.indexOf('\0', keyEnd + 1);
        if (valueEnd < 0) break;
        const QString key = QString::fromUtf8(block.constData() + pos, keyEnd - pos).toLower();
        if (!key.isEmpty())
            values.insert(key, QString::fromUtf8(block.constData() + keyEnd + 1, valueEnd - keyEnd - 1));
        pos = valueEnd + 1;
    }
    return values;
}

// "0x0409 0x04E4" -> "040904E4"; empty when the entry is missing or unreadable.
QString StringTableName(const QString& translation) {
    const QStringList parts = translation.simplified().split(QLatin1Char(' '));
    if (parts.size() < 2) return QString();
    bool okLanguage = false, okCodePage = false;
    // Base 0 accepts "0x" numbers as well as plain decimal, so "1033 1252" also gives "040904E4".
    // The range check below keeps each half at four digits.
    const uint language = parts[0].toUInt(&okLanguage, 0);
    const uint codePage = parts[1].toUInt(&okCodePage, 0);
    if (!okLanguage || !okCodePage || language > 0xFFFF || codePage > 0xFFFF) return QString();
    return QString::asprintf("%04X%04X", language, codePage);
}

}  // namespace

const TFileVersionInfo& VersionInfo() { return CurrentVersionInfo(); }

void SetVersionInfo(const TFileVersionInfo& info) { CurrentVersionInfo() = info; }

bool ReadFileVersionInfo(const QString& fileName, TFileVersionInfo& info) {
    // Cleared before anything can fail, so a false return leaves empty fields and not those of an
    // earlier file.
    info = TFileVersionInfo();
    QByteArray block;
    if (!ElfFile(fileName).ReadSection(kVersionSectionName, block)) return false;
    const QHash<QString, QString> values = ParseVersionBlock(block);
    const QString table = StringTableName(values.value(QStringLiteral("\\varfileinfo\\translation")));
    if (table.isEmpty()) return true;  // a section without a translation: nothing to name the texts
    for (size_t i = 0; i < VersionKeys.size(); ++i) {
        const QString key = QStringLiteral("\\stringfileinfo\\%1\\%2").arg(table, QLatin1String(VersionKeys[i]));
        SetField(info, i, values.value(key.toLower()));
    }
    return true;
}

QString GetVersionLabel(int fields) {
    QString version = VersionInfo().Version;
    for (int i = fields; i < 4; ++i) {
        const qsizetype dot = version.lastIndexOf(QLatin1Char('.'));
        if (dot < 0) break;
        version.truncate(dot);
    }
    return QString::fromStdString(Tr("Version")) + QLatin1Char(' ') + version;
}

void InitVersion(const QString& title, const QString& vers, const QString& copyrightText, int fields,
                 QString& progVersName, QString& progVersDate) {
    TFileVersionInfo& info = CurrentVersionInfo();
    if (ReadFileVersionInfo(ProgramFile(), info)) {
        if (info.InternalName.isEmpty()) info.InternalName = title;
    } else {
        info.InternalName = title;
        info.Version = vers;
        info.Copyright = copyrightText;
    }
    // GetVersionLabel reads the same shared object, so Version must be filled before this line.
    // The label replaces a Comments text read from the file and stays in the language active at
    // this call.
    info.Comments = GetVersionLabel(fields);
    progVersName = info.InternalName + QStringLiteral(" (") + info.Comments + QLatin1Char(')');
    const QDateTime modified = QFileInfo(ProgramFile()).lastModified();
    progVersDate = modified.isValid() ? QLocale().toString(modified.date(), QLocale::ShortFormat) : QString();
}

// Comes from the compiled-in text, so SetVersionInfo does not change it.
QString ProgramCopyright() { return QStringLiteral(PICTAVO_COPYRIGHT); }

}  // namespace pictavo
