#include "platform/translation.h"

#include <libintl.h>

#include <cstring>

namespace pictavo {

namespace {
std::vector<std::string>& Domains() {
    static std::vector<std::string> domains{"default"};
    return domains;
}
}  // namespace

void SetTranslationDomains(const std::vector<std::string>& domains) { Domains() = domains; }

const std::vector<std::string>& TranslationDomains() { return Domains(); }

std::string Tr(const char* text) {
    if (text == nullptr || *text == '\0') return std::string();
    for (const std::string& domain : Domains()) {
        const char* translated = dgettext(domain.c_str(), text);
        // gettext hands back the very pointer when it has no translation.
        if (translated != text && std::strcmp(translated, text) != 0) return translated;
    }
    return text;
}

}  // namespace pictavo
