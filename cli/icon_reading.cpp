#include "cli/icon_reading.h"

#include "cli/batch.h"
#include "core/icon_loading.h"

#include <exception>

namespace pictavo {

namespace {

void Report(const std::string& line) { ReportLine("pictavo-convert: " + line); }

}  // namespace

bool ReadIconInput(const std::string& name, TIconInput& input) {
    const TFilePrefix prefix = ReadFilePrefix(name);
    if (!prefix.Error.empty()) {
        Report(name + ": " + prefix.Error);
        return false;
    }
    const TPictureKind kind = PictureKindOf(prefix.Bytes);
    if (kind != TPictureKind::Ico && kind != TPictureKind::Cur) {
        if (kind == TPictureKind::Unknown) {
            Report(name + ": " + (prefix.Bytes.empty() ? "the file is empty" : "no icon or cursor file"));
            return false;
        }
        input.OtherKind = kind;
        return true;
    }
    try {
        input.Icon = LoadIconFile(name);
    } catch (const std::exception& e) {
        Report(e.what());
        return false;
    }
    return true;
}

void ReportNotAnIcon(const std::string& name, const TIconInput& input) {
    Report(name + ": a " + std::string(PictureKindName(input.OtherKind)) + " picture, no icon or cursor file");
}

}  // namespace pictavo
