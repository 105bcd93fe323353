// The per-area block: a 23-word header and 42 base sections, then the game sections.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "app/core/console.h"
#include "app/core/engine_heap.h"
#include "world/map_coordinates.h"
#include "world/sections/area_records.h"
#include "world/sections/graph_elements.h"
#include "world/sections/map_data.h"
#include "world/sections/map_data_store.h"
#include "world/sections/map_effects.h"
#include "world/sections/word_stream.h"

namespace {

// Header word of each header-counted section (0: the section has its own count or none).
constexpr int kHeaderWordOfSection[kZWAreaSections] = {
    0, 2, 3, 0, 19, 20, 5, 6, 7, 11, 12, 13, 0, 8, 9, 10, 0, 14, 15, 16, 17, 18, 21, 22,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0};

constexpr auto F = WordAsFloat;
constexpr auto W = FloatAsWord;
float AtLeast(float v, float low) { return v < low ? low : v; }

// A content record's words 15-29: its loaded rounds per weapon slot, one byte each from the low byte of word 15 up
// (byte-exact little-endian), the rest reserved and written 0. Files written before the rounds hold 0 there.
constexpr int kContentRoundsWord = 15, kContentRoundsWords = 15;
static_assert(kZWContentWeaponSlots <= 4 * kContentRoundsWords, "the rounds fit the reserved words");
void ReadSlotRounds(const uint32_t* w, uint8_t* rounds) {
    for (int k = 0; k < kZWContentWeaponSlots; ++k) rounds[k] = uint8_t(w[kContentRoundsWord + k / 4] >> (8 * (k % 4)));
}
void WriteSlotRounds(const uint8_t* rounds, uint32_t* w) {
    std::memset(w + kContentRoundsWord, 0, kContentRoundsWords * 4);
    for (int k = 0; k < kZWContentWeaponSlots; ++k) w[kContentRoundsWord + k / 4] |= uint32_t(rounds[k]) << (8 * (k % 4));
}

// Reads one block; with map null it only walks and checks the block.
class AreaReader {
public:
    AreaReader(ZWWordReader& r, ZWMap* map, ZWMap& game, int area) : m_r(r), m_map(map), m_game(game), m_area(area) {}

    void Run(const uint32_t* header) {
        std::memcpy(m_counts, header, sizeof m_counts);
        if (m_map) Prepare();
        for (int s = 1; s <= 42 && m_r.Ok(); ++s) Section(s);
        // The game map's sections follow the base sections.
        if (m_r.Ok()) m_game.ReadGameAreaSections(m_r, m_map != nullptr);
        if (m_r.Ok() && m_map) {
            // Whatever follows the base sections belongs to the game map; keep it as it stands.
            ZWAreaDataStore* as = ZWGetAreaDataStore(*m_map, m_area);
            size_t rest = m_r.RemainingBytes();
            const uint8_t* p = m_r.Data() + m_r.Pos();
            if (as) as->gameTail.assign(p, p + rest);
        }
    }

private:
    uint32_t Count(int s) const { return m_counts[kHeaderWordOfSection[s]]; }
    ZWAreaDataStore* Area() { return m_map ? ZWGetAreaDataStore(*m_map, m_area) : nullptr; }

    void Prepare() {
        ZWMap& m = *m_map;
        ZWAreaHeader& h = m.m_areaHeaders[m_area];
        ZWReleaseAreaData(m, m_area);
        for (ZWRect& rect : h.rects) rect.FreeOwnedBlocks();
        for (int e = 0; e < h.edges.Count(); ++e) h.edges.At(e)->FreeOwnedBlocks();
        for (int c = 0; c < m.m_content.count[m_area] && m.m_content.data[m_area]; ++c)
            m.m_content.data[m_area][c].FreeOwnedBlocks();
        for (int c = 0; c < m.m_connectedContent.count[m_area] && m.m_connectedContent.data[m_area]; ++c)
            m.m_connectedContent.data[m_area][c].FreeOwnedBlocks();
        for (int t = 0; t < m.m_triggers.count[m_area] && m.m_triggers.data[m_area]; ++t) {
            EngineHeapFree(m.m_triggers.data[m_area][t].extraBlock);
            m.m_triggers.data[m_area][t].extraBlock = nullptr;
        }
        for (int t = 0; t <= kUidTableLastPerArea; ++t) UidTableDropArea(t, m_area);
        m.ReenterEditorRecordUids(m_area);

        SizeArray(h.rects, int(Count(1)), 256);
        h.edges.Grow(int(Count(2)));
        if (h.edges.data) std::memset(h.edges.data, 0, size_t(h.edges.capacity) * sizeof(ZWEdge));
        h.edges.SetCount(int(Count(2)));
        SizeColumn(m.m_content, Count(6));
        SizeColumn(m.m_connectedContent, Count(7));
        SizeColumn(m.m_lights, Count(8));
        SizeColumn(m.m_particleSystems, Count(11));
        SizeColumn(m.m_triggers, Count(13));
        SizeColumn(m.m_splines, Count(15));
        ZWAreaDataStore* as = Area();
        if (as)
            for (int s = 1; s <= 42; ++s) as->keptCount[s] = kHeaderWordOfSection[s] ? Count(s) : 0;
    }
    template <class T>
    void SizeArray(KLTArrayOf<T>& a, int n, int granule) {
        a.Clear();
        if (!a.ElementSize()) a.Init();
        if (n > 0 && (!a.KLTArray::Grow(n, granule) || !a.Resize(n))) m_r.Fail();
        if (a.data && a.capacity > 0) std::memset(a.data, 0, size_t(a.capacity) * sizeof(T));
    }
    template <class T>
    void SizeColumn(ZWAreaColumn<T>& c, uint32_t n) {
        c.count[m_area] = int32_t(n);
        if (!c.GrowToCount(m_area, 16)) {
            c.count[m_area] = 0;
            m_r.Fail();
            return;
        }
        if (c.data[m_area]) std::memset(static_cast<void*>(c.data[m_area]), 0, sizeof(T) * size_t(n));
    }

    // Extension: size word counting itself, then a 12-byte block when the size is above 4.
    void Extension(void** block) {
        size_t at = m_r.Offset();
        uint32_t size = m_r.U32();
        if (!m_r.Ok()) return;
        if (size == 4) return;
        if (size < 16 || (size & 3) || !m_r.CheckCount(size / 4 - 1, 1)) {
            m_r.FailAt(at);
            return;
        }
        uint32_t w[3];
        m_r.Words(w, 3);
        m_r.Skip(size / 4 - 4);
        if (block && m_r.Ok()) {
            if (!*block) *block = EngineHeapAlloc(12);
            if (*block) std::memcpy(*block, w, 12);
        }
    }

    void Section(int s) {
        size_t start = m_r.Pos();
        if (ZWIsAreaRecordSection(s)) {
            ZWReadAreaRecordSection(m_r, m_map, m_area, s, Count(s));
            return;
        }
        switch (s) {
        case 1: Rects(); return;
        case 2: Edges(); return;
        case 6: Content(); return;
        case 7: Connected(); return;
        case 8: Lights(); return;
        case 11: Particles(); return;
        case 13: Triggers(); return;
        case 15: Splines(); return;
        case 26: Tuning(m_map ? m_map->m_soundTuning1 : nullptr, 7, 1); return;
        case 27: Tuning(m_map ? m_map->m_soundTuning2 : nullptr, 6, 2); return;
        case 28: Tuning(m_map ? m_map->m_soundTuning3 : nullptr, 6, 3); return;
        case 29: Tuning(m_map ? m_map->m_soundTuning4 : nullptr, 25, 4); return;
        case 30: Tuning(m_map ? m_map->m_soundTuning5 : nullptr, 16, 5); return;
        case 35: Tuning(m_map ? &m_map->m_soundTriples[0][0] : nullptr, 6, 0); return;
        case 34: ZWReadGraphElements(m_r, m_map, m_area); return;
        case 39: {
            ZWMapDataStore* ms = m_map ? ZWGetMapDataStore(*m_map) : nullptr;
            ZWReadMapEffects(m_r, ms ? &ms->effects : nullptr);
            if (ms && m_r.Ok()) ZWRefreshEffectGroups(*m_map);
            return;
        }
        default: break;
        }
        Untyped(s);
        if (!m_r.Ok() || !m_map) return;
        const uint8_t* p = m_r.Data() + start;
        size_t n = m_r.Pos() - start;
        if (ZWAreaDataStore* as = Area()) as->kept[s].assign(p, p + n);
    }

    // Every base section has its reader; anything else is a fault of the chain.
    void Untyped(int) { m_r.Fail(); }

    // Positions, extents and heights of record i: finite and inside the map's bounds, else the block is refused at
    // the record, which is named with the value.
    // Content positions may also hold the map's "no place" value (generated door leaves of edges without a span).
    bool Coordinates(const char* record, uint32_t i, size_t at, std::initializer_list<float> values,
                     bool content = false) {
        if (!m_r.Ok()) return false;
        for (float v : values) {
            if (content ? ZWIsContentCoordinate(v) : ZWIsMapCoordinate(v)) continue;
            ConsolePrint("Map data: %s %u of area %d has a coordinate out of range (%g)\n", record, i, m_area, double(v));
            m_r.FailAt(at);
            return false;
        }
        return true;
    }

    void Tuning(float* out, int n, int kind) {
        float v[25];
        for (int i = 0; i < n; ++i) v[i] = m_r.F32();
        if (!m_r.Ok() || !out) return;
        for (int i = 0; i < n; ++i) {
            float x = v[i];
            switch (kind) {
            case 1: x = i == 0 ? FloatClamp(x, 0.0f, 1.0f) : AtLeast(x, 0.0f); break;
            case 2: x = i < 2 ? AtLeast(x, 1.0f) : AtLeast(x, 0.0f); break;
            case 3: x = AtLeast(x, 0.0f); break;
            case 4: {
                // Values 0..6, then per run of six the fifth and sixth.
                int k = i < 7 ? -1 : (i - 7) % 6;
                if (i < 7 || k >= 4) x = FloatClamp(x, 0.0f, 1.0f);
                break;
            }
            case 5: x = (i < 3 || (i >= 6 && i < 10)) ? AtLeast(x, 0.0f) : (i < 6 ? FloatClamp(x, 0.0f, 1.0f) : x); break;
            default: break;
            }
            out[i] = x;
        }
    }

    void Rects() {
        uint32_t n = Count(1);
        if (!m_r.CheckCount(n, 17)) return;
        for (uint32_t i = 0; i < n && m_r.Ok(); ++i) {
            const size_t at = m_r.Offset();
            uint32_t w[14];
            m_r.Words(w, 14);
            if (!Coordinates("rectangle", i, at, {F(w[1]), F(w[2]), F(w[3]), F(w[4]), F(w[5]), F(w[6])})) return;
            const uint8_t* bytes[2] = {};
            uint32_t rows[2] = {}, rowSize[2] = {};
            for (int b = 0; b < 2; ++b) {
                rows[b] = m_r.U32();
                if (!rows[b]) continue;
                rowSize[b] = m_r.U32();
                uint64_t size = uint64_t(rows[b]) * rowSize[b];
                if (size > 0x7FFFFFF0u) m_r.Fail();
                bytes[b] = m_r.PaddedBytes(size);
            }
            uint32_t g = m_r.U32();
            ZWRect* rect = m_map && m_r.Ok() ? m_map->m_areaHeaders[m_area].rects.At(int(i)) : nullptr;
            Extension(rect ? &rect->tailBlock : nullptr);
            if (!rect || !m_r.Ok()) continue;
            rect->uid = w[0];
            rect->x1 = F(w[1]), rect->y1 = F(w[2]), rect->x2 = F(w[3]), rect->y2 = F(w[4]);
            rect->top = F(w[5]), rect->base = F(w[6]);
            rect->assetRef[0] = int32_t(w[7]), rect->assetRef[1] = int32_t(w[8]);
            rect->flags = w[9];
            if (std::fabs(rect->x1 - rect->x2) < 1.01f || std::fabs(rect->y1 - rect->y2) < 1.01f) rect->flags |= 2;
            rect->dirtRef[0] = w[10], rect->mappingFlags[0] = w[11];
            rect->dirtRef[1] = w[12], rect->mappingFlags[1] = w[13];
            rect->word2 = g;
            rect->region = rect->above = rect->below = -1;
            rect->reverbIndex = rect->hdrIndex = rect->aoIndex = -1;
            rect->firstWall = -1;
            for (int32_t& head : rect->sideHead) head = -1;
            for (int b = 0; b < 2; ++b)
                if (rows[b]) m_map->SetRectDataBlob(int(i), b, rows[b], rowSize[b], bytes[b]);
            UidTableAdd(kUidRect, w[0], int(i));
        }
    }

    void Edges() {
        uint32_t n = Count(2);
        if (!m_r.CheckCount(n, 27)) return;
        for (uint32_t i = 0; i < n && m_r.Ok(); ++i) {
            const size_t at = m_r.Offset();
            uint32_t w[23];
            m_r.Words(w, 23);
            if (!Coordinates("edge", i, at, {F(w[4]), F(w[5]), F(w[6]), F(w[7]), F(w[22])})) return;
            uint32_t count = m_r.U32(), stride = m_r.U32();
            uint64_t size = uint64_t(count) * stride;
            if (size > 0x7FFFFFF0u) m_r.Fail();
            const uint8_t* bytes = m_r.PaddedBytes(size);
            uint32_t second = m_r.U32();
            ZWEdge* e = m_map && m_r.Ok() ? m_map->m_areaHeaders[m_area].edges.At(int(i)) : nullptr;
            Extension(e ? &e->tailBlock : nullptr);
            if (!e || !m_r.Ok()) continue;
            e->uid = w[0];
            e->rectUid = w[1];
            e->side = int32_t(w[2]);
            e->flags = w[3] & ~6u;
            e->offset = F(w[4]), e->length = F(w[5]), e->baseOffset = F(w[6]), e->height = F(w[7]);
            e->linkWord = int32_t(w[8]);
            e->assetRef = int32_t(w[9]);
            e->assetLink2 = int32_t(w[10]);
            e->placement = w[11];
            e->fileWord12 = w[12];
            for (int k = 0; k < 4; ++k) e->words4[k] = w[13 + k];
            e->floats3[1] = F(w[17]), e->floats3[2] = F(w[18]), e->floats3[0] = F(w[19]);
            e->words2[0] = w[20], e->words2[1] = w[21];
            e->float1 = F(w[22]);
            e->wordAfterBlob = second;
            e->rectIndex = e->pairedEdge = e->neighbourRect = -1;
            e->doorRecord = -1;
            e->nextEdge = -1;
            e->wetBump[3] = 0xFFFFFFu;
            if (size) e->SetDataBlob(count, stride, bytes);
            UidTableAdd(kUidEdge, w[0], int(i));
        }
    }

    void Content() {
        uint32_t n = Count(6);
        if (!m_r.CheckCount(n, 84)) return;
        for (uint32_t i = 0; i < n && m_r.Ok(); ++i) {
            const size_t at = m_r.Offset();
            uint32_t w[82];
            m_r.Words(w, 82);
            if (!Coordinates("content item", i, at, {F(w[6]), F(w[7]), F(w[8])}, true)) return;
            uint32_t pairs = w[30];
            const uint8_t* keyed = m_r.CheckCount(pairs, 2) ? m_r.PaddedBytes(uint64_t(pairs) * 8) : nullptr;
            uint32_t values = m_r.Count(1);
            std::vector<uint32_t> list(m_r.Ok() ? values : 0);
            m_r.Words(list.data(), list.size());
            ZWContent* c = m_map && m_r.Ok() ? m_map->m_content.At(m_area, int(i)) : nullptr;
            Extension(c ? &c->tailBlock : nullptr);
            if (!c || !m_r.Ok()) continue;
            c->uid = w[0];
            c->assetRef = int32_t(w[3]);
            uint32_t flags = w[5];
            flags = (flags & 0x100u) ? (flags | 4u) : (flags & ~4u);
            c->flags = flags;
            uint32_t a = w[4] & 0xFFu;
            if (flags & 0x4000000u) a |= 1u;
            a |= (w[32] & 1u) << 8 | (w[33] & 1u) << 9 | (w[34] & 7u) << 27 | (w[35] & 1u) << 10 |
                 (w[37] & 0xFFu) << 19;
            a |= ((flags >> 21) & 7u) << 11;
            c->attributes = a;
            c->position = {F(w[6]), F(w[7]), F(w[8]), 0.0f};
            c->savedPosition = c->position;
            Vec4 b = {F(w[9]), F(w[10]), F(w[11]), 0.0f}, o = {F(w[12]), F(w[13]), F(w[14]), 0.0f};
            m_map->SetContentTransform(b, o, c);
            c->region = -1;
            c->indexWords[0] = c->indexWords[1] = -1;
            if (pairs) {
                void* p = c->parts.AddZeroed(int(pairs), 8);
                if (p) std::memcpy(p, keyed, size_t(pairs) * 8);
            }
            for (uint32_t k = 0; k < values; ++k) c->SetIndexedValue(int(k), int32_t(list[k]));
            // A pair of two zero words is no pair; the list ends at the last one that is.
            for (int k = 0; k < kZWContentFixedPairs; ++k)
                if (w[45 + 2 * k] || w[46 + 2 * k]) c->SetPair(k, w[45 + 2 * k], F(w[46 + 2 * k]));
            c->lastWord = w[1];
            c->words1[0] = w[2], c->words1[1] = w[31], c->words1[2] = w[38];
            std::memcpy(c->fileValues, w + 39, sizeof c->fileValues);
            c->wordAfterPairs = w[77];
            std::memcpy(c->liveValues, w + 78, sizeof c->liveValues);
            std::memcpy(c->savedValues, w + 78, sizeof c->savedValues);
            ReadSlotRounds(w, c->slotRounds);
            UidTableAdd(kUidContent, w[0], int(i));
        }
    }

    void Connected() {
        uint32_t n = Count(7);
        if (!m_r.CheckCount(n, 20)) return;
        for (uint32_t i = 0; i < n && m_r.Ok(); ++i) {
            const size_t at = m_r.Offset();
            uint32_t w[19];
            m_r.Words(w, 19);
            if (!Coordinates("connected content item", i, at, {F(w[6]), F(w[7]), F(w[8])}, true)) return;
            ZWConnectedContent* c = m_map && m_r.Ok() ? m_map->m_connectedContent.At(m_area, int(i)) : nullptr;
            Extension(c ? &c->ownedBlock : nullptr);
            if (!c || !m_r.Ok()) continue;
            c->uid = w[0];
            c->region = -1;
            c->position = {F(w[6]), F(w[7]), F(w[8]), 0.0f};
            m_map->SetConnectedContentVectors(int(i), {F(w[9]), F(w[10]), F(w[11]), 0.0f},
                                              {F(w[12]), F(w[13]), F(w[14]), 0.0f});
            c->tag = w[1];
            c->words1[0] = w[2], c->words1[1] = w[3];
            c->words2[0] = w[5], c->words2[1] = w[4], c->words2[2] = w[15], c->words2[3] = w[16];
            c->valuesGH[0] = w[17], c->valuesGH[1] = w[18];
            UidTableAdd(kUidConnectedContent, w[0], int(i));
        }
    }

    void Lights() {
        uint32_t n = Count(8);
        if (!m_r.CheckCount(n, 59)) return;
        for (uint32_t i = 0; i < n && m_r.Ok(); ++i) {
            const size_t at = m_r.Offset();
            uint32_t w[59];
            m_r.Words(w, 59);
            if (!Coordinates("light", i, at, {F(w[10]), F(w[11]), F(w[12])})) return;
            ZWLight* l = m_map && m_r.Ok() ? m_map->m_lights.At(m_area, int(i)) : nullptr;
            if (!l) continue;
            l->uid = w[0];
            l->fileValue1 = w[1];
            l->valueA = w[2];
            l->kind = w[3];
            l->halfStrength = w[4];
            l->valueD = w[5], l->valueE = w[6];
            l->flags = l->savedFlags = w[7];
            l->valueF = w[8];
            l->boundUid = w[9];
            l->state = (w[7] & 0x20u) ? 0x11u : 1u;
            l->region = -1;
            l->position = {F(w[10]), F(w[11]), F(w[12]), 0.0f};
            l->savedPosition = l->position;
            l->SetVectorPair({F(w[13]), F(w[14]), F(w[15]), 0.0f}, {F(w[16]), F(w[17]), F(w[18]), 0.0f});
            const float colour[4] = {F(w[19]), F(w[20]), F(w[21]), F(w[22])};
            const float second[4] = {F(w[23]), F(w[24]), F(w[25]), F(w[26])};
            l->SetColour(colour);
            l->SetSecondColour(second);
            l->innerRadius = F(w[27]);
            l->radius = F(w[28]);
            l->kind1Radii[0] = F(w[29]), l->kind1Radii[1] = F(w[30]);
            std::memcpy(l->savedRadii, w + 27, 16);
            std::memcpy(l->values, w + 31, 20);
            std::memcpy(l->savedValues, w + 31, 20);
            std::memcpy(l->keptValues, w + 36, sizeof l->keptValues);
            std::memcpy(l->tailValues, w + 54, sizeof l->tailValues);
            UidTableAdd(kUidLight, w[0], int(i));
        }
    }

    void Particles() {
        uint32_t n = Count(11);
        if (!m_r.CheckCount(n, 57)) return;
        for (uint32_t i = 0; i < n && m_r.Ok(); ++i) {
            const size_t at = m_r.Offset();
            ZWEffectLayer layer;
            ZWReadParticleRecord(m_r, layer, false);
            const Vec4& q = layer.record.position;
            if (!Coordinates("particle system", i, at, {q.x, q.y, q.z})) return;
            ZWParticleSystemInstance* p = m_map && m_r.Ok() ? m_map->m_particleSystems.At(m_area, int(i)) : nullptr;
            if (!p) continue;
            *p = layer.record;
            p->region = -1;
            if (p->flags & 8u) {
                for (int k = 0; k < 3; ++k) p->SetAssetRef(k, int32_t(layer.sound[k]));
                p->SetScale(F(layer.sound[3]));
                p->SetOffset(0, F(layer.sound[4]));
                p->SetOffset(1, F(layer.sound[5]));
            }
            p->SetSavedPlacement(p->position);
            UidTableAdd(kUidParticleSystem, p->uid, int(i));
        }
    }

    void Triggers() {
        uint32_t n = Count(13);
        if (!m_r.CheckCount(n, 17)) return;
        for (uint32_t i = 0; i < n && m_r.Ok(); ++i) {
            const size_t at = m_r.Offset();
            uint32_t w[8];
            m_r.Words(w, 8);
            if (!Coordinates("trigger", i, at, {F(w[2]), F(w[3]), F(w[4]), F(w[5]), F(w[6]), F(w[7])})) return;
            char name[32];
            m_r.Name(name, 32);
            uint32_t flags = m_r.U32();
            uint32_t extra[6] = {};
            int extraWords = (flags & 2u) ? 6 : ((flags & 0x400u) ? 2 : 0);
            m_r.Words(extra, size_t(extraWords));
            AreaTrigger* t = m_map && m_r.Ok() ? m_map->m_triggers.At(m_area, int(i)) : nullptr;
            if (!t) continue;
            t->uid = w[0];
            t->word1 = w[1];
            float a[3] = {F(w[2]), F(w[3]), F(w[4])}, b[3] = {F(w[5]), F(w[6]), F(w[7])};
            t->flags = 0;
            InitNamedBox(*t, a, b, name, flags);
            t->region = -1;
            if (extraWords == 6) t->SetCentreData(extra);
            else if (extraWords && t->extraBlock) std::memcpy(t->extraBlock, extra, size_t(extraWords) * 4);
            UidTableAdd(kUidTrigger, w[0], int(i));
        }
    }

    void Splines() {
        uint32_t n = Count(15);
        if (!m_r.CheckCount(n, 15)) return;
        for (uint32_t i = 0; i < n && m_r.Ok(); ++i) {
            uint32_t uid = m_r.U32(), tag = m_r.U32();
            char name[32];
            m_r.Name(name, 32);
            uint32_t w[5];
            m_r.Words(w, 5);
            uint32_t knots = w[0];
            std::vector<uint32_t> k(m_r.CheckCount(knots, 5) ? size_t(knots) * 5 : 0);
            const size_t at = m_r.Offset();
            m_r.Words(k.data(), k.size());
            for (size_t j = 0; j < k.size(); j += 5)
                if (!Coordinates("spline", i, at + j * 4, {F(k[j]), F(k[j + 1]), F(k[j + 2])})) return;
            ZWSpline* s = m_map && m_r.Ok() ? m_map->m_splines.At(m_area, int(i)) : nullptr;
            if (!s) continue;
            s->uid = uid;
            s->word2 = tag;
            std::memcpy(s->name, name, sizeof name);
            s->tangentMode = int32_t(w[1]);
            s->flags = (w[2] & 0x20000000u) ? (w[2] | 0x40000000u) : w[2];
            s->fileValues[0] = w[3], s->fileValues[1] = w[4];
            if (knots) {
                s->knots = static_cast<ZWSplineKnot*>(EngineHeapAlloc(sizeof(ZWSplineKnot) * knots));
                if (!s->knots) {
                    ConsolePrint("Map data: out of memory for %u spline knots\n", knots);
                    continue;
                }
                std::memset(s->knots, 0, sizeof(ZWSplineKnot) * knots);
                for (uint32_t j = 0; j < knots; ++j) {
                    const uint32_t* q = &k[size_t(j) * 5];
                    s->knots[j].position = {F(q[0]), F(q[1]), F(q[2]), F(q[3])};
                    s->knots[j].words[0] = q[4];
                }
                s->knotCount = int32_t(knots);
            }
            s->UpdateLengths();
            UidTableAdd(kUidSpline, uid, int(i));
        }
    }

    ZWWordReader& m_r;
    ZWMap* m_map;
    ZWMap& m_game;
    int m_area;
    uint32_t m_counts[kZWAreaHeaderWords] = {};
};

// Writes the current area's block; with a null buffer the writer only counts.
class AreaWriter {
public:
    AreaWriter(ZWWordWriter& w, ZWMap& map, int area, int leaveOut, int emptyForm)
        : m_w(w), m_map(map), m_area(area), m_empty(emptyForm != 0), m_leaveOut(leaveOut != 0) {
        m_as = map.m_mapDataStore ? map.m_mapDataStore->areas[area].get() : nullptr;
        m_ms = map.m_mapDataStore;
    }

    void Run() {
        ZWAreaHeader& h = m_map.m_areaHeaders[m_area];
        uint32_t counts[kZWAreaHeaderWords] = {};
        counts[0] = kZWMapDataMagic;
        counts[1] = ZWDataVersion(m_map);
        counts[2] = uint32_t(std::max(h.rects.Count(), 0));
        counts[3] = uint32_t(std::max(h.edges.Count(), 0));
        counts[5] = uint32_t(std::max(m_map.m_content.count[m_area], 0));
        counts[6] = uint32_t(std::max(m_map.m_connectedContent.count[m_area], 0));
        counts[7] = uint32_t(std::max(m_map.m_lights.count[m_area], 0));
        counts[8] = uint32_t(std::max(m_map.m_triggers.count[m_area], 0));
        counts[10] = uint32_t(std::max(m_map.m_splines.count[m_area], 0));
        counts[13] = uint32_t(std::max(m_map.m_particleSystems.count[m_area], 0));
        for (int s = 1; s <= 42; ++s) {
            int hw = kHeaderWordOfSection[s];
            if (ZWIsHeaderCountedRecordSection(s)) counts[hw] = ZWAreaRecordHeaderCount(m_map, m_area, s);
            else if (hw && !IsTyped(s)) counts[hw] = m_as ? m_as->keptCount[s] : 0;
        }
        // The empty form has no counted records at all, so its sections are empty too.
        if (m_empty)
            for (int k = 2; k < kZWAreaHeaderWords; ++k) counts[k] = 0;
        std::memcpy(m_counts, counts, sizeof counts);
        m_w.Words(counts, kZWAreaHeaderWords);
        for (int s = 1; s <= 42; ++s) Section(s);
        m_map.WriteGameAreaSections(m_w);
        if (m_as && !m_as->gameTail.empty()) m_w.PaddedBytes(m_as->gameTail.data(), m_as->gameTail.size());
    }

private:
    static bool IsTyped(int s) {
        return s == 1 || s == 2 || s == 6 || s == 7 || s == 8 || s == 11 || s == 13 || s == 15;
    }
    void Extension(const void* block) {
        if (!block) {
            m_w.U32(4);
            return;
        }
        m_w.U32(16);
        m_w.Words(static_cast<const uint32_t*>(block), 3);
    }
    void Kept(int s) {
        const std::vector<uint8_t>* bytes = m_as && !m_empty ? &m_as->kept[s] : nullptr;
        if (bytes && !bytes->empty()) {
            m_w.PaddedBytes(bytes->data(), bytes->size());
            return;
        }
        // An empty section: its count word.
        m_w.U32(0);
    }

    void Section(int s) {
        if (ZWIsAreaRecordSection(s)) {
            ZWWriteAreaRecordSection(m_w, m_map, m_area, s, m_empty);
            return;
        }
        if (m_empty && IsTyped(s)) return;
        switch (s) {
        case 1: Rects(); break;
        case 2: Edges(); break;
        case 6: Content(); break;
        case 7: Connected(); break;
        case 8: Lights(); break;
        case 11: Particles(); break;
        case 13: Triggers(); break;
        case 15: Splines(); break;
        case 26: Floats(m_map.m_soundTuning1, 7); break;
        case 27: Floats(m_map.m_soundTuning2, 6); break;
        case 28: Floats(m_map.m_soundTuning3, 6); break;
        case 29: Floats(m_map.m_soundTuning4, 25); break;
        case 30: Floats(m_map.m_soundTuning5, 16); break;
        case 34:
            if (m_empty) m_w.U32(0);
            else ZWWriteAreaGraphElements(m_w, m_map, m_area, m_leaveOut);
            break;
        case 35: Floats(&m_map.m_soundTriples[0][0], 6); break;
        case 39: ZWWriteMapEffects(m_w, m_ms ? &m_ms->effects : nullptr); break;
        default: Kept(s); break;
        }
    }
    void Floats(const float* v, int n) {
        for (int i = 0; i < n; ++i) m_w.F32(v[i]);
    }

    void Rects() {
        ZWAreaHeader& h = m_map.m_areaHeaders[m_area];
        for (int i = 0; i < int(m_counts[2]); ++i) {
            const ZWRect& r = *h.rects.At(i);
            uint32_t w[14] = {r.uid, W(r.x1), W(r.y1), W(r.x2), W(r.y2), W(r.top), W(r.base),
                              uint32_t(r.assetRef[0]), uint32_t(r.assetRef[1]), r.flags & 0xFF16u,
                              r.dirtRef[0], r.mappingFlags[0], r.dirtRef[1], r.mappingFlags[1]};
            m_w.Words(w, 14);
            for (int b = 0; b < 2; ++b) {
                const uint8_t* block = static_cast<const uint8_t*>(r.dataBlock[b]);
                uint32_t head[3] = {};
                if (block) std::memcpy(head, block, 12);
                if (!block || !head[1]) {
                    m_w.U32(0);
                    continue;
                }
                m_w.U32(head[1]);
                m_w.U32(head[2]);
                m_w.PaddedBytes(block + 20, size_t(head[1]) * head[2]);
            }
            m_w.U32(r.word2);
            Extension(r.tailBlock);
        }
    }

    void Edges() {
        ZWAreaHeader& h = m_map.m_areaHeaders[m_area];
        for (int i = 0; i < int(m_counts[3]); ++i) {
            const ZWEdge& e = *h.edges.At(i);
            uint32_t w[23] = {e.uid, e.rectUid, uint32_t(e.side), e.flags, W(e.offset), W(e.length),
                              W(e.baseOffset), W(e.height), uint32_t(e.linkWord),
                              e.linkWord == -1 ? 0xFFFFFFFFu : uint32_t(e.assetRef), uint32_t(e.assetLink2),
                              e.placement, e.fileWord12, e.words4[0], e.words4[1], e.words4[2], e.words4[3],
                              W(e.floats3[1]), W(e.floats3[2]), W(e.floats3[0]), e.words2[0], e.words2[1],
                              W(e.float1)};
            m_w.Words(w, 23);
            ZWEdgeBlobHeader head = {};
            if (e.dataBlock) std::memcpy(&head, e.dataBlock, sizeof head);
            m_w.U32(head.width);
            m_w.U32(head.height);
            if (e.dataBlock)
                m_w.PaddedBytes(static_cast<const uint8_t*>(e.dataBlock) + sizeof head,
                                size_t(head.width) * head.height);
            m_w.U32(e.wordAfterBlob);
            Extension(e.tailBlock);
        }
    }

    void Content() {
        for (int i = 0; i < int(m_counts[5]); ++i) {
            const ZWContent& c = *m_map.m_content.At(m_area, i);
            uint32_t w[82] = {};
            uint32_t a = c.attributes;
            w[0] = c.uid;
            w[1] = c.lastWord, w[2] = c.words1[0], w[31] = c.words1[1], w[38] = c.words1[2];
            std::memcpy(w + 39, c.fileValues, sizeof c.fileValues);
            w[77] = c.wordAfterPairs;
            std::memcpy(w + 78, c.liveValues, sizeof c.liveValues);
            w[3] = uint32_t(c.assetRef);
            w[4] = a & 0xFFu;
            w[5] = c.flags;
            w[6] = W(c.position.x), w[7] = W(c.position.y), w[8] = W(c.position.z);
            w[9] = W(c.orientationB.x), w[10] = W(c.orientationB.y), w[11] = W(c.orientationB.z);
            w[12] = W(c.orientationA.x), w[13] = W(c.orientationA.y), w[14] = W(c.orientationA.z);
            WriteSlotRounds(c.slotRounds, w);
            for (int k = 0; k < kZWContentFixedPairs; ++k) {
                const bool held = c.fixedPairs.data && k < c.fixedPairs.count;
                w[45 + 2 * k] = held ? c.fixedPairs.data[k].key : 0;
                w[46 + 2 * k] = held ? W(c.fixedPairs.data[k].value) : 0;
            }
            int pairs = c.parts.Count() > 0 ? c.parts.Count() : 0;
            w[30] = uint32_t(pairs);
            w[32] = (a >> 8) & 1u, w[33] = (a >> 9) & 1u, w[34] = (a >> 27) & 7u, w[35] = (a >> 10) & 1u;
            w[36] = (a >> 11) & 0xFFu, w[37] = (a >> 19) & 0xFFu;
            m_w.Words(w, 82);
            if (pairs) m_w.PaddedBytes(c.parts.data, size_t(pairs) * 8);
            int values = c.indexedValues.Count() > 0 ? c.indexedValues.Count() : 0;
            m_w.U32(uint32_t(values));
            for (int k = 0; k < values; ++k) m_w.U32(uint32_t(*c.indexedValues.At(k)));
            Extension(c.tailBlock);
        }
    }

    void Connected() {
        for (int i = 0; i < int(m_counts[6]); ++i) {
            const ZWConnectedContent& c = *m_map.m_connectedContent.At(m_area, i);
            uint32_t w[19];
            w[0] = c.uid;
            w[1] = c.tag, w[2] = c.words1[0], w[3] = c.words1[1], w[4] = c.words2[1], w[5] = c.words2[0];
            w[15] = c.words2[2], w[16] = c.words2[3], w[17] = c.valuesGH[0], w[18] = c.valuesGH[1];
            w[6] = W(c.position.x), w[7] = W(c.position.y), w[8] = W(c.position.z);
            w[9] = W(c.vectors[0].x), w[10] = W(c.vectors[0].y), w[11] = W(c.vectors[0].z);
            w[12] = W(c.vectors[1].x), w[13] = W(c.vectors[1].y), w[14] = W(c.vectors[1].z);
            m_w.Words(w, 19);
            Extension(c.ownedBlock);
        }
    }

    void Lights() {
        for (int i = 0; i < int(m_counts[7]); ++i) {
            const ZWLight& l = *m_map.m_lights.At(m_area, i);
            uint32_t w[59];
            w[0] = l.uid;
            w[1] = l.fileValue1, w[2] = l.valueA, w[3] = l.kind, w[4] = l.halfStrength;
            w[5] = l.valueD, w[6] = l.valueE, w[7] = l.flags, w[8] = l.valueF, w[9] = l.boundUid;
            w[10] = W(l.position.x), w[11] = W(l.position.y), w[12] = W(l.position.z);
            std::memcpy(w + 13, l.values5, 12);
            std::memcpy(w + 16, l.values5 + 4, 12);
            std::memcpy(w + 19, l.values5 + 8, 32);
            w[27] = W(l.innerRadius), w[28] = W(l.radius);
            w[29] = W(l.kind1Radii[0]), w[30] = W(l.kind1Radii[1]);
            std::memcpy(w + 31, l.values, 20);
            std::memcpy(w + 36, l.keptValues, sizeof l.keptValues);
            std::memcpy(w + 54, l.tailValues, sizeof l.tailValues);
            m_w.Words(w, 59);
        }
    }

    void Particles() {
        for (int i = 0; i < int(m_counts[13]); ++i) {
            ZWEffectLayer layer;
            layer.record = *m_map.m_particleSystems.At(m_area, i);
            if (layer.record.soundBlock) std::memcpy(layer.sound, layer.record.soundBlock, sizeof layer.sound);
            else ZWDefaultSoundBlock(layer.sound);
            ZWWriteParticleRecord(m_w, layer, (layer.record.flags & 8u) != 0);
        }
    }

    void Triggers() {
        for (int i = 0; i < int(m_counts[8]); ++i) {
            const AreaTrigger& t = *m_map.m_triggers.At(m_area, i);
            uint32_t w[8] = {t.uid, t.word1, W(t.boxMin.x), W(t.boxMin.y), W(t.boxMin.z),
                             W(t.boxMax.x), W(t.boxMax.y), W(t.boxMax.z)};
            m_w.Words(w, 8);
            m_w.Name(t.name, 32);
            m_w.U32(t.flags);
            int extra = (t.flags & 2u) ? 6 : ((t.flags & 0x400u) ? 2 : 0);
            m_w.Words(static_cast<const uint32_t*>(t.extraBlock), size_t(extra));
        }
    }

    void Splines() {
        for (int i = 0; i < int(m_counts[10]); ++i) {
            const ZWSpline& s = *m_map.m_splines.At(m_area, i);
            int knots = s.knots && s.knotCount > 0 ? s.knotCount : 0;
            m_w.U32(s.uid);
            m_w.U32(s.word2);
            m_w.Name(s.name, 32);
            uint32_t w[5] = {uint32_t(knots), uint32_t(s.tangentMode), s.flags, s.fileValues[0], s.fileValues[1]};
            m_w.Words(w, 5);
            for (int k = 0; k < knots; ++k) {
                const ZWSplineKnot& n = s.knots[k];
                uint32_t q[5] = {W(n.position.x), W(n.position.y), W(n.position.z), W(n.position.w), n.words[0]};
                m_w.Words(q, 5);
            }
        }
    }

    ZWWordWriter& m_w;
    ZWMap& m_map;
    int m_area;
    bool m_empty;
    bool m_leaveOut;
    ZWAreaDataStore* m_as;
    ZWMapDataStore* m_ms;
    uint32_t m_counts[kZWAreaHeaderWords] = {};
};

// Byte-reversed copy of every word (a trailing part word is copied as it stands).
std::vector<uint8_t> SwappedCopy(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out(data, data + size);
    for (size_t i = 0; i + 4 <= size; i += 4) std::swap(out[i], out[i + 3]), std::swap(out[i + 1], out[i + 2]);
    return out;
}

}  // namespace

const char* ZWMapDataMessage(int code) {
    switch (code) {
    case kZWMapDataOk: return "";
    case kZWMapDataOutOfDate: return "Map data out of date";
    case kZWMapDataTooNew: return "Map data too new - need a newer build";
    default: return "Map data corrupt";
    }
}

uint32_t ZWDataVersion(ZWMap& map) {
    uint32_t v = map.GetDataVersion();
    return v ? v : kZWMapDataVersion;
}

std::vector<uint8_t> ZWSwapWords(const uint8_t* data, size_t size) { return SwappedCopy(data, size); }

// Walks (map null) or reads one block held in native order. Offsets are reported from base.
ZWMapDataStatus ZWReadAreaBlock(ZWMap* map, ZWMap& versionOf, int area, const uint8_t* block, size_t size,
                                size_t base) {
    ZWMapDataStatus st;
    ZWWordReader r(block, size, base);
    uint32_t header[kZWAreaHeaderWords];
    header[0] = r.U32();
    if (!r.Ok() || header[0] != kZWMapDataMagic) {
        st.code = kZWMapDataCorrupt;
        st.offset = base;
        return st;
    }
    header[1] = r.U32();
    uint32_t version = ZWDataVersion(versionOf);
    if (r.Ok() && header[1] != version) {
        st.code = header[1] < version ? kZWMapDataOutOfDate : kZWMapDataTooNew;
        st.offset = base + 4;
        return st;
    }
    r.Words(header + 2, kZWAreaHeaderWords - 2);
    if (r.Ok()) {
        if (map) map->MarkAreaUsed(area);
        AreaReader reader(r, map, versionOf, area);
        if (map) {
            ScopedWriteLock write(map->m_contentLock);
            ++map->m_mapDataLoading;
            reader.Run(header);
            --map->m_mapDataLoading;
        } else {
            reader.Run(header);
        }
    }
    if (!r.Ok()) {
        st.code = kZWMapDataCorrupt;
        st.offset = r.FailOffset();
        return st;
    }
    st.consumed = size;
    return st;
}

ZWMapDataStatus ZWLoadMapData(ZWMap& map, const uint8_t* block, size_t size) {
    ZWMapDataStatus st;
    int area = map.GetCurrentArea();
    if (!block || area < 0 || area >= kZWMaxAreas) {
        st.code = kZWMapDataCorrupt;
        ConsolePrint("%s (no block or no current area)\n", ZWMapDataMessage(st.code));
        return st;
    }
    std::vector<uint8_t> swapped;
    if (size >= 4 && LoadLE32(block) == kZWMapDataMagicSwapped) {
        swapped = SwappedCopy(block, size);
        block = swapped.data();
    }
    st = ZWReadAreaBlock(nullptr, map, area, block, size, 0);
    if (st.code == kZWMapDataOk) st = ZWReadAreaBlock(&map, map, area, block, size, 0);
    if (st.code != kZWMapDataOk)
        ConsolePrint("%s (at byte offset %zu of the area block)\n", ZWMapDataMessage(st.code), st.offset);
    return st;
}

static size_t WriteArea(ZWMap& map, uint8_t* out, size_t capacity, int leaveOut, int emptyForm) {
    int area = map.GetCurrentArea();
    if (area < 0 || area >= kZWMaxAreas || map.m_areaHeaders[area].rects.Count() <= 0) return 0;
    ZWWordWriter w(out, capacity);
    AreaWriter writer(w, map, area, leaveOut, emptyForm);
    writer.Run();
    return w.Ok() ? w.Size() : 0;
}

size_t ZWGetMapDataSize(ZWMap& map, int leaveOut, int emptyForm) {
    return WriteArea(map, nullptr, 0, leaveOut, emptyForm);
}

size_t ZWWriteAreaBlock(ZWMap& map, uint8_t* out, size_t capacity, int leaveOut, int emptyForm) {
    if (!out) return 0;
    // The derived wall bits are written from the area's current twins and links, whichever area was rebuilt
    // last and whatever was edited or loaded since. Neither changes a size: the size asked before still holds.
    map.LinkEdgeTwins();
    map.UpdateWallBorderFlags();
    size_t n = WriteArea(map, out, capacity, leaveOut, emptyForm);
    if (!n && map.GetRectCount() > 0)
        ConsolePrint("ZWSaveMapData: the buffer of %zu bytes is too small\n", capacity);
    return n;
}

size_t ZWSaveMapData(ZWMap& map, uint8_t* out, size_t capacity, int leaveOut, int emptyForm) {
    const size_t n = ZWWriteAreaBlock(map, out, capacity, leaveOut, emptyForm);
    // Written or not, the area's derived edges, regions and doors are recomputed afterwards.
    map.RebuildEdges();
    return n;
}
