#pragma once
// What the state tests share: a fixed set of global behaviour states built at compile time from
// inclusive ranges, the membership of a (data, count) list, and the flag byte they answer with.
#include <cstdint>
#include <initializer_list>
#include <span>

#include "character/character_controller.h"

struct CharacterStateRange {
    int32_t first, last;  // inclusive
};

class CharacterStateSet {
public:
    constexpr CharacterStateSet(std::initializer_list<CharacterStateRange> ranges) {
        for (const CharacterStateRange& r : ranges)
            for (int32_t s = r.first; s <= r.last; ++s)
                if (s >= 0 && s < kGlobalStateCount) m_words[s >> 6] |= uint64_t(1) << (s & 63);
    }
    // False for -1 and every number outside 0..527.
    constexpr bool Has(int32_t state) const {
        return uint32_t(state) < uint32_t(kGlobalStateCount) && ((m_words[state >> 6] >> (state & 63)) & 1u);
    }

private:
    uint64_t m_words[(kGlobalStateCount + 63) / 64] = {};
};

// A list with no data or a count below 1 is empty.
inline std::span<const int32_t> CharacterList(const int32_t* data, int32_t count) {
    return data && count > 0 ? std::span<const int32_t>(data, size_t(count)) : std::span<const int32_t>();
}

inline bool InCharacterList(std::span<const int32_t> list, int32_t value) {
    for (int32_t v : list)
        if (v == value) return true;
    return false;
}

// The flag byte of a test, also written to out when given.
inline uint8_t CharacterFlag(bool value, uint8_t* out) {
    const uint8_t b = value ? 1 : 0;
    if (out) *out = b;
    return b;
}
