#include "platform/system_error.h"

#include <cstring>

namespace pictavo {

std::string SystemErrorText(int systemCode) {
    char buffer[256];
    // GNU strerror_r may return a static text instead of filling the buffer.
    const char* text = strerror_r(systemCode, buffer, sizeof buffer);
    return text != nullptr ? std::string(text) : std::string();
}

}  // namespace pictavo
