/*
 * Checks icon files for problems and prints the findings as text lines or as one JSON document.
 * Each file is read, its name is compared with its real format, and the finder for that format
 * adds what it sees. Text is printed file by file, while JSON is collected and printed after the
 * last file. The exit status sums up the whole run.
 */
#include "cli/icon_inspection.h"
#include "cli/icon_reading.h"

#include "pictures/picture_decoders.h"
#include "icons/icon_findings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace pictavo {

namespace {

// A file whose bytes are of another format than its icon's extension says.
std::vector<TIconFinding> Misnamed(const std::string& name, TPictureKind kind) {
    const std::string extension = LowerExtension(name);
    const bool ico = extension == ".ico" || extension == ".cur";
    const bool named = ico || extension == ".icns";
    // ".ico" and ".cur" accept each other's format, and a name with any other extension is not
    // judged. PNG bytes in "a.ico" give a finding, the same bytes in "a.png" none. The finding's
    // entry 0 stands for the file as a whole.
    if (!named || (ico && (kind == TPictureKind::Ico || kind == TPictureKind::Cur)) ||
        (!ico && kind == TPictureKind::Icns))
        return {};
    return {{"not-an-icon", 0, "the file is " + std::string(kind == TPictureKind::Program ? "an " : "a ") +
                                   std::string(PictureKindName(kind)) + " file named " + extension,
             ico ? "Windows, resource compilers and many browsers refuse it as an icon"
                 : "macOS and icon tools refuse it as an icon"}};
}

struct TCheckedFinding {
    std::string Group;  // the icon group of a program; empty otherwise
    TIconFinding Finding;
};

std::vector<TCheckedFinding> FindingsOf(const std::string& name, const TIconInput& input) {
    std::vector<TCheckedFinding> all;
    auto add = [&all](const std::string& group, std::vector<TIconFinding> findings) {
        for (TIconFinding& finding : findings) all.push_back({group, std::move(finding)});
    };
    // The naming problem comes first, and for kinds without a finder below it is the only possible
    // finding.
    add({}, Misnamed(name, input.Kind));
    switch (input.Kind) {
        case TPictureKind::Ico:
        case TPictureKind::Cur: add({}, FindIconProblems(input.Icon)); break;
        case TPictureKind::Icns: add({}, FindIcnsProblems(input.Icns.Elements)); break;
        case TPictureKind::Program:
            for (const TProgramIcon& group : input.Groups) add(group.Name, FindIconProblems(group.Icon));
            break;
        default: break;
    }
    return all;
}

// With a group and an entry the line reads "app.exe: group MAIN: entry 2: reason - effect"; a part
// that does not apply is left out with its colon.
std::string FindingLine(const std::string& name, const TCheckedFinding& checked) {
    const TIconFinding& finding = checked.Finding;
    return name + ": " + (checked.Group.empty() ? std::string() : "group " + checked.Group + ": ") +
           (finding.Entry > 0 ? "entry " + std::to_string(finding.Entry) + ": " : std::string()) + finding.Reason +
           " - " + finding.Effect + "\n";
}

QJsonObject FindingJson(const TCheckedFinding& checked) {
    const TIconFinding& finding = checked.Finding;
    QJsonObject object{{"code", QString::fromStdString(finding.Code)},
                       {"reason", QString::fromStdString(finding.Reason)},
                       {"effect", QString::fromStdString(finding.Effect)}};
    // Entry and group are missing from the object, not 0 or empty, when the finding has none, so a
    // reader of the JSON must test for the keys.
    if (finding.Entry > 0) object.insert("entry", finding.Entry);
    if (!checked.Group.empty()) object.insert("group", QString::fromStdString(checked.Group));
    return object;
}

}  // namespace

int CheckIcons(const std::vector<std::string>& files, bool json) {
    bool unreadable = false, found = false;
    QJsonArray checked;
    for (const std::string& name : files) {
        TIconInput input;
        // A file that cannot be read does not end the run, but it has no object in the JSON.
        if (!ReadIconInput(name, input)) {
            unreadable = true;
            continue;
        }
        const std::vector<TCheckedFinding> findings = FindingsOf(name, input);
        // The findings have to be made before this test: a PNG named "a.ico" is no icon either,
        // yet its wrong name must be reported as a finding and not as an unreadable file.
        if (!input.IsIcon() && findings.empty()) {
            // A picture under its own name is no icon to check.
            ReportNotAnIcon(name, input);
            unreadable = true;
            continue;
        }
        // A file without findings still gets a JSON object, with an empty list; as text it prints
        // nothing.
        found = found || !findings.empty();
        if (json) {
            QJsonArray list;
            for (const TCheckedFinding& finding : findings) list.append(FindingJson(finding));
            checked.append(QJsonObject{{"file", QString::fromStdString(name)}, {"findings", list}});
            continue;
        }
        std::string text;
        for (const TCheckedFinding& finding : findings) text += FindingLine(name, finding);
        std::fputs(text.c_str(), stdout);
    }
    if (json) std::fputs(QJsonDocument(QJsonObject{{"files", checked}}).toJson().constData(), stdout);
    // An unreadable file outranks findings: when a run has both, the status tells only of the
    // first, though the findings were printed.
    return unreadable ? kInspectionUnreadable : found ? kInspectionFindings : 0;
}

}  // namespace pictavo
