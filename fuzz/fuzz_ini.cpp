// The INI reader on a file of the fuzz data: reads never fail, and a value written is
// the value read back, whatever the file held.

#include <QString>

#include "fuzz/fuzz_support.h"
#include "platform/exception.h"
#include "platform/ini_file.h"

using namespace pictavo;

namespace {

// Names of letters and digits (upper and lower case, ASCII and not), which every file
// can hold; the file's own names may be anything.
QString NameFrom(fuzz::ByteReader& in) {
    static const QString letters = QStringLiteral("abcXYZ019\u00e4\u00c4\u00df_.");
    QString name;
    for (std::uint8_t b : in.Take(in.InRange(0, 12))) name += letters[b % letters.size()];
    return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ByteReader in(data, size);
    const QString section = NameFrom(in);
    const QString key = NameFrom(in);
    const bool write = in.U8() & 1;
    const std::string& fileName = fuzz::WriteTempFile(in.Rest(), ".ini");

    TIniFile ini(QString::fromStdString(fileName));
    for (const QString& s : {section, QStringLiteral("Settings"), QString()}) {
        (void)ini.SectionExists(s);
        for (const QString& k : ini.ReadSection(s)) {
            (void)ini.ReadString(s, k, QString());
            (void)ini.ReadInteger(s, k, -1);
            (void)ini.ReadBool(s, k, false);
        }
        (void)ini.ValueExists(s, key);
        (void)ini.ReadInteger(s, key, 7);
    }
    if (write && !section.isEmpty() && !key.isEmpty()) {
        try {
            ini.WriteInteger(section, key, 12345);
        } catch (const Exception&) {
            return 0;  // names the file cannot hold, or a file too large to rewrite
        }
        TIniFile reread(QString::fromStdString(fileName));
        fuzz::Check(reread.ReadInteger(section, key, 0) == 12345,
                    "a value written to the settings file does not read back");
    }
    return 0;
}
