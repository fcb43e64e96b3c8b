#pragma once
// The general exception of the program: an error with a message meant for people,
// shown by the default error display of whoever catches it.

#include <stdexcept>
#include <string>

namespace pictavo {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace pictavo
