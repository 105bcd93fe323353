// Particle-system commits (chain position 7): the instances of an area (uid table 14) and the map-wide
// definitions (uid table 29). The definition layout has been revised many times; every revision keeps its own
// kind and its own payload layout, so commits of older editors still apply.
#include <cstddef>
#include <cstring>

#include "editorlink/commit_records.h"
#include "editorlink/placed_commits.h"
#include "render/lighting/particles/psys_game.h"
#include "world/uid_table.h"

using namespace commit_records;

// The record's words from the uid to the damage value are the editor's words shifted by the two words after the
// uid (tag and the spare word).
static_assert(offsetof(ZWParticleSystemInstance, damageF) == (65 + 2) * 4);

uint32_t* ParticleInstanceEditorWord(ZWParticleSystemInstance& p, int w) {
    if (w < 0 || w >= kZWParticleEditorWords) return nullptr;
    if (w == 0) return &p.uid;
    // Position, spread, the direction bounds, acceleration and the angles; the running system's id and slot, the
    // flags; the two percentages, the saved placement and the damage pair. The words between (the particle count,
    // the names) are the editor's numbers, not the record's names: they stay in editorWords.
    if ((w >= 1 && w <= 24) || (w >= 37 && w <= 39) || (w >= 58 && w <= 65))
        return reinterpret_cast<uint32_t*>(&p) + w + 2;
    if (w == 67) return &p.word;
    if (w == 69) return &p.preset;
    return &p.editorWords[w];
}

namespace {

// One run of a definition revision: the payload words at from, from + 4, ... to go to the words from word on.
struct DefRun {
    uint16_t from, to, word;
};
struct DefRevision {
    uint32_t kind;
    const DefRun* runs;
    int count;
};

// The runs the revisions from 0x400003c8 share up to payload 412.
#define QEN_DEF_C8_HEAD                                                                                          \
    {12, 12, 9}, {16, 16, 3}, {20, 24, 11}, {28, 28, 10}, {32, 32, 108}, {36, 60, 13}, {64, 84, 42}, {88, 92, 52}, \
        {96, 300, 55}, {304, 308, 7}, {316, 316, 144}, {320, 348, 136}, {352, 352, 153}, {356, 384, 145},          \
        {388, 388, 48}
constexpr DefRun k31f[] = {{12, 12, 9},    {16, 20, 11},   {24, 24, 10},   {28, 48, 13},   {52, 56, 42},
                           {60, 60, 44},   {60, 60, 45},   {64, 64, 46},   {72, 72, 47},   {76, 80, 52},
                           {84, 288, 55},  {292, 296, 7},  {304, 304, 144}, {308, 336, 136}, {340, 340, 153},
                           {344, 372, 145}, {376, 376, 48}, {380, 380, 107}, {384, 384, 54}};
constexpr DefRun k343[] = {{12, 12, 9},    {16, 20, 11},   {24, 24, 10},    {28, 48, 13},    {52, 68, 42},
                           {76, 76, 47},   {80, 84, 52},   {88, 292, 55},   {296, 300, 7},   {308, 308, 144},
                           {312, 340, 136}, {344, 344, 153}, {348, 376, 145}, {380, 380, 48}, {384, 384, 107},
                           {388, 388, 54}};
constexpr DefRun k352[] = {{12, 12, 9},    {16, 16, 3},     {20, 24, 11},    {28, 28, 10},   {32, 52, 13},
                           {56, 72, 42},   {80, 80, 47},    {84, 88, 52},    {92, 296, 55},  {300, 304, 7},
                           {312, 312, 144}, {316, 344, 136}, {348, 348, 153}, {352, 380, 145}, {384, 384, 48},
                           {388, 388, 107}, {392, 392, 54}};
constexpr DefRun k39f[] = {{12, 12, 9},    {16, 16, 3},     {20, 24, 11},    {28, 28, 10},   {32, 56, 13},
                           {60, 76, 42},   {84, 84, 47},    {88, 92, 52},    {96, 300, 55},  {304, 308, 7},
                           {316, 316, 144}, {320, 348, 136}, {352, 352, 153}, {356, 384, 145}, {388, 388, 48},
                           {392, 392, 107}, {396, 396, 54}};
constexpr DefRun k3c6[] = {{12, 12, 9},    {16, 16, 3},     {20, 24, 11},    {28, 28, 10},    {32, 32, 108},
                           {36, 60, 13},   {64, 80, 42},    {88, 88, 47},    {92, 96, 52},    {100, 304, 55},
                           {308, 312, 7},  {320, 320, 144}, {324, 352, 136}, {356, 356, 153}, {360, 388, 145},
                           {392, 392, 48}, {396, 396, 107}, {400, 400, 54}};
constexpr DefRun k3c8[] = {QEN_DEF_C8_HEAD, {392, 400, 113}, {404, 408, 117}, {412, 412, 122}, {416, 416, 107},
                           {420, 420, 54}};
constexpr DefRun k3ca[] = {QEN_DEF_C8_HEAD, {392, 400, 113}, {404, 408, 117}, {412, 412, 122},
                           {416, 424, 119}, {428, 428, 107}, {432, 432, 54}};
constexpr DefRun k3dc[] = {QEN_DEF_C8_HEAD, {392, 400, 113}, {404, 408, 117}, {412, 412, 122}, {416, 424, 119},
                           {428, 464, 123}, {468, 468, 107}, {472, 472, 54}};
constexpr DefRun k3de[] = {QEN_DEF_C8_HEAD, {392, 400, 113}, {404, 408, 117}, {412, 412, 122}, {416, 424, 119},
                           {428, 472, 123}, {476, 476, 107}, {480, 480, 54}};
constexpr DefRun k3ea[] = {QEN_DEF_C8_HEAD, {392, 400, 109}, {404, 412, 113}, {416, 420, 117}, {424, 424, 122},
                           {428, 436, 119}, {440, 484, 123}, {488, 488, 107}, {492, 492, 54}};
constexpr DefRun k3f2[] = {{12, 12, 9},    {16, 28, 3},     {32, 36, 11},    {40, 40, 10},    {44, 44, 108},
                           {48, 72, 13},   {76, 96, 42},    {100, 104, 52},  {108, 312, 55},  {316, 320, 7},
                           {328, 328, 144}, {332, 360, 136}, {364, 364, 153}, {368, 396, 145}, {400, 400, 48},
                           {404, 412, 109}, {416, 424, 113}, {428, 432, 117}, {436, 436, 122}, {440, 448, 119},
                           {452, 496, 123}, {500, 500, 107}, {504, 504, 54}};
#undef QEN_DEF_C8_HEAD

template <size_t N>
constexpr DefRevision Rev(uint32_t kind, const DefRun (&runs)[N]) { return {kind, runs, int(N)}; }

constexpr DefRevision kRevisions[] = {
    Rev(0x4000031fu, k31f), Rev(0x40000343u, k343), Rev(0x40000352u, k352), Rev(0x4000039fu, k39f),
    Rev(0x400003c6u, k3c6), Rev(0x400003c8u, k3c8), Rev(0x400003cau, k3ca), Rev(0x400003dcu, k3dc),
    Rev(0x400003deu, k3de), Rev(0x400003eau, k3ea), Rev(0x400003ecu, k3ea), Rev(0x400003f2u, k3f2),
};

const DefRevision* FindRevision(uint32_t kind) {
    for (const DefRevision& r : kRevisions)
        if (r.kind == kind) return &r;
    return nullptr;
}

// The payload a revision reads: up to its last word.
uint32_t RevisionSize(const DefRevision& r) {
    uint32_t last = 12;
    for (int k = 0; k < r.count; ++k) last = r.runs[k].to > last ? r.runs[k].to : last;
    return last + 4;
}

void UpdateDefinition(ZWMap& map, const ZWCommit& c, const DefRevision& rev) {
    if (!c.Has(RevisionSize(rev))) return;
    const uint32_t uid = c.Word(0);
    const int i = RealUid(uid) ? UidTableFind(kUidParticleSystemDef, -1, uid) : -1;
    ZWParticleSystemDef* d = map.m_particleSystemDefs.At(i);
    if (!d) return;
    const float rate = c.Float(4);
    if (rev.kind != 0x4000031fu && rev.kind != 0x40000343u && rate < -1e9f) {
        map.DeleteParticleSystemDef(i);
        return;
    }
    d->words[20] = c.Word(4);
    const bool unscaled = rev.kind == 0x400003ecu || rev.kind == 0x400003f2u;
    d->words[2] = unscaled ? c.Word(8) : Bits(c.Float(8) * 30.0f);
    for (int k = 0; k < rev.count; ++k) {
        const DefRun& run = rev.runs[k];
        uint32_t word = run.word;
        for (uint32_t at = run.from; at <= run.to && word < 154; at += 4, ++word) d->words[word] = c.Word(at);
    }
}

void AddDefinition(ZWMap& map, const ZWCommit& c) {
    if (!c.Has(36)) return;
    const uint32_t uid = c.Word(32);
    if (!RealUid(uid) || UidTableFind(kUidParticleSystemDef, -1, uid) >= 0) {
        ++map.m_duplicateAdds;
        return;
    }
    const char* name = reinterpret_cast<const char*>(c.payload);
    const size_t length = strnlen(name, 32);
    const int i = map.AddParticleSystemDef(name, length);
    ZWParticleSystemDef* d = map.m_particleSystemDefs.At(i);
    if (!d) return;
    d->words[0] = uid;
    UidTableAdd(kUidParticleSystemDef, uid, i);
}

// The instance words of the update kinds after the uid and the position.
void UpdateInstanceWords(ZWParticleSystemInstance& p, const ZWCommit& c, bool withDamage) {
    auto put = [&](int word, uint32_t at) { *ParticleInstanceEditorWord(p, word) = c.Word(at); };
    for (int k = 0; k < 18; ++k) put(5 + k, 20 + 4 * uint32_t(k));
    put(25, 92);
    put(40, 96);
    for (int k = 0; k < 8; ++k) put(29 + k, 100 + 4 * uint32_t(k));
    for (int k = 0; k < 9; ++k) put(41 + k, 132 + 4 * uint32_t(k));
    for (int k = 0; k < 8; ++k) put(50 + k, 180 + 4 * uint32_t(k));
    put(59, 212);
    put(58, 216);
    if (withDamage) put(64, 220), put(65, 224);
    else p.damage = 0, p.damageF = 0.0f;
    p.word = 0;
}

void Instance(ZWMap& map, const ZWCommit& c, uint32_t kind) {
    const int area = map.GetCurrentArea();
    if (kind == 0x40000263u) {  // Add: name hash, position, uid, preset at 24 from a 28-byte payload
        if (!c.Has(24)) return;
        const uint32_t uid = c.Word(20);
        if (!RealUid(uid) || map.FindIndexByUid(kUidParticleSystem, uid) >= 0) {
            ++map.m_duplicateAdds;
            return;
        }
        const int i = map.AddParticleSystemInstance(c.Word(0), V4(c, 4), 1);
        ZWParticleSystemInstance* p = map.m_particleSystems.At(area, i);
        if (!p) return;
        p->uid = uid;
        UidTableAdd(kUidParticleSystem, uid, i);
        if (c.Has(28)) p->preset = c.Word(24);
        return;
    }
    const uint32_t uid = c.Word(0);
    const int i = map.FindIndexByUid(kUidParticleSystem, uid);
    ZWParticleSystemInstance* p = map.m_particleSystems.At(area, i);
    if (!p) return;
    if (kind == 0x4000026du) {
        map.DeleteParticleSystemInstance(i, 1);
        return;
    }
    if (!c.Has(8)) return;
    switch (kind) {
    case 0x40000264u:  // first form: the damage pair only from a 228-byte payload
        if (!c.Has(220)) return;
        p->position = V4(c, 4);
        UpdateInstanceWords(*p, c, c.Has(228));
        break;
    case 0x400003b9u: case 0x40000406u: {
        if (!c.Has(kind == 0x400003b9u ? 240 : 252)) return;
        p->position = p->worldPosition = V4(c, 4);
        UpdateInstanceWords(*p, c, true);
        for (int k = 0; k < 3; ++k) p->SetAssetRef(k, int32_t(c.Word(228 + 4 * uint32_t(k))));
        if (kind == 0x40000406u) p->SetScale(c.Float(240)), p->SetOffset(0, c.Float(244)), p->SetOffset(1, c.Float(248));
        break;
    }
    case 0x400003ebu: p->word = c.Word(4); break;
    case 0x4000037cu: {
        const uint32_t flags = c.Word(4);
        map.EnableParticleSystem(i, (flags & 1u) ? 0 : 1);
        if ((p = map.m_particleSystems.At(area, i))) p->flags = flags | (p->soundBlock ? 8u : 0u);
        break;
    }
    case 0x40000340u: p->angles[2] = c.Float(4); break;
    case 0x40000341u: p->angles[3] = c.Float(4); break;
    default: break;
    }
    // A moved instance moves its running system with the next particle pass.
    if ((kind == 0x40000264u || kind == 0x400003b9u || kind == 0x40000406u) && p->systemSlot)
        PSysRequestMove(int32_t(p->systemId), int32_t(p->systemSlot), p->position);
}

bool IsInstanceKind(uint32_t kind) {
    switch (kind) {
    case 0x40000263u: case 0x40000264u: case 0x400003b9u: case 0x40000406u: case 0x400003ebu: case 0x4000037cu:
    case 0x40000340u: case 0x40000341u: case 0x4000026du: return true;
    default: return false;
    }
}

}  // namespace

void ApplyParticleSystemCommit(ZWMap& map, const ZWCommit& c, uint32_t* kindWord) {
    const uint32_t kind = *kindWord;
    if (IsInstanceKind(kind)) {
        *kindWord = 0;
        Instance(map, c, kind);
    } else if (kind == 0x40000268u) {
        *kindWord = 0;
        AddDefinition(map, c);
    } else if (const DefRevision* rev = FindRevision(kind)) {
        *kindWord = 0;
        UpdateDefinition(map, c, *rev);
    }
}
