/*
 * Describes icon files on standard output, as text or as one JSON document. ListIcons reads each
 * name with ReadIconInput and picks the ICNS, program or icon form by the input's kind. Text is
 * printed file by file, while JSON objects are gathered and printed after the last file. Icon
 * groups of a program go through the same functions as a plain icon file. A file that fails only
 * changes the exit status, and the loop goes on.
 */
#include "cli/icon_inspection.h"
#include "cli/icon_reading.h"

#include "cli/batch.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace pictavo {

namespace {

// What both EntryLine and EntryJson show of an entry, so that text and JSON agree.
struct TEntryFacts {
    int Width = 0, Height = 0, Bits = 0;
    bool Png = false;
};

// The entry's own account where its data tells, the directory's where it does not.
TEntryFacts FactsOf(const TIconFile& file, const TIconFileEntry& entry) {
    TEntryFacts facts;
    // The header's width alone decides the source of both measures, so a width from the header is
    // not paired with a height from the directory.
    const bool own = entry.Header.Width > 0;
    facts.Width = own ? entry.Header.Width : entry.Width();
    facts.Height = own ? entry.Header.Height : entry.Height();
    // A cursor's directory holds the hot spot's y where an icon's holds the bit count, so it
    // cannot stand in for the depth. A cursor with hot spot 5,7 and no depth in its header shows 0
    // bits, not 7.
    facts.Bits = entry.Header.BitCount > 0 ? entry.Header.BitCount : file.Cursor ? 0 : entry.BitCount;
    facts.Png = entry.Header.Png;
    return facts;
}

std::string EntryLine(const TIconFile& file, std::size_t index) {
    const TIconFileEntry& entry = file.Entries[index];
    const TEntryFacts facts = FactsOf(file, entry);
    // Entries are numbered from 1: index 0 may give "1  32 x 32  32 bits  BMP  4264 bytes".
    std::string line = std::to_string(index + 1) + "  " + std::to_string(facts.Width) + " x " +
                       std::to_string(facts.Height) + "  " + std::to_string(facts.Bits) + " bits  " +
                       (facts.Png ? "PNG" : "BMP") + "  " + std::to_string(entry.Bytes) + " bytes";
    if (file.Cursor) line += "  hot spot " + std::to_string(entry.Planes) + "," + std::to_string(entry.BitCount);
    // An entry that is not sound is still listed, with its error at the end of the line; it leaves
    // the exit status alone.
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
    // The key is there only for an entry that is not sound, so its presence marks one.
    if (!entry.Sound()) object.insert("error", QString::fromStdString(entry.Decoded.Error));
    return object;
}

std::string Count(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The heading is not indented, because the caller puts the file or group name before it on the
// same line; indent applies to the entry lines.
std::string IconText(const TIconFile& file, const std::string& indent) {
    std::string text = std::string(file.Cursor ? "CUR" : "ICO") + ", " + Count(file.Entries.size(), "entry", "entries") + "\n";
    for (std::size_t i = 0; i < file.Entries.size(); ++i) text += indent + EntryLine(file, i) + "\n";
    return text;
}

QJsonObject IconJson(const TIconFile& file) {
    QJsonArray entries;
    for (std::size_t i = 0; i < file.Entries.size(); ++i) entries.append(EntryJson(file, i));
    return {{"type", file.Cursor ? "CUR" : "ICO"}, {"entries", entries}};
}

const char* IcnsKindName(TIcnsElement::TKind kind) {
    switch (kind) {
        case TIcnsElement::TKind::Argb: return "ARGB";
        case TIcnsElement::TKind::Png: return "PNG";
        case TIcnsElement::TKind::RunLengthRgb: return "RLE";
        case TIcnsElement::TKind::Jpeg2000: return "JPEG 2000";
        case TIcnsElement::TKind::Mask: return "mask";
        // Without a default label the compiler can warn when a kind is added and not named here.
        case TIcnsElement::TKind::Other: break;
    }
    return "data";
}

// The bits per pixel of an element: its PNG's own, the type's for the planes; 0 unknown.
int IcnsBits(const TIcnsFile& file, const TIcnsElement& element) {
    switch (element.Kind) {
        case TIcnsElement::TKind::Argb: return 32;
        case TIcnsElement::TKind::RunLengthRgb: return 24;
        case TIcnsElement::TKind::Mask: return 8;
        case TIcnsElement::TKind::Png:
            // The depth is read from the element's own slice of the file. subspan does no
            // checking, so Offset and Length must lie within Bytes.
            return ReadIconEntryHeader(std::span<const std::uint8_t>(file.Bytes).subspan(element.Offset, element.Length)).BitCount;
        default: return 0;
    }
}

std::string IcnsText(const TIcnsFile& file) {
    std::string text = "ICNS, " + Count(file.Elements.size(), "element", "elements") + "\n";
    for (std::size_t i = 0; i < file.Elements.size(); ++i) {
        const TIcnsElement& e = file.Elements[i];
        text += "  " + std::to_string(i + 1) + "  ";
        // Size and depth are left out when they are 0, so a line may hold only number, kind, bytes
        // and type.
        if (e.Width > 0) text += std::to_string(e.Width) + " x " + std::to_string(e.Height) + "  ";
        if (const int bits = IcnsBits(file, e); bits > 0) text += std::to_string(bits) + " bits  ";
        text += std::string(IcnsKindName(e.Kind)) + "  " + std::to_string(e.Length) + " bytes  " + e.Type + "\n";
    }
    return text;
}

QJsonObject IcnsJson(const TIcnsFile& file) {
    QJsonArray elements;
    for (std::size_t i = 0; i < file.Elements.size(); ++i) {
        const TIcnsElement& e = file.Elements[i];
        // Here "type" is the element's own type, while in the object returned below it is "ICNS".
        // The elements go under "entries", the key an icon file uses too.
        QJsonObject object{{"index", int(i + 1)},
                           {"type", QString::fromStdString(e.Type)},
                           {"format", IcnsKindName(e.Kind)},
                           {"bytes", qint64(e.Length)}};
        if (e.Width > 0) {
            object.insert("width", e.Width);
            object.insert("height", e.Height);
        }
        if (const int bits = IcnsBits(file, e); bits > 0) object.insert("bits", bits);
        elements.append(object);
    }
    return {{"type", "ICNS"}, {"entries", elements}};
}

std::string ProgramText(const std::vector<TProgramIcon>& groups) {
    std::string text = "EXE/DLL, " + Count(groups.size(), "icon group", "icon groups") + "\n";
    // A group MAIN with two entries gives "  group MAIN: ICO, 2 entries", then its entries
    // indented by four spaces to stand under it.
    for (const TProgramIcon& group : groups) text += "  group " + group.Name + ": " + IconText(group.Icon, "    ");
    return text;
}

QJsonObject ProgramJson(const std::vector<TProgramIcon>& groups) {
    QJsonArray list;
    for (const TProgramIcon& group : groups) {
        // A group's object is that of an icon file with the group's name added.
        QJsonObject object = IconJson(group.Icon);
        object.insert("name", QString::fromStdString(group.Name));
        list.append(object);
    }
    return {{"type", "EXE/DLL"}, {"groups", list}};
}

}  // namespace

int ListIcons(const std::vector<std::string>& files, bool json) {
    int status = 0;
    QJsonArray listed;
    for (const std::string& name : files) {
        // A new input for each file, since ReadIconInput leaves Kind as it was when the file's
        // start cannot be read.
        TIconInput input;
        if (!ReadIconInput(name, input) || !input.IsIcon()) {
            if (input.Kind != TPictureKind::Unknown) ReportNotAnIcon(name, input);
            status = kInspectionUnreadable;
            continue;
        }
        const bool icns = input.Kind == TPictureKind::Icns, program = input.Kind == TPictureKind::Program;
        if (json) {
            QJsonObject object = icns ? IcnsJson(input.Icns) : program ? ProgramJson(input.Groups) : IconJson(input.Icon);
            object.insert("file", QString::fromStdString(name));
            listed.append(object);
            continue;
        }
        const std::string text =
            name + ": " + (icns ? IcnsText(input.Icns) : program ? ProgramText(input.Groups) : IconText(input.Icon, "  "));
        // fputs and not printf, as a file name may contain a percent sign.
        std::fputs(text.c_str(), stdout);
    }
    // The document is printed even when no file could be read; "files" is then an empty array.
    if (json) std::fputs(QJsonDocument(QJsonObject{{"files", listed}}).toJson().constData(), stdout);
    return status;
}

}  // namespace pictavo
