#include "world/sections/item_section.h"

#include <cstdio>

#include "world/sections/word_stream.h"

namespace {

// The stored words of a block: the asset reference, name and description (73), then the core values, class and
// pick-up sound (6); the component list and the specific block follow.
constexpr int kLeadWords = 73;
constexpr int kCoreWords = 6;
constexpr int kSpecificWords = kItemDefWords - kItemDefSpecificWord;
// The words of a block without components.
constexpr uint32_t kBlockWords = kLeadWords + kCoreWords + 1 + kSpecificWords;
static_assert(kBlockWords * 4 == 448, "an item block without components is 448 bytes");

template <class... A>
bool Refuse(ZWWordReader& r, size_t at, std::vector<ItemDef>& out, std::string* message, const char* fmt, A... a) {
    r.FailAt(at);
    out.clear();
    if (message) {
        char text[160];
        std::snprintf(text, sizeof text, fmt, a...);
        *message = text;
    }
    return false;
}

}  // namespace

bool ReadItemSection(ZWWordReader& r, std::vector<ItemDef>& out, std::string* message) {
    out.clear();
    if (!r.Ok()) return false;
    const size_t at = r.Offset();
    const uint32_t n = r.U32() & 0x0FFFFFFFu;
    if (!r.Ok() || uint64_t(n) * kBlockWords > r.RemainingWords())
        return Refuse(r, at, out, message, "Item table: %u definitions do not fit in the section (%zu bytes left)", n,
                      r.RemainingBytes());
    out.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        ItemDef& d = out[i];
        r.Words(d.words, kLeadWords);
        r.Words(d.words + kItemDefCoreWord, kCoreWords);
        const size_t countAt = r.Offset();
        const uint32_t m = r.U32();
        // What is left must hold this block's components and specific data and the later blocks.
        const uint64_t need = uint64_t(m) + kSpecificWords + uint64_t(n - 1 - i) * kBlockWords;
        if (!r.Ok() || need > r.RemainingWords())
            return Refuse(r, countAt, out, message, "Item table: definition %u has %u components, more than the section holds", i,
                          m);
        d.list.resize(m);
        r.Words(d.list.data(), m);
        r.Words(d.words + kItemDefSpecificWord, kSpecificWords);
    }
    if (!r.Ok())
        return Refuse(r, r.FailOffset(), out, message, "Item table: the section of %u definitions ends early", n);
    return true;
}

void WriteItemSection(ZWWordWriter& w, const std::vector<ItemDef>& items) {
    w.U32(uint32_t(items.size()));
    for (const ItemDef& d : items) {
        w.Words(d.words, kLeadWords);
        w.Words(d.words + kItemDefCoreWord, kCoreWords);
        w.U32(uint32_t(d.list.size()));
        w.Words(d.list.data(), d.list.size());
        w.Words(d.words + kItemDefSpecificWord, kSpecificWords);
    }
}

std::vector<uint8_t> ItemSectionBytes(const std::vector<ItemDef>& items) {
    ZWWordWriter count;
    WriteItemSection(count, items);
    std::vector<uint8_t> bytes(count.Size());
    ZWWordWriter w(bytes.data(), bytes.size());
    WriteItemSection(w, items);
    return bytes;
}
