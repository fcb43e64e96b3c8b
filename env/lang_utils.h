#pragma once
// Choosing the interface language and setting up gettext at start-up.
//
// The language comes, first match wins, from the command line ("/lang:de", "-l:de"), the
// language settings file (section "Language", key "LangID"), then the user's locale
// variables. Catalogs are <LocaleFolder()>/<code>/LC_MESSAGES/<CatalogDomain(domain)>.mo.

#include <QString>
#include <QStringList>

namespace pictavo {

// Our run-time domain: the platform's own texts (dialog and button captions, INI errors).
inline constexpr char kRuntimeDomain[] = "pictavo-rtl";

// The domains the entry point registers after "default": run-time, "units", "graphics".
QStringList StandardTranslationDomains();

// Full path of the language settings file; set by InitTranslation, moved by the
// "ini" and "portable" switches.
const QString& CfgName();
void SetCfgName(const QString& fileName);

// The start-up of translation: fixes AppSubDir and CfgName, binds "default" and each of
// `domains` (appended to the look-up order unless already there), chooses the language
// and activates it. The entry point calls
//   InitTranslation("Ostrevo-Soft", "", StandardTranslationDomains());
// before it creates the application object.
void InitTranslation(const QString& subDir, const QString& cfgFile, const QStringList& domains);

QString SelectLanguage();       // ReadLanguageOptions, else GetSystemLanguageCode; may be empty
QString ReadLanguageOptions();  // from ProgramArguments() and the settings file
QString GetSystemLanguageCode();  // LANGUAGE, LC_ALL, LC_MESSAGES, LANG; empty for C/POSIX/unknown
QString LangIdToCode(quint16 langId);  // Windows language identifier -> two-letter code

// Switch matching: the name before the first colon of `arg` is a case-insensitive leading
// part of `keyword`; on a match `arg` keeps only the value after the colon.
bool MatchOption(QString& arg, const QString& keyword);
bool IsOptionPrefix(const QString& name, const QString& keyword);
bool IsAbsolutePath(const QString& path);  // not empty and begins with '/'

// Binds a domain to LocaleFolder() in UTF-8 and appends it to the look-up order.
void AddTranslationDomain(const QString& domain);

// Activates a language code; empty: the user's locale settings decide. A code for which no
// catalog exists leaves the texts in English. The locale is taken from the environment,
// with "C.UTF-8" for messages where it would be "C" (gettext ignores LANGUAGE there); this
// is applied again when the Qt application object resets the locale.
void UseLanguage(const QString& code);

// <PrgPath>/locale (the build tree), or for an installed program its share/locale found
// from the executable's folder, so that a staged or moved prefix finds its own catalogs.
QString LocaleFolder();

}  // namespace pictavo
