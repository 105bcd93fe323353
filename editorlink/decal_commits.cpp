// Decal templates (the map-wide map materials, found by key) and the area's placed decals (chain position 24).
// A template is the map material record: its level is the sub-template count, ranges A-D the U start, V start,
// U end and V end of each sub-template, value E its key, fades the diffuse and emissive decay rates and the
// permanent word.
#include <cstring>

#include "editorlink/commit_chain.h"
#include "editorlink/commit_records.h"
#include "editorlink/logic_commits.h"
#include "world/map.h"

namespace {

using commit_records::Bits;
using commit_records::FieldText;

constexpr int kSubTemplates = 5;
constexpr uint32_t kAddTemplateBytes = 60 + 32 * kSubTemplates;
constexpr int kDecalWords = 18;

bool IsTemplateKind(uint32_t kind) {
    return kind == 0x4000030cu || (kind >= 0x4000030eu && kind <= 0x4000031bu) || kind == 0x40000306u ||
           kind == 0x40000307u || kind == 0x400003cbu || kind == 0x40000378u;
}

void DefaultSubTemplate(ZWMapMaterial& m, int k, uint32_t key) {
    m.rangeA[k] = m.rangeB[k] = Bits(0.0f);
    m.rangeC[k] = m.rangeD[k] = Bits(1.0f);
    m.halfExtents[k][0] = m.halfExtents[k][1] = m.halfExtents[k][2] = 2.0f;
    m.halfExtents[k][3] = 0.0f;
    m.valueE[k] = key;
}

// Sub-template of a key among the template's counted ones; -1 none.
int FindSubTemplate(const ZWMapMaterial& m, uint32_t key) {
    for (int k = 0; k < int(m.level) && k < kSubTemplates; ++k)
        if (m.valueE[k] == key) return k;
    return -1;
}

void AddTemplate(ZWMap& map, const ZWCommit& c) {
    const uint32_t count = c.Word(56);
    if (!c.Has(kAddTemplateBytes) || count > uint32_t(kSubTemplates) || map.FindDecalTemplate(c.Word(0)) >= 0 ||
        map.m_decalTemplates.Count() >= kZWCommitListCap)
        return;
    ZWMapMaterial m = {};
    m.id = c.Word(0);
    ZWSetName(m.name, sizeof m.name, FieldText(c, 4, sizeof m.name).c_str());
    for (int t = 0; t < 3; ++t) m.textures[t] = int32_t(c.Word(36 + 4 * uint32_t(t)));
    m.fades[0] = c.Word(52);
    m.level = count;
    for (int k = 0; k < kSubTemplates; ++k) {
        const uint32_t at = 60 + 32 * uint32_t(k);
        m.rangeA[k] = c.Word(at), m.rangeC[k] = c.Word(at + 4), m.rangeB[k] = c.Word(at + 8);
        m.rangeD[k] = c.Word(at + 12);
        for (int a = 0; a < 3; ++a) m.halfExtents[k][a] = c.Float(at + 16 + 4 * uint32_t(a));
        m.valueE[k] = c.Word(at + 28);
    }
    map.m_decalTemplates.PushBack(m);
}

void TemplateKinds(ZWMap& map, const ZWCommit& c, uint32_t kind) {
    // Templates are the map's: a commit naming an area (its own area field not 0x7ff) is not one of them.
    if (CommitSlot(c.id) != 0) return;
    if (kind == 0x4000030cu) return AddTemplate(map, c);
    const int i = map.FindDecalTemplate(c.Word(0));
    ZWMapMaterial* m = map.m_decalTemplates.At(i);
    if (!m || !c.Has(4)) return;
    if (kind == 0x4000030eu) {
        map.m_decalTemplates.RemoveAt(i);
        return;
    }
    if (kind == 0x40000307u || !c.Has(8)) return;  // Decal Death Type: no change
    const uint32_t value = c.Word(4);
    switch (kind) {
    case 0x4000030fu: ZWSetName(m->name, sizeof m->name, FieldText(c, 4, sizeof m->name).c_str()); return;
    case 0x40000310u: case 0x40000311u: case 0x40000312u: m->textures[kind - 0x40000310u] = int32_t(value); return;
    case 0x40000306u: m->fades[0] = value; return;
    case 0x400003cbu: m->fades[1] = value; return;
    case 0x40000378u: m->fades[2] = value; return;
    case 0x40000313u:
        if (m->level < uint32_t(kSubTemplates)) DefaultSubTemplate(*m, int(m->level++), value);
        return;
    case 0x40000314u: {
        if (c.Word(0) == 0xFFFFFFFFu || m->level <= 1 || m->level > uint32_t(kSubTemplates)) return;
        const int k = FindSubTemplate(*m, value);
        if (k < 0) return;
        for (int j = k; j + 1 < int(m->level); ++j) {
            m->rangeA[j] = m->rangeA[j + 1], m->rangeB[j] = m->rangeB[j + 1];
            m->rangeC[j] = m->rangeC[j + 1], m->rangeD[j] = m->rangeD[j + 1];
            std::memcpy(m->halfExtents[j], m->halfExtents[j + 1], sizeof m->halfExtents[j]);
            m->valueE[j] = m->valueE[j + 1];
        }
        --m->level;
        return;
    }
    default: break;
    }
    // The UV and size kinds: one value of the sub-template with the key.
    const int k = c.Has(12) ? FindSubTemplate(*m, value) : -1;
    if (k < 0) return;
    const uint32_t v = c.Word(8);
    switch (kind) {
    case 0x40000315u: m->rangeA[k] = v; break;
    case 0x40000316u: m->rangeC[k] = v; break;
    case 0x40000317u: m->rangeB[k] = v; break;
    case 0x40000318u: m->rangeD[k] = v; break;
    default: m->halfExtents[k][kind - 0x40000319u] = c.Float(8); break;
    }
}

void PlacedKinds(ZWMap& map, const ZWCommit& c, uint32_t kind) {
    const int area = map.GetCurrentArea();
    if (area < 0 || area >= kZWMaxAreas) return;
    KLTArrayOf<ZWAreaLink>& decals = map.m_placedDecals[area];
    const int index = int32_t(c.Word(0));
    if (kind == 0x4000031du) {
        if (c.Has(4)) decals.RemoveAt(index);
        return;
    }
    const uint32_t first = kind == 0x4000031cu ? 4 : 8;
    if (!c.Has(first + 4 * kDecalWords)) return;
    ZWAreaLink* d = nullptr;
    if (kind == 0x4000031cu) {
        if (decals.Count() >= kZWCommitListCap) return;
        d = decals.PushBack();
    } else {
        d = decals.At(index);
    }
    if (!d) return;
    for (int w = 0; w < kDecalWords; ++w) d->words[w] = c.Word(first + 4 * uint32_t(w));
}

}  // namespace

void ApplyDecalCommit(ZWMap& map, const ZWCommit& c, uint32_t* kindWord) {
    const uint32_t kind = *kindWord;
    const bool placed = kind >= 0x4000031cu && kind <= 0x4000031eu;
    if (!placed && !IsTemplateKind(kind)) return;
    *kindWord = 0;
    if (placed) PlacedKinds(map, c, kind);
    else TemplateKinds(map, c, kind);
}

int RemovePlacedDecalsOf(ZWMap& map, uint32_t recordKind, uint32_t uid) {
    const int area = map.GetCurrentArea();
    if (area < 0 || area >= kZWMaxAreas) return 0;
    KLTArrayOf<ZWAreaLink>& decals = map.m_placedDecals[area];
    int removed = 0;
    for (int i = decals.Count() - 1; i >= 0; --i)
        if (decals.At(i)->words[0] == recordKind && decals.At(i)->words[3] == uid) removed += decals.RemoveAt(i);
    return removed;
}
