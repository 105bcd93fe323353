#include "world/map_streaming.h"

#include <cstring>

std::atomic<int32_t> g_ZWOutstandingPackfileLoads{0};
std::atomic<int32_t> g_ZWPackfilesComplete{0};

namespace {
inline uint32_t BitWord(uint32_t key) { return (key >> 16) * 32 + (key & 0xFFFF) / 32; }
inline uint32_t BitMask(uint32_t key) { return 1u << ((key & 0xFFFF) % 32); }
}  // namespace

bool PackfileSet::Has(uint32_t key) const { return KeyFits(key) && (bits[BitWord(key)] & BitMask(key)); }

int PackfileSet::Add(uint32_t key, uint32_t value) {
    if (!KeyFits(key) || (bits[BitWord(key)] & BitMask(key))) return 0;
    if (entries.PushBack({key, value}) < 0) return 0;
    bits[BitWord(key)] |= BitMask(key);
    return 1;
}

int PackfileSet::Merge(const PackfileSet& other) {
    int added = 0;
    for (int i = 0; i < other.Count(); ++i) {
        const ZWPackfileKeyEntry* e = other.entries.At(i);
        added += Add(e->key, e->value);
    }
    return added;
}

int PackfileSet::AddKeys(const uint32_t* keys, int count) {
    int added = 0;
    for (int i = 0; keys && i < count; ++i) added += Add(keys[i]);
    return added;
}

void PackfileSet::Clear() {
    // Only the bits of listed keys can be set.
    for (int i = 0; i < Count(); ++i) {
        uint32_t key = entries.At(i)->key;
        bits[BitWord(key)] &= ~BitMask(key);
    }
    entries.Clear();
}

void PackfileSet::Free() {
    entries.Free();
    std::memset(bits, 0, sizeof bits);
}

int TextureRequestList::Find(uint32_t key) const {
    for (int i = 0; i < Count(); ++i)
        if (entries.At(i)->key == key) return i;
    return -1;
}

int TextureRequestList::FindOrAdd(const char* name, uint32_t key, int32_t handle) {
    int i = Find(key);
    if (i >= 0) return i;
    TextureRequest r = {};
    if (name) {
        size_t n = std::strlen(name);
        if (n >= sizeof r.name) n = sizeof r.name - 1;
        std::memcpy(r.name, name, n);
    }
    r.key = key;
    r.handle = handle;
    return entries.PushBack(r);
}

int TextureRequestList::Merge(const TextureRequestList& other) {
    int n = 0;
    for (int i = 0; i < other.Count(); ++i) {
        const TextureRequest* r = other.At(i);
        if (FindOrAdd(r->name, r->key, r->handle) >= 0) ++n;
    }
    return n;
}

void TextureRequestList::RemoveAt(int i) {
    if (i >= 0 && i < Count()) entries.RemoveAt(i);
}
