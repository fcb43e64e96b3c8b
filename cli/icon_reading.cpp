/*
 * Tells a file's kind from its first bytes and loads it with the loader for that kind into the
 * matching member of TIconInput. Failures become a line on standard error and a false result, so
 * exceptions of the loaders do not reach the caller.
 */
#include "cli/icon_reading.h"

#include "cli/batch.h"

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
    input.Kind = PictureKindOf(prefix.Bytes);
    if (input.Kind == TPictureKind::Unknown) {
        Report(name + ": " + (prefix.Bytes.empty() ? "the file is empty" : "no icon, cursor, ICNS file or program"));
        return false;
    }
    try {
        switch (input.Kind) {
            case TPictureKind::Ico:
            case TPictureKind::Cur: input.Icon = LoadIconFile(name); break;
            case TPictureKind::Icns: input.Icns = LoadIcnsFile(name); break;
            case TPictureKind::Program: input.Groups = LoadProgramIcons(name); break;
            // A picture of another format loads nothing and still returns true, so callers must
            // ask IsIcon before using a member.
            default: break;
        }
    } catch (const std::exception& e) {
        // The exception's text is printed without adding the name here.
        Report(e.what());
        return false;
    }
    return true;
}

void ReportNotAnIcon(const std::string& name, const TIconInput& input) {
    Report(name + ": a " + std::string(PictureKindName(input.Kind)) + " picture, no icon, cursor, ICNS file or program");
}

}  // namespace pictavo
