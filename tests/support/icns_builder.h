/*
 * Add collects elements and Build writes each as its type, a big-endian length and the data. Build
 * leaves the collection unchanged, so more can be added and built again.
 */
#pragma once
// ICNS files built in a test: elements of any type and data, in the order added.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pictavo::test {

class IcnsBuilder {
public:
    using Bytes = std::vector<std::uint8_t>;

    IcnsBuilder& Add(const std::string& type, Bytes data) {
        elements_.emplace_back(type, std::move(data));
        return *this;
    }

    Bytes Build() const {
        Bytes file = {'i', 'c', 'n', 's', 0, 0, 0, 0};
        for (const auto& [type, data] : elements_) {
            // The type is copied as it stands and must have four characters. The length counts the
            // 8 header bytes too: 5 bytes of data give 13.
            file.insert(file.end(), type.begin(), type.end());
            PutBE32(file, std::uint32_t(8 + data.size()));
            file.insert(file.end(), data.begin(), data.end());
        }
        // The total is known only now and replaces the four zeros.
        SetBE32(file, 4, std::uint32_t(file.size()));
        return file;
    }

    static void SetBE32(Bytes& bytes, std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + std::size_t(i)] = std::uint8_t(value >> (24 - 8 * i));
    }

private:
    static void PutBE32(Bytes& bytes, std::uint32_t value) {
        bytes.resize(bytes.size() + 4);
        SetBE32(bytes, bytes.size() - 4, value);
    }

    std::vector<std::pair<std::string, Bytes>> elements_;
};

}  // namespace pictavo::test
