/*
 * Looks a text up in an ordered list of gettext domains and falls back to the text itself. The
 * domain list and the naming flag are function-local statics, built on first use. Each lookup
 * derives the catalog name afresh, so the flag has to match the names under which the catalogs
 * were bound.
 */
#include "platform/translation.h"

#include <libintl.h>

#include <cstring>

namespace pictavo {

namespace {
std::vector<std::string>& Domains() {
    static std::vector<std::string> domains{"default"};
    return domains;
}

bool& InstalledCatalogNames() {
    static bool installed = false;
    return installed;
}

// The translation of text in one domain, or nullptr when it has none that differs.
const char* TranslationIn(const char* domain, const char* text) {
    const char* translated = dgettext(CatalogDomain(domain).c_str(), text);
    // gettext hands back the very pointer when it has no translation.
    if (translated == text || std::strcmp(translated, text) == 0) return nullptr;
    // The string belongs to gettext, so it outlives the temporary domain name above; callers copy
    // it.
    return translated;
}
}  // namespace

void UseInstalledCatalogNames(bool installed) { InstalledCatalogNames() = installed; }

std::string CatalogDomain(const std::string& domain) {
    if (!InstalledCatalogNames()) return domain;
    if (domain == "default") return "pictavo";
    // rfind limited to position 0 is a prefix test: "pictavo-x" stays, "env" becomes
    // "pictavo-env".
    if (domain.rfind("pictavo", 0) == 0) return domain;
    return "pictavo-" + domain;
}

void SetTranslationDomains(const std::vector<std::string>& domains) { Domains() = domains; }

const std::vector<std::string>& TranslationDomains() { return Domains(); }

std::string Tr(const char* text) {
    // gettext answers an empty msgid with the catalog's header entry, so empty text must not reach
    // it.
    if (text == nullptr || *text == '\0') return std::string();
    for (const std::string& domain : Domains()) {
        if (const char* translated = TranslationIn(domain.c_str(), text)) return translated;
    }
    return text;
}

std::string FormatText(const std::string& format, std::initializer_list<std::string> args) {
    std::string text;
    text.reserve(format.size() + 64);
    auto arg = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's' &&
            arg != args.end()) {
            // Inserted arguments are not scanned again: "%s of %s" with "%s" and "9" gives "%s of
            // 9".
            text += *arg++;
            ++i;
        } else {
            text += format[i];
        }
    }
    return text;
}

std::string TrDefault(const char* text) {
    if (text == nullptr || *text == '\0') return std::string();
    const char* translated = TranslationIn("default", text);
    return translated != nullptr ? translated : text;
}

}  // namespace pictavo
