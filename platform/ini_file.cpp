#include "platform/ini_file.h"

#include "platform/exception.h"
#include "platform/file_descriptor.h"
#include "platform/file_writer.h"
#include "platform/system_error.h"
#include "platform/translation.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace pictavo {

namespace {

// A settings file is a few kilobytes; anything far beyond that is not ours to rewrite.
constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;
// Text values are read up to this many characters.
constexpr qsizetype kMaxValueLength = 2047;

QByteArrayView TrimBlanks(QByteArrayView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    return text.sliced(begin, end - begin);
}

bool SameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Line breaks would split a line and inject text into the file; they become spaces.
QByteArray OneLine(const QString& text) {
    QString line = text;
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line.toUtf8();
}

enum class LineKind { Other, Section, Key };

struct ParsedLine {
    LineKind kind = LineKind::Other;
    QString name;             // section name or key name
    QByteArrayView rawValue;  // key lines: the trimmed bytes after the first "="
};

ParsedLine ParseLine(QByteArrayView line) {
    ParsedLine parsed;
    if (line.endsWith('\r')) line.chop(1);
    const QByteArrayView text = TrimBlanks(line);
    if (text.isEmpty() || text[0] == ';' || text[0] == '#') return parsed;
    if (text[0] == '[') {
        qsizetype close = text.indexOf(']');
        if (close < 0) close = text.size();
        parsed.kind = LineKind::Section;
        parsed.name = QString::fromUtf8(TrimBlanks(text.sliced(1, close - 1)));
        return parsed;
    }
    const qsizetype equals = text.indexOf('=');
    if (equals <= 0) return parsed;
    parsed.kind = LineKind::Key;
    parsed.name = QString::fromUtf8(TrimBlanks(text.first(equals)));
    parsed.rawValue = TrimBlanks(text.sliced(equals + 1));
    return parsed;
}

QString DecodeValue(QByteArrayView raw) {
    // At most four bytes per UTF-16 unit are needed for kMaxValueLength units; decoding a
    // bounded slice keeps a huge line cheap.
    const qsizetype limit = kMaxValueLength * 4;
    QString value = QString::fromUtf8(raw.size() > limit ? raw.first(limit) : raw);
    if (value.size() > kMaxValueLength) {
        qsizetype cut = kMaxValueLength;
        if (value[cut - 1].isHighSurrogate()) --cut;
        value.truncate(cut);
    }
    return value;
}

std::optional<int> ParseInteger(const QString& text) {
    QString digits = text.trimmed();
    bool negative = false;
    if (digits.startsWith(QLatin1Char('-')) || digits.startsWith(QLatin1Char('+'))) {
        negative = digits[0] == QLatin1Char('-');
        digits.remove(0, 1);
    }
    bool ok = false;
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ||
        digits.startsWith(QLatin1Char('$'))) {
        digits.remove(0, digits[0] == QLatin1Char('$') ? 1 : 2);
        if (digits.isEmpty() || digits.size() > 8) return std::nullopt;
        // Hexadecimal covers the full 32 bits, so "$FFFFFFFF" is -1.
        const uint32_t bits = digits.toUInt(&ok, 16);
        if (!ok) return std::nullopt;
        const uint32_t result = negative ? 0u - bits : bits;
        return static_cast<int32_t>(result);
    }
    if (digits.isEmpty() || !digits[0].isDigit()) return std::nullopt;
    const qint64 magnitude = digits.toLongLong(&ok, 10);
    if (!ok) return std::nullopt;
    const qint64 value = negative ? -magnitude : magnitude;
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(value);
}

// The file as lines without their terminators, kept byte for byte so that comments,
// unknown sections and text that is not valid UTF-8 survive a rewrite.
struct Content {
    QList<QByteArray> lines;
    QByteArray eol = "\n";
    bool writable = true;  // false: the file exists but could not be read whole
    QString problem;       // why not, for the error message
};

Content LoadContent(const QString& fileName) {
    Content content;
    QFile file(fileName);
    if (!file.exists()) return content;
    if (!file.open(QIODevice::ReadOnly)) {
        content.writable = false;
        content.problem = file.errorString();
        return content;
    }
    // Read one byte more than the limit, so that a file growing past it (or one whose
    // size the system does not report) is noticed.
    // In blocks: a read of the whole limit would allocate 16 MiB for every look-up.
    QByteArray data;
    while (data.size() <= kMaxFileSize) {
        const QByteArray chunk = file.read(qMin<qint64>(64 * 1024, kMaxFileSize + 1 - data.size()));
        if (chunk.isEmpty()) break;
        data += chunk;
    }
    if (file.error() != QFileDevice::NoError || data.size() > kMaxFileSize) {
        content.writable = false;
        content.problem = file.error() != QFileDevice::NoError ? file.errorString()
                                                               : QStringLiteral("the file is too large");
        return content;
    }
    if (data.isEmpty()) return content;
    content.lines = data.split('\n');
    // "a\nb\n" splits into a trailing empty piece that is only the final terminator.
    if (data.endsWith('\n')) content.lines.removeLast();
    if (!content.lines.isEmpty() && content.lines.first().endsWith('\r')) content.eol = "\r\n";
    for (QByteArray& line : content.lines)
        if (line.endsWith('\r')) line.chop(1);
    return content;
}

// Where a section's lines lie: [header, end) for each block with the section's name.
struct SectionBlock {
    qsizetype header;
    qsizetype end;
};

QList<SectionBlock> FindSection(const Content& content, const QString& section) {
    QList<SectionBlock> blocks;
    for (qsizetype i = 0; i < content.lines.size(); ++i) {
        const ParsedLine line = ParseLine(content.lines[i]);
        if (line.kind != LineKind::Section) continue;
        if (!blocks.isEmpty() && blocks.last().end < 0) blocks.last().end = i;
        if (SameName(line.name, section)) blocks.append({i, -1});
    }
    if (!blocks.isEmpty() && blocks.last().end < 0) blocks.last().end = content.lines.size();
    return blocks;
}

// The index of the first line holding the key in the section, if any.
std::optional<qsizetype> FindKey(const Content& content, const QString& section, const QString& key) {
    for (const SectionBlock& block : FindSection(content, section)) {
        for (qsizetype i = block.header + 1; i < block.end; ++i) {
            const ParsedLine line = ParseLine(content.lines[i]);
            if (line.kind == LineKind::Key && SameName(line.name, key)) return i;
        }
    }
    return std::nullopt;
}

[[noreturn]] void ThrowWriteError(const QString& fileName, const QString& reason) {
    std::string message = FormatText(Tr("Unable to write to %s"), {fileName.toStdString()});
    if (!reason.isEmpty()) message += " (" + reason.toStdString() + ")";
    throw Exception(message);
}

void SyncFolderOf(const QString& fileName) {
    // Makes the rename itself durable; file systems that cannot sync a folder are left be.
    const QByteArray folder = QFile::encodeName(QFileInfo(fileName).absolutePath());
    const FileDescriptor directory(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.Valid()) ::fsync(directory.Get());
}

void SaveContent(const QString& fileName, const Content& content) {
    QByteArray data;
    for (const QByteArray& line : content.lines) {
        data += line;
        data += content.eol;
    }
    const std::span<const std::uint8_t> blocks[] = {
        {reinterpret_cast<const std::uint8_t*>(data.constData()), std::size_t(data.size())}};
    const TWriteResult written = WriteFileReplacing(QFile::encodeName(fileName).toStdString(), blocks);
    if (written.Status != wsWritten)
        ThrowWriteError(fileName, QString::fromStdString(SystemErrorText(written.Error)));
    SyncFolderOf(fileName);
}

QByteArray KeyLine(const QString& key, const QString& value) {
    return OneLine(key).trimmed() + '=' + OneLine(value);
}

}  // namespace

struct TIniFile::Impl {
    QString fileName;
    // Between BeginUpdate() and UpdateFile(): the text the writes change, and whether they
    // changed it.
    std::optional<Content> pending;
    bool changed = false;

    Content Load() const { return pending ? *pending : LoadContent(fileName); }
    void Save(const Content& content) {
        if (!content.writable) ThrowWriteError(fileName, content.problem);
        if (!pending) return SaveContent(fileName, content);
        *pending = content;
        changed = true;
    }
};

TIniFile::TIniFile(const QString& fileName) : impl_(std::make_unique<Impl>()) {
    impl_->fileName = fileName;
}

TIniFile::~TIniFile() = default;

const QString& TIniFile::FileName() const { return impl_->fileName; }

// Every call reads the file afresh, so that two objects on one file (or another program
// editing it) never overwrite each other's changes with stale text.

bool TIniFile::SectionExists(const QString& section) const {
    return !ReadSection(section).isEmpty();
}

bool TIniFile::ValueExists(const QString& section, const QString& key) const {
    return FindKey(impl_->Load(), section, key).has_value();
}

QStringList TIniFile::ReadSection(const QString& section) const {
    const Content content = impl_->Load();
    QStringList keys;
    for (const SectionBlock& block : FindSection(content, section)) {
        for (qsizetype i = block.header + 1; i < block.end; ++i) {
            const ParsedLine line = ParseLine(content.lines[i]);
            if (line.kind == LineKind::Key && !keys.contains(line.name, Qt::CaseInsensitive))
                keys.append(line.name);
        }
    }
    return keys;
}

QString TIniFile::ReadString(const QString& section, const QString& key,
                             const QString& defaultValue) const {
    const Content content = impl_->Load();
    const std::optional<qsizetype> at = FindKey(content, section, key);
    if (!at) return defaultValue;
    return DecodeValue(ParseLine(content.lines[*at]).rawValue);
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const {
    return ParseInteger(ReadString(section, key, QString())).value_or(defaultValue);
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool defaultValue) const {
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    Content content = impl_->Load();
    const QByteArray newLine = KeyLine(key, value);
    if (const std::optional<qsizetype> at = FindKey(content, section, key)) {
        if (content.lines[*at] == newLine) return;  // already on disk
        content.lines[*at] = newLine;
    } else if (const QList<SectionBlock> blocks = FindSection(content, section); !blocks.isEmpty()) {
        // After the section's last key, so that comments and blank lines that lead into
        // the next section stay in front of it.
        const SectionBlock& block = blocks.first();
        qsizetype insertAt = block.header + 1;
        for (qsizetype i = block.header + 1; i < block.end; ++i)
            if (ParseLine(content.lines[i]).kind == LineKind::Key) insertAt = i + 1;
        content.lines.insert(insertAt, newLine);
    } else {
        if (!content.lines.isEmpty() && !TrimBlanks(content.lines.last()).isEmpty())
            content.lines.append(QByteArray());
        content.lines.append('[' + OneLine(section).trimmed() + ']');
        content.lines.append(newLine);
    }
    impl_->Save(content);
}

void TIniFile::BeginUpdate() {
    if (impl_->pending) return;
    impl_->pending = LoadContent(impl_->fileName);
    impl_->changed = false;
}

void TIniFile::UpdateFile() {
    if (!impl_->pending) return;
    const Content content = std::move(*impl_->pending);
    const bool changed = impl_->changed;
    impl_->pending.reset();
    impl_->changed = false;
    if (changed) SaveContent(impl_->fileName, content);
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int value) {
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& key, bool value) {
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile::EraseSection(const QString& section) {
    Content content = impl_->Load();
    const QList<SectionBlock> blocks = FindSection(content, section);
    if (blocks.isEmpty()) return;
    for (qsizetype b = blocks.size() - 1; b >= 0; --b)
        content.lines.remove(blocks[b].header, blocks[b].end - blocks[b].header);
    impl_->Save(content);
}

void TIniFile::DeleteKey(const QString& section, const QString& key) {
    Content content = impl_->Load();
    bool found = false;
    while (const std::optional<qsizetype> at = FindKey(content, section, key)) {
        content.lines.remove(*at);
        found = true;
    }
    if (found) impl_->Save(content);
}

}  // namespace pictavo
