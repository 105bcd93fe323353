// Editor messages on map records (extra values, notes), the analysis of which sounds an area
// uses, and the release of a sound group's bank. Messages come from the editor link: each is
// read within its size, and a short or inconsistent one changes nothing.
#include <algorithm>
#include <cstring>
#include <vector>

#include "app/core/byte_io.h"
#include "app/core/console.h"
#include "app/core/engine_heap.h"
#include "world/graphs/graph_elements.h"
#include "world/map.h"
#include "world/map_coordinates.h"
#include "world/sections/map_data_store.h"
#include "world/sections/sound_banks.h"

namespace {

constexpr uint32_t kExtraValuesSize = 32;
constexpr uint32_t kNoteHeaderSize = 28;  // operation, uid, value, x, y, z, has-text
constexpr uint32_t kMaxNoteText = 4096;

uint32_t Word(const uint8_t* m, int i) { return LoadLE32(m + 4 * i); }
float FloatWord(const uint8_t* m, int i) {
    uint32_t w = Word(m, i);
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

KLTArrayOf<ZWIcon>* Notes(KLTArray* list) {
    if (!list) return nullptr;
    if (list->ElementSize() == 0) list->Init(sizeof(ZWIcon));
    return list->ElementSize() == sizeof(ZWIcon) ? static_cast<KLTArrayOf<ZWIcon>*>(list) : nullptr;
}

// The note's text from the message; 1 set, 0 when memory runs out (the old text is kept then).
int SetNoteText(ZWIcon& note, const char* text, uint32_t length) {
    char* copy = nullptr;
    if (text) {
        copy = static_cast<char*>(EngineHeapAlloc(length + 1));
        if (!copy) return 0;
        std::memcpy(copy, text, length);
        copy[length] = 0;
    }
    EngineHeapFree(note.text);
    note.text = copy;
    return 1;
}

}  // namespace

void ZWFreeNoteTexts(KLTArray& list) {
    if (list.ElementSize() != sizeof(ZWIcon)) return;
    for (ZWIcon& n : static_cast<KLTArrayOf<ZWIcon>&>(list)) {
        EngineHeapFree(n.text);
        n.text = nullptr;
    }
}

void** ZWMap::FindTailBlockOf(uint32_t kind, uint32_t uid) {
    int i = FindIndexByUid(int(kind), uid);
    if (i < 0) return nullptr;
    switch (kind) {
        case kUidRect:
            if (ZWRect* r = GetRect(i)) return &r->tailBlock;
            return nullptr;
        case kUidEdge:
            if (ZWEdge* e = GetEdge(i)) return &e->tailBlock;
            return nullptr;
        case kUidContent:
            if (ZWContent* c = GetContent(i)) return &c->tailBlock;
            return nullptr;
        case kUidConnectedContent:
            if (ZWConnectedContent* c = GetConnectedContent(i)) return &c->ownedBlock;
            return nullptr;
        default: return nullptr;
    }
}

int ZWMap::ApplyExtraValues(const uint8_t* m, uint32_t size) {
    // Words: message tag, uid, record kind, a word that must be 0, three values, spare.
    if (!m || size < kExtraValuesSize) {
        ConsolePrint("ZWMap::ApplyExtraValues: message of %u bytes is shorter than %u\n", size, kExtraValuesSize);
        return 0;
    }
    if (Word(m, 3) != 0) return 0;
    void** block = FindTailBlockOf(Word(m, 2), Word(m, 1));
    if (!block) return 0;
    if (!*block) *block = EngineHeapAlloc(12);
    if (!*block) {
        ConsolePrint("ZWMap::ApplyExtraValues: out of memory\n");
        return 0;
    }
    uint32_t values[3] = {Word(m, 4), Word(m, 5), Word(m, 6)};
    std::memcpy(*block, values, 12);
    return int(kExtraValuesSize);
}

int ZWMap::EditNote(KLTArray* list, const uint8_t* m, uint32_t size) {
    KLTArrayOf<ZWIcon>* notes = Notes(list);
    if (!notes || !m || size < kNoteHeaderSize || m_currentArea < 0) {
        ConsolePrint("ZWMap::EditNote: message of %u bytes refused\n", size);
        return -1;
    }
    uint32_t op = Word(m, 0), uid = Word(m, 1), value = Word(m, 2), hasText = Word(m, 6);
    Vec4 position = {FloatWord(m, 3), FloatWord(m, 4), FloatWord(m, 5), 0.0f};
    if (op < 1 || op > 3) {
        ConsolePrint("ZWMap::EditNote: unknown operation %u refused\n", op);
        return -1;
    }
    if (op != 3 && !(ZWIsMapCoordinate(position.x) && ZWIsMapCoordinate(position.y) && ZWIsMapCoordinate(position.z))) {
        ConsolePrint("ZWMap::EditNote: note %u at (%g, %g, %g) refused: a coordinate out of range\n", uid,
                     double(position.x), double(position.y), double(position.z));
        return -1;
    }
    // The text runs to its terminator, which must lie within the message.
    const char* text = nullptr;
    uint32_t length = 0;
    if ((op == 1 || op == 2) && hasText) {
        const uint8_t* t = m + kNoteHeaderSize;
        uint32_t room = std::min(size - kNoteHeaderSize, kMaxNoteText + 1);
        const void* end = std::memchr(t, 0, room);
        if (!end) {
            ConsolePrint("ZWMap::EditNote: note text without an end within the message\n");
            return -1;
        }
        text = reinterpret_cast<const char*>(t);
        length = uint32_t(static_cast<const uint8_t*>(end) - t);
    }
    ZWIcon* note = nullptr;
    switch (op) {
        case 1: {
            if (uid == 0 || uid == 0xFFFFFFFFu || FindIndexByUid(kUidNote, uid) >= 0) return -1;
            note = notes->PushBack();
            if (!note) return -1;
            int index = notes->Count() - 1;
            if (!UidTableAdd(kUidNote, uid, index)) {
                notes->RemoveAt(index);
                return -1;
            }
            note->uid = uid;
            break;
        }
        case 2:
        case 3: {
            if (uid == 0 || uid == 0xFFFFFFFFu) return int(uid);
            int i = FindIndexByUid(kUidNote, uid);
            note = notes->At(i);
            if (!note) return -1;
            if (op == 3) {
                int result = UidTableRemoveAndReindex(kUidNote, uid, m_currentArea, 1);
                EngineHeapFree(note->text);
                notes->RemoveAt(i);
                return result;
            }
            break;
        }
        default: return -1;
    }
    note->position = position;
    note->value = value;
    return SetNoteText(*note, text, length);
}

void ZWMap::UnloadSoundGroupBank(int group) {
    if (group < 0 || group >= kZWSoundGroups) return;
    ZWSoundGroup& g = m_soundGroups[group];
    if (!g.bankHandle) return;
    if (g_ZWSoundBankHooks.unloadSoundBank) g_ZWSoundBankHooks.unloadSoundBank(g.bankHandle);
    g.bankHandle = 0;
}

// The first sound reference among the kept asset words (asset word 73; the kept run starts at 65).
constexpr int kAssetSoundWord = 73 - 65;

int CompactSoundIndex(const std::vector<ZWSoundEntry>& entries, int e) {
    if (e < 0 || size_t(e) >= entries.size()) return -1;
    int skipped = 0;
    for (int i = 0; i <= e; ++i) {
        const uint32_t f = entries[size_t(i)].flags;
        skipped += (f & (0x200u | 0x80u)) || ((f & (0x4u | 0x10u)) && !(f & 0x8u)) ? 1 : 0;
    }
    return e - skipped;
}

void ZWMap::MarkUnusedSounds(uint32_t groupMask, int area) {
    uint32_t mask[kZWSoundGroups / 32] = {groupMask, 0, 0, 0};
    MarkUnusedSoundGroups(mask, area);
}

void ZWMap::MarkUnusedSoundGroups(const uint32_t mask[kZWSoundGroups / 32], int area, const uint32_t* extra,
                                  size_t extraCount) {
    constexpr uint32_t kUnreferenced = 0x10, kAlwaysKept = 0x200 | 0x8C;
    ZWMapDataStore* store = m_mapDataStore;
    auto selected = [&](int g) { return (mask[g / 32] >> (g % 32)) & 1u; };
    auto soundsOf = [&](int g) -> std::vector<ZWSoundEntry>* { return store ? &store->sounds[g][0] : nullptr; };
    // 1. One bitset per group, each led by its word count; selected groups start all used.
    size_t largest = 0;
    for (int g = 0; g < kZWSoundGroups; ++g)
        if (std::vector<ZWSoundEntry>* s = soundsOf(g)) largest = std::max(largest, s->size());
    std::vector<uint32_t> usage;
    std::vector<size_t> at(kZWSoundGroups);
    for (int g = 0; g < kZWSoundGroups; ++g) {
        std::vector<ZWSoundEntry>* s = soundsOf(g);
        size_t words = selected(g) && s && !s->empty() ? (s->size() + 31) / 32 : 1;
        usage.push_back(uint32_t(words));
        at[size_t(g)] = usage.size();
        usage.resize(usage.size() + words, 0u);
        if (selected(g) && s)
            for (size_t i = 0; i < s->size(); ++i) usage[at[size_t(g)] + i / 32] |= 1u << (i % 32);
        if (selected(g) && s)
            for (ZWSoundEntry& e : *s) e.flags &= ~kUnreferenced;
    }
    // 2, 3. Count the references of the area.
    size_t stride = largest + 2;
    std::vector<uint32_t> counters(size_t(kZWSoundGroups) * stride, 0);
    auto count = [&](uint32_t ref) {
        if (ref == 0xFFFFFFFFu) return;
        uint32_t g = ref >> 16, i = ref & 0xFFFFu;
        if (g < uint32_t(kZWSoundGroups) && i < stride) ++counters[g * stride + i];
    };
    if (area >= 0 && area < kZWMaxAreas) {
        for (int i = 0; m_sounds.data[area] && i < m_sounds.count[area]; ++i) {
            const ZWSoundRecord* s = m_sounds.At(area, i);
            if (!(s->fileValues[0] & 8u)) count(s->fileValue);
        }
        for (int i = 0; i < m_sequences[area].Count(); ++i) {
            const ZWSequence* q = static_cast<const ZWSequence*>(m_sequences[area].At(i, sizeof(ZWSequence)));
            for (const ZWSequenceTrack& t : q->tracks) {
                if (t.type != 7) continue;
                for (const ZWSequenceKey& k : t.keys) {
                    uint32_t word = k.kind == 0 ? 0 : k.kind == 1 ? 8 : 0xFFFF;
                    if (word != 0xFFFF && k.data && k.size >= (word + 1) * 4) count(LoadLE32(k.data + word * 4));
                }
            }
        }
        for (int i = 0; m_particleSystems.data[area] && i < m_particleSystems.count[area]; ++i) {
            const ZWParticleSystemInstance* p = m_particleSystems.At(area, i);
            if (p->soundBlock)
                for (int k = 0; k < 3; ++k) count(static_cast<const uint32_t*>(p->soundBlock)[k]);
        }
        for (int i = 0; m_constraints.data[area] && i < m_constraints.count[area]; ++i) {
            const ZWConstraint* c = m_constraints.At(area, i);
            if (c->kind == 10)
                for (int k = 4; k < 7; ++k) count(c->params[k]);
        }
        // The area's Sound Control elements that play a sound.
        for (int i = 0; i < m_graphElements[area].Count(); ++i) {
            const GSElement* const* e = static_cast<const GSElement* const*>(m_graphElements[area].At(i, sizeof(void*)));
            uint32_t sound = 0;
            if (e && *e && GSElementSoundReference(**e, &sound)) count(sound);
        }
    }
    // Every asset's ten sound references (asset words 73..82), then the caller's references.
    if (store)
        for (int g = 0; g < kZWAssetGroups; ++g)
            for (const ZWAssetExtra& x : store->assetExtras[g])
                for (int k = 0; k < 10; ++k) count(x.words[kAssetSoundWord + k]);
    for (size_t k = 0; extra && k < extraCount; ++k) count(extra[k]);
    // 4. Unused sounds of the selected groups lose the bit of their compact index (the index among the entries
    // that are loaded one by one), then are flagged unreferenced.
    for (int g = 0; g < kZWSoundGroups; ++g) {
        std::vector<ZWSoundEntry>* s = soundsOf(g);
        if (!selected(g) || !s) continue;
        auto unused = [&](size_t i) {
            return !((*s)[i].flags & kAlwaysKept) && !(i < stride && counters[size_t(g) * stride + i]);
        };
        for (size_t i = 0; i < s->size(); ++i) {
            const int bit = unused(i) ? CompactSoundIndex(*s, int(i)) : -1;
            if (bit >= 0) usage[at[size_t(g)] + size_t(bit) / 32] &= ~(1u << (bit % 32));
        }
        for (size_t i = 0; i < s->size(); ++i) {
            ZWSoundEntry& e = (*s)[i];
            e.flags = unused(i) ? (e.flags | kUnreferenced) : (e.flags & ~kUnreferenced);
        }
    }
    m_services.soundUsage.Clear();
    if (!usage.empty() && m_services.soundUsage.Resize(int(usage.size())))
        std::memcpy(m_services.soundUsage.begin(), usage.data(), usage.size() * 4);
}
