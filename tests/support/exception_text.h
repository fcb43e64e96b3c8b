#pragma once
// The message of the pictavo::Exception that a call throws, for tests that compare whole
// error texts.

#include <string>

#include "platform/exception.h"

namespace pictavo::test {

// "no exception" when the call returns.
template <typename Call>
std::string ExceptionText(Call call) {
    try {
        call();
    } catch (const Exception& e) {
        return e.what();
    }
    return "no exception";
}

}  // namespace pictavo::test
