#pragma once
// The operating system's message text for an errno value.

#include <string>

namespace pictavo {

std::string SystemErrorText(int systemCode);

}  // namespace pictavo
