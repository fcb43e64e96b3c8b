#pragma once
// The INI settings file: sections and keys matched without regard to case, unknown lines
// kept, UTF-8 text. Every write reaches the disk before it returns and replaces the file
// atomically (platform/file_writer: temporary file beside it, then rename).

#include <QString>
#include <QStringList>

#include <memory>

namespace pictavo {

class TIniFile {
public:
    explicit TIniFile(const QString& fileName);
    ~TIniFile();
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    const QString& FileName() const;

    bool SectionExists(const QString& section) const;  // holds at least one key
    bool ValueExists(const QString& section, const QString& key) const;
    QStringList ReadSection(const QString& section) const;  // key names in file order

    QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
    bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;

    // Each throws pictavo::Exception("Unable to write to <file> (<reason>)") when the file
    // cannot be written; the file on disk is then as it was.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteBool(const QString& section, const QString& key, bool value);
    void EraseSection(const QString& section);
    void DeleteKey(const QString& section, const QString& key);

    // From BeginUpdate() on, reads and writes go to the text in memory, read once, and
    // UpdateFile() puts the changes on disk in one replacement of the file (nothing is
    // written when there are none; a failure throws as the writes do). A save of many keys
    // is then complete or not at all, and of two programs saving at once the later one's
    // keys are all there, never some of each.
    void BeginUpdate();
    void UpdateFile();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pictavo
