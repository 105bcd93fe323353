#pragma once
// A fixed set of global behaviour states, built at compile time from inclusive ranges, for the
// state tests that ask whether the current state is one of a group.
#include <cstdint>
#include <initializer_list>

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
