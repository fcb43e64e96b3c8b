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

// A picture of another format under an icon's or a cursor's name.
std::vector<TIconFinding> MisnamedPicture(const std::string& name, TPictureKind kind) {
    const std::string extension = LowerExtension(name);
    if (extension != ".ico" && extension != ".cur") return {};
    return {{"not-an-icon", 0,
             "the file is a " + std::string(PictureKindName(kind)) + " picture named " + extension,
             "Windows, resource compilers and many browsers refuse it as an icon"}};
}

std::string FindingLine(const std::string& name, const TIconFinding& finding) {
    return name + ": " + (finding.Entry > 0 ? "entry " + std::to_string(finding.Entry) + ": " : std::string()) +
           finding.Reason + " - " + finding.Effect + "\n";
}

QJsonObject FindingJson(const TIconFinding& finding) {
    QJsonObject object{{"code", QString::fromStdString(finding.Code)},
                       {"reason", QString::fromStdString(finding.Reason)},
                       {"effect", QString::fromStdString(finding.Effect)}};
    if (finding.Entry > 0) object.insert("entry", finding.Entry);
    return object;
}

}  // namespace

int CheckIcons(const std::vector<std::string>& files, bool json) {
    bool unreadable = false, found = false;
    QJsonArray checked;
    for (const std::string& name : files) {
        TIconInput input;
        if (!ReadIconInput(name, input)) {
            unreadable = true;
            continue;
        }
        std::vector<TIconFinding> findings;
        if (input.IsIcon()) {
            findings = FindIconProblems(input.Icon);
        } else {
            findings = MisnamedPicture(name, input.OtherKind);
            if (findings.empty()) {
                // A picture under its own name is no icon to check.
                ReportNotAnIcon(name, input);
                unreadable = true;
                continue;
            }
        }
        found = found || !findings.empty();
        if (json) {
            QJsonArray list;
            for (const TIconFinding& finding : findings) list.append(FindingJson(finding));
            checked.append(QJsonObject{{"file", QString::fromStdString(name)}, {"findings", list}});
            continue;
        }
        std::string text;
        for (const TIconFinding& finding : findings) text += FindingLine(name, finding);
        std::fputs(text.c_str(), stdout);
    }
    if (json) std::fputs(QJsonDocument(QJsonObject{{"files", checked}}).toJson().constData(), stdout);
    return unreadable ? kInspectionUnreadable : found ? kInspectionFindings : 0;
}

}  // namespace pictavo
