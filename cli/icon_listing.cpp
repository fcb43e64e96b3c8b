#include "cli/icon_inspection.h"
#include "cli/icon_reading.h"

#include "cli/batch.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace pictavo {

namespace {

struct TEntryFacts {
    int Width = 0, Height = 0, Bits = 0;
    bool Png = false;
};

// The entry's own account where its data tells, the directory's where it does not.
TEntryFacts FactsOf(const TIconFile& file, const TIconFileEntry& entry) {
    TEntryFacts facts;
    const bool own = entry.Header.Width > 0;
    facts.Width = own ? entry.Header.Width : entry.Width();
    facts.Height = own ? entry.Header.Height : entry.Height();
    facts.Bits = entry.Header.BitCount > 0 ? entry.Header.BitCount : file.Cursor ? 0 : entry.BitCount;
    facts.Png = entry.Header.Png;
    return facts;
}

std::string EntryLine(const TIconFile& file, std::size_t index) {
    const TIconFileEntry& entry = file.Entries[index];
    const TEntryFacts facts = FactsOf(file, entry);
    std::string line = "  " + std::to_string(index + 1) + "  " + std::to_string(facts.Width) + " x " +
                       std::to_string(facts.Height) + "  " + std::to_string(facts.Bits) + " bits  " +
                       (facts.Png ? "PNG" : "BMP") + "  " + std::to_string(entry.Bytes) + " bytes";
    if (file.Cursor) line += "  hot spot " + std::to_string(entry.Planes) + "," + std::to_string(entry.BitCount);
    if (!entry.Sound()) line += "  unreadable: " + entry.Decoded.Error;
    return line;
}

QJsonObject EntryJson(const TIconFile& file, std::size_t index) {
    const TIconFileEntry& entry = file.Entries[index];
    const TEntryFacts facts = FactsOf(file, entry);
    QJsonObject object{{"index", int(index + 1)},
                       {"width", facts.Width},
                       {"height", facts.Height},
                       {"bits", facts.Bits},
                       {"format", facts.Png ? "PNG" : "BMP"},
                       {"bytes", qint64(entry.Bytes)}};
    if (file.Cursor) object.insert("hotSpot", QJsonObject{{"x", entry.Planes}, {"y", entry.BitCount}});
    if (!entry.Sound()) object.insert("error", QString::fromStdString(entry.Decoded.Error));
    return object;
}

std::string EntryCount(std::size_t count) { return std::to_string(count) + (count == 1 ? " entry" : " entries"); }

}  // namespace

int ListIcons(const std::vector<std::string>& files, bool json) {
    int status = 0;
    QJsonArray listed;
    for (const std::string& name : files) {
        TIconInput input;
        if (!ReadIconInput(name, input) || !input.IsIcon()) {
            if (input.OtherKind != TPictureKind::Unknown) ReportNotAnIcon(name, input);
            status = kInspectionUnreadable;
            continue;
        }
        const TIconFile& file = input.Icon;
        if (json) {
            QJsonArray entries;
            for (std::size_t i = 0; i < file.Entries.size(); ++i) entries.append(EntryJson(file, i));
            listed.append(QJsonObject{{"file", QString::fromStdString(name)},
                                      {"type", file.Cursor ? "CUR" : "ICO"},
                                      {"entries", entries}});
            continue;
        }
        std::string text = name + ": " + (file.Cursor ? "CUR" : "ICO") + ", " + EntryCount(file.Entries.size()) + "\n";
        for (std::size_t i = 0; i < file.Entries.size(); ++i) text += EntryLine(file, i) + "\n";
        std::fputs(text.c_str(), stdout);
    }
    if (json) std::fputs(QJsonDocument(QJsonObject{{"files", listed}}).toJson().constData(), stdout);
    return status;
}

}  // namespace pictavo
