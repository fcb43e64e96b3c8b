// Reserved memory given back behind a writer: only whole pages below the mark go, and what
// lies in a page the mark cuts stays.

#include "platform/reserved_memory.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstddef>

namespace pictavo {
namespace {

TEST(ReservedMemory, ReleasesOnlyTheWholePagesBelowTheMark) {
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    TReservedMemory memory(4 * page + 10);
    ASSERT_GE(memory.Size(), 4 * page + 10);
    std::uint8_t* data = memory.Data();
    EXPECT_TRUE(std::all_of(data, data + memory.Size(), [](std::uint8_t b) { return b == 0; }));
    std::fill(data, data + memory.Size(), std::uint8_t(0xA5));
    const auto zeros = [&](std::size_t from, std::size_t to) {
        return std::all_of(data + from, data + to, [](std::uint8_t b) { return b == 0; });
    };
    const auto kept = [&](std::size_t from, std::size_t to) {
        return std::all_of(data + from, data + to, [](std::uint8_t b) { return b == 0xA5; });
    };

    memory.ReleaseBelow(page + 100);  // the second page still holds bytes above the mark
    EXPECT_TRUE(zeros(0, page));
    EXPECT_TRUE(kept(page, memory.Size()));

    std::fill(data, data + page, std::uint8_t(0x5A));
    memory.ReleaseBelow(page + 200);  // no new whole page: nothing is given back again
    EXPECT_TRUE(std::all_of(data, data + page, [](std::uint8_t b) { return b == 0x5A; }));
    EXPECT_TRUE(kept(page, memory.Size()));

    memory.ReleaseBelow(3 * page);
    EXPECT_TRUE(zeros(page, 3 * page));
    EXPECT_TRUE(kept(3 * page, memory.Size()));

    memory.ReleaseBelow(memory.Size() + page);  // beyond the end: up to the last whole page
    EXPECT_TRUE(zeros(3 * page, 4 * page));
    EXPECT_TRUE(kept(4 * page, 4 * page + 10));
}

}  // namespace
}  // namespace pictavo
