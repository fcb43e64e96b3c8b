/*
 * Checks the options whose validity depends on the output's container, before any picture is
 * touched. The two checks return an empty text for success and otherwise the reason.
 */
#include "cli/container_options.h"

#include <charconv>

namespace pictavo {

namespace {

// The largest coordinate: far beyond any picture, and small enough to scale in 64 bits.
constexpr int kLargestCoordinate = 1 << 20;

bool ParseCoordinate(const std::string& text, int& value) {
    // Seven characters hold the largest value, 1048576. The end test below refuses "12a", where
    // from_chars stops after 12, and the range test refuses "1048577" and "-1".
    if (text.empty() || text.size() > 7) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= 0 && value <= kLargestCoordinate;
}

}  // namespace

bool ParseHotSpot(const std::string& text, TPicturePoint& point) {
    // Only the first comma splits, so "1,2,3" fails on its second half "2,3". The caller's point
    // changes only when both halves are good.
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos) return false;
    TPicturePoint parsed;
    if (!ParseCoordinate(text.substr(0, comma), parsed.X) || !ParseCoordinate(text.substr(comma + 1), parsed.Y))
        return false;
    point = parsed;
    return true;
}

std::string CheckHotSpot(const std::string& text) {
    TPicturePoint point;
    if (ParseHotSpot(text, point)) return {};
    return "must be X,Y: the hot spot's column and row in the picture's pixels, each from 0, not '" + text + "'";
}

std::string CheckContainerOptions(const std::string& ext, bool sizeGiven, const std::string& colors,
                                  bool hotSpotGiven) {
    // Extensions are compared exactly, with the dot and in lower case. The first problem found is
    // the one returned.
    if (hotSpotGiven && ext != ".cur") return "--hotspot belongs to a cursor (.cur)";
    if (ext != ".icns") return {};
    if (sizeGiven) return "an ICNS file holds its own sizes, 16 to 1024 pixels (leave out --size)";
    if (colors != "32") return "an ICNS file holds 32-bit pictures with alpha (leave out --colors)";
    return {};
}

}  // namespace pictavo
