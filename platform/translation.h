#pragma once
// Translation of the program's texts through GNU gettext. The lower layers call Tr();
// env/ registers the message domains and activates the language at start-up.

#include <initializer_list>
#include <string>
#include <vector>

namespace pictavo {

// The domains looked up in order; the first whose translation differs from the English
// text wins. Before env/ sets them: "default" alone. Not thread-safe: set at start-up.
void SetTranslationDomains(const std::vector<std::string>& domains);
const std::vector<std::string>& TranslationDomains();

// The gettext domain, and so the catalog file name, of a message domain. Beside the
// executable a catalog carries its domain's name. Installed catalogs share
// share/locale/<code>/LC_MESSAGES with every other program, so there "default" is
// "pictavo" and other names get "pictavo-" in front unless they start with "pictavo".
// Not thread-safe: chosen at start-up, before the domains are bound.
void UseInstalledCatalogNames(bool installed);
std::string CatalogDomain(const std::string& domain);

// The translation of an English text (UTF-8), or the text itself.
std::string Tr(const char* text);
inline std::string Tr(const std::string& text) { return Tr(text.c_str()); }

// The translation of an English text in the "default" domain alone (window texts, title).
std::string TrDefault(const char* text);
inline std::string TrDefault(const std::string& text) { return TrDefault(text.c_str()); }

// Replaces each "%s" of format, in order, by the next argument; the "%s" beyond the
// arguments stay as they are.
std::string FormatText(const std::string& format, std::initializer_list<std::string> args);

// Marks a text for extraction without translating it here.
#define PICTAVO_N_(text) text

}  // namespace pictavo
