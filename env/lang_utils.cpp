/*
 * Picks the language of the program's messages and points gettext at the matching catalogs.
 * InitTranslation settles the configuration file name first, then binds the catalogs, and last
 * hands the result of SelectLanguage to UseLanguage. That order matters because
 * ReadLanguageOptions reads the configured name, may move it to another folder, and then looks up
 * the stored language there. The configuration name and the flag that a language has been applied
 * are shared by the whole process.
 */
#include "env/lang_utils.h"

#include "env/placeholders.h"
#include "env/prog_paths.h"
#include "platform/ini_file.h"
#include "platform/translation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <libintl.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

// The installed catalogs relative to the installed executables (GNUInstallDirs).
#ifndef PICTAVO_LOCALE_FROM_BINDIR
#define PICTAVO_LOCALE_FROM_BINDIR "../share/locale"
#endif

namespace pictavo {

namespace {

struct LanguageEntry {
    quint16 primary;
    const char* code;
};

// Searched by code in LanguagePart and by number in LangIdToCode. Codes must be two lower-case
// letters, since LanguagePart cuts and lowers its input before comparing.
constexpr LanguageEntry kLanguages[] = {
    {0x02, "bg"}, {0x05, "cs"}, {0x06, "da"}, {0x07, "de"}, {0x08, "el"}, {0x09, "en"}, {0x0A, "es"},
    {0x0B, "fi"}, {0x0C, "fr"}, {0x0E, "hu"}, {0x10, "it"}, {0x13, "nl"}, {0x14, "no"}, {0x15, "pl"},
    {0x16, "pt"}, {0x18, "ro"}, {0x19, "ru"}, {0x1A, "hr"}, {0x1B, "sk"}, {0x1C, "sq"}, {0x1D, "sv"},
    {0x1F, "tr"}, {0x22, "uk"}, {0x24, "sl"}, {0x25, "et"}, {0x26, "lv"}, {0x27, "lt"},
};

// A local static is built on first use, so the name is valid even when asked for during the
// start-up of other static objects.
QString& CurrentCfgName() {
    static QString name;
    return name;
}

bool translationActive = false;

bool IsCLocale(const char* name) {
    return name == nullptr || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0;
}

// gettext ignores LANGUAGE while messages are in the "C" locale; C.UTF-8 keeps the C
// conventions and lets the chosen language through.
void KeepMessagesTranslatable() {
    if (IsCLocale(std::setlocale(LC_MESSAGES, nullptr))) std::setlocale(LC_MESSAGES, "C.UTF-8");
}

// Tells gettext that the language may have changed, so that no cached look-up survives.
void RefreshCatalogs() { textdomain(CatalogDomain("default").c_str()); }

// QCoreApplication sets the locale from the environment again while it starts.
void ReapplyMessageLocale() {
    // Until UseLanguage has run, the process locale is left as it is.
    if (!translationActive) return;
    KeepMessagesTranslatable();
    RefreshCatalogs();
}

// The catalog folder whose name matches `code` without regard to case, else `code`.
QString CatalogFolderName(const QString& code) {
    // Folder names can be case-sensitive on disk, so "pt_br" has to become "pt_BR" if that is how
    // the folder is spelled.
    const QStringList folders = QDir(LocaleFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& folder : folders)
        if (folder.compare(code, Qt::CaseInsensitive) == 0) return folder;
    return code;
}

QString LanguagePart(const QString& localeName) {
    if (localeName.isEmpty() || localeName == QLatin1String("POSIX") || localeName == QLatin1String("C") ||
        localeName.startsWith(QLatin1String("C.")))
        return QString();
    // "de_DE.UTF-8" gives "de"; "nb_NO" gives "nb", which the table lacks, so the result is empty.
    const QString code = localeName.left(2).toLower();
    for (const LanguageEntry& entry : kLanguages)
        if (code == QLatin1String(entry.code)) return code;
    return QString();
}

// The folder of a relative path, made absolute against the working folder.
QString AbsoluteFolder(const QString& relativeFolder) {
    return IncludeTrailingPathDelimiter(QDir::cleanPath(QDir::current().absoluteFilePath(relativeFolder)));
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(ReapplyMessageLocale)

QStringList StandardTranslationDomains() {
    return {QLatin1String(kRuntimeDomain), QStringLiteral("units"), QStringLiteral("graphics")};
}

const QString& CfgName() { return CurrentCfgName(); }

void SetCfgName(const QString& fileName) { CurrentCfgName() = fileName; }

// A folder beside the program wins over the installed one. When neither exists the path beside the
// program is still returned, and gettext then finds no catalogs and leaves messages untranslated.
QString LocaleFolder() {
    const QString beside = PrgPath() + QStringLiteral("locale");
    if (QFileInfo(beside).isDir()) return beside;
    const QString installed = QDir::cleanPath(PrgPath() + QStringLiteral(PICTAVO_LOCALE_FROM_BINDIR));
    if (QFileInfo(installed).isDir()) return installed;
    return beside;
}

namespace {
// Binds the catalogs to LocaleFolder(), under the names its kind of folder uses.
void BindCatalog(const std::string& name) {
    const QString folder = LocaleFolder();
    // Set before CatalogDomain is asked for the name that gets bound.
    UseInstalledCatalogNames(folder != PrgPath() + QStringLiteral("locale"));
    const std::string catalog = CatalogDomain(name);
    bindtextdomain(catalog.c_str(), QFile::encodeName(folder).constData());
    // Has gettext deliver UTF-8 whatever character set the locale uses.
    bind_textdomain_codeset(catalog.c_str(), "UTF-8");
}
}  // namespace

void AddTranslationDomain(const QString& domain) {
    const std::string name = domain.toStdString();
    if (name.empty()) return;
    BindCatalog(name);
    std::vector<std::string> domains = TranslationDomains();
    // Adding a domain again binds it anew but lists it once, in its first position.
    if (std::find(domains.begin(), domains.end(), name) == domains.end()) {
        domains.push_back(name);
        SetTranslationDomains(domains);
    }
}

void UseLanguage(const QString& code) {
    // What the user had, so that an empty code hands the choice back to their settings.
    static const std::optional<QByteArray> userLanguage =
        qEnvironmentVariableIsSet("LANGUAGE") ? std::optional(qgetenv("LANGUAGE")) : std::nullopt;
    // The static above is filled on the first call, before LANGUAGE is overwritten here; the
    // optional tells an unset variable from an empty one.
    if (code.isEmpty()) {
        if (userLanguage) qputenv("LANGUAGE", *userLanguage);
        else qunsetenv("LANGUAGE");
    } else {
        // "pt_BR" becomes "pt_BR:pt", so gettext falls back to the plain language; a two-letter
        // code stands alone.
        QString languages = CatalogFolderName(code);
        if (code.size() > 2) languages += QLatin1Char(':') + CatalogFolderName(code.left(2));
        qputenv("LANGUAGE", languages.toLocal8Bit());
    }
    // Fails when the environment names a locale that is not installed. It also resets LC_MESSAGES,
    // so the next call has to follow it.
    if (std::setlocale(LC_ALL, "") == nullptr) std::setlocale(LC_ALL, "C.UTF-8");
    KeepMessagesTranslatable();
    translationActive = true;
    RefreshCatalogs();
}

void InitTranslation(const QString& subDir, const QString& cfgFile, const QStringList& domains) {
    QString cfgName = cfgFile.isEmpty() ? ChangeFileExt(PrgName(), QStringLiteral(".cfg")) : cfgFile;
    QString base;
    // A relative subDir lies under the application data folder; an absolute one is used directly
    // and clears the stored subfolder.
    if (!IsAbsolutePath(subDir)) {
        base = IncludeTrailingPathDelimiter(GetAppDataFolder()) + subDir;
        SetAppSubDir(subDir);
    } else {
        base = subDir;
        SetAppSubDir(QString());
    }
    SetCfgName(IncludeTrailingPathDelimiter(base) + cfgName);

    AddTranslationDomain(QStringLiteral("default"));
    for (const QString& domain : domains) AddTranslationDomain(domain);
    UseLanguage(SelectLanguage());
}

QString SelectLanguage() {
    QString code = ReadLanguageOptions();
    if (code.isEmpty()) code = GetSystemLanguageCode();
    return code;
}

// Besides returning the code, this can change CfgName. An empty result means that neither the
// command line nor the configuration file names a language.
QString ReadLanguageOptions() {
    QString code;
    QString iniPath;
    bool portable = false;
    for (const QString& argument : ProgramArguments()) {
        if (!argument.startsWith(QLatin1Char('/')) && !argument.startsWith(QLatin1Char('-'))) continue;
        QString arg = argument.mid(1);
        // A match strips the option name and leaves only the value in arg; a failed match leaves
        // arg whole for the next test.
        if (MatchOption(arg, QStringLiteral("lang"))) {
            code = arg.left(2);
        } else if (MatchOption(arg, QStringLiteral("ini"))) {
            iniPath = ExpandPathPlaceholders(arg);
        } else if (IsOptionPrefix(arg, QStringLiteral("portable"))) {
            portable = true;
            // Only a default: a path given by the ini option, before or after, takes precedence.
            if (iniPath.isEmpty()) iniPath = PrgPath();
        }
    }

    if (!iniPath.isEmpty()) {
        const QString current = CfgName();
        if (iniPath.endsWith(QLatin1Char('/'))) {
            SetCfgName(iniPath + ExtractFileName(current));
        } else {
            // With the current name "app.cfg", the path "/data/x.ini" gives "/data/app.cfg", or
            // "/data/x.cfg" when portable.
            const QString fileName = portable ? ChangeFileExt(ExtractFileName(iniPath), QStringLiteral(".cfg"))
                                              : ExtractFileName(current);
            const bool hasFolder = iniPath.contains(QLatin1Char('/'));
            QString folder;
            // Relative folders count from the program's folder when portable, otherwise from the
            // working folder; a bare file name without portable keeps the current folder.
            if (IsAbsolutePath(iniPath))
                folder = ExtractFilePath(iniPath);
            else if (portable)
                folder = hasFolder ? ExtractFilePath(PrgPath() + iniPath) : PrgPath();
            else
                folder = hasFolder ? AbsoluteFolder(ExtractFilePath(iniPath)) : ExtractFilePath(current);
            SetCfgName(IncludeTrailingPathDelimiter(folder) + fileName);
        }
    }

    // Read after the name may have moved, so the file chosen on the command line supplies the
    // language.
    if (code.isEmpty())
        code = TIniFile(CfgName()).ReadString(QStringLiteral("Language"), QStringLiteral("LangID"), QString()).left(2);
    return code;
}

QString GetSystemLanguageCode() {
    // The first variable that is not empty decides, even if its language is unknown: LC_ALL=C
    // yields an empty code although LANG says "de_DE".
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        QString value = qEnvironmentVariable(variable);
        if (value.isEmpty()) continue;
        if (std::strcmp(variable, "LANGUAGE") == 0) value = value.section(QLatin1Char(':'), 0, 0);
        return LanguagePart(value);
    }
    return QString();
}

QString LangIdToCode(quint16 langId) {
    // The low ten bits hold the language and the rest the regional variant: 0x0416 and 0x0816 both
    // reduce to 0x16, "pt".
    const quint16 primary = langId & 0x3FF;
    for (const LanguageEntry& entry : kLanguages)
        if (entry.primary == primary) return QLatin1String(entry.code);
    return QString();
}

bool MatchOption(QString& arg, const QString& keyword) {
    // Splits at the first colon, so the value may contain more of them.
    const qsizetype colon = arg.indexOf(QLatin1Char(':'));
    if (colon < 0) return false;
    if (!IsOptionPrefix(arg.left(colon), keyword)) return false;
    arg.remove(0, colon + 1);
    return true;
}

// Accepts abbreviations in either case: "L" and "la" match "lang", "language" does not. The
// keyword itself must be lower case.
bool IsOptionPrefix(const QString& name, const QString& keyword) {
    return name.size() <= keyword.size() && name.toLower() == keyword.left(name.size());
}

bool IsAbsolutePath(const QString& path) { return path.startsWith(QLatin1Char('/')); }

}  // namespace pictavo
