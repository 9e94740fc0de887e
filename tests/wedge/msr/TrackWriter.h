// Tracks as the reader stores a card's characters, with parity bits and check character, and the
// block that carries them, so that tests can write a swipe as text.
#pragma once

#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace msr {
namespace test {

using Bytes = std::vector<uint8_t>;

inline bool OddOnes(uint8_t b) {
    return std::bitset<8>(b).count() % 2 == 1;
}

// An ISO track from its characters, sentinels included: track 1 ' ' to '_', tracks 2/3 '0' to '?'.
inline Bytes WriteIsoTrack(const std::string& text, bool track1) {
    const uint8_t base = track1 ? 0x20 : 0x30;
    const uint8_t bits = track1 ? 0x3F : 0x0F;
    const uint8_t parity = track1 ? 0x40 : 0x10;
    auto withParity = [&](uint8_t value) {
        return static_cast<uint8_t>(OddOnes(value) ? value : value | parity);
    };
    Bytes track;
    uint8_t check = 0;
    for (char c : text) {
        const uint8_t value = static_cast<uint8_t>(c - base) & bits;
        track.push_back(withParity(value));
        check ^= value;
    }
    track.push_back(withParity(check));
    return track;
}

inline Bytes Iso1(const std::string& text) {
    return WriteIsoTrack(text, true);
}
inline Bytes Iso23(const std::string& text) {
    return WriteIsoTrack(text, false);
}

// A JIS-II track from its 7-bit characters between the 0xFF sentinels.
inline Bytes Jis2(const std::string& text) {
    auto withParity = [](uint8_t value) {
        return static_cast<uint8_t>(OddOnes(value) ? value | 0x80 : value);
    };
    Bytes track{0xFF};
    uint8_t check = 0xFF;  // the end sentinel takes part, the start sentinel does not
    for (char c : text) {
        track.push_back(withParity(static_cast<uint8_t>(c) & 0x7F));
        check ^= track.back();
    }
    track.push_back(0xFF);
    track.push_back(withParity(check & 0x7F));
    return track;
}

struct Entry {
    uint8_t id;
    Bytes data;
};

// The block as the hook hands it over: the entries, then 0x0D.
inline Bytes Block(std::initializer_list<Entry> entries) {
    Bytes block;
    for (const Entry& entry : entries) {
        block.push_back(entry.id);
        block.push_back(static_cast<uint8_t>(entry.data.size() * 2));
        block.insert(block.end(), entry.data.begin(), entry.data.end());
    }
    block.push_back(0x0D);
    return block;
}

inline std::string Text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace test
}  // namespace msr
