#include "editorlink/placed_commits.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/core/engine_heap.h"
#include "editorlink/commit_chain.h"
#include "editorlink/commit_records.h"
#include "editorlink/logic_commits.h"
#include "water/water_game.h"
#include "world/map.h"
#include "world/sections/word_stream.h"
#include "world/streaming/light_runtime.h"
#include "world/water_surface.h"
#include "world/uid_table.h"

namespace {

constexpr uint32_t kMoveFlagsMarker = 0x12345678u;
constexpr uint32_t kPresetRefTag = 0x65a96816u;
constexpr int kPresetRefGranule = 256;
constexpr int kCContentGranule = 256;
constexpr int kSoundGranule = 16;
constexpr int kPathGranule = 16;

using commit_records::Append;
using commit_records::Bits;
using commit_records::LastIndex;
using commit_records::RealUid;
using commit_records::V4;
Vec4 V3(const ZWCommit& c, uint32_t at) { return {c.Float(at), c.Float(at + 4), c.Float(at + 8), 0.0f}; }

template <class T>
T* ByUid(ZWMap& map, ZWAreaColumn<T>& column, int table, uint32_t uid) {
    return column.At(map.GetCurrentArea(), map.FindIndexByUid(table, uid));
}

void SetBits(uint32_t& word, int shift, uint32_t mask, uint32_t value) {
    word = (word & ~(mask << shift)) | ((value & mask) << shift);
}

// The texture-animation list of connected content: up to 16 (value, float) pairs in the owned array.
void SetCContentTexAnim(ZWConnectedContent& cc, const ZWCommit& c, uint32_t at) {
    if (!cc.ownedArray.data) {
        cc.ownedArray.data = EngineHeapAlloc(kZWTexAnimEntries * sizeof(ZWContentPair));
        if (!cc.ownedArray.data) return;
        std::memset(cc.ownedArray.data, 0, kZWTexAnimEntries * sizeof(ZWContentPair));
    }
    auto* pairs = static_cast<ZWContentPair*>(cc.ownedArray.data);
    for (int k = 0; k < kZWTexAnimEntries; ++k) pairs[k] = {c.Word(at + 8 * k), c.Float(at + 8 * k + 4)};
    cc.ownedArray.words[0] = kZWTexAnimEntries;
}

uint32_t* WetBlock(ZWMap& map, uint32_t uid, uint32_t list) {
    if (list == 0) {
        ZWContent* item = ByUid(map, map.m_content, kUidContent, uid);
        return item ? item->fileValues : nullptr;
    }
    ZWConnectedContent* cc = ByUid(map, map.m_connectedContent, kUidConnectedContent, uid);
    return cc ? cc->fileWords : nullptr;
}

// The preset field of a record by uid table.
uint32_t* PresetField(ZWMap& map, uint32_t table, uint32_t uid) {
    switch (table) {
    case kUidContent: if (ZWContent* r = ByUid(map, map.m_content, kUidContent, uid)) return &r->lastWord; break;
    case kUidConnectedContent:
        if (ZWConnectedContent* r = ByUid(map, map.m_connectedContent, kUidConnectedContent, uid))
            return &r->fileWords[kCContentPresetWord];
        break;
    case kUidLight: if (ZWLight* r = ByUid(map, map.m_lights, kUidLight, uid)) return &r->tailValues[4]; break;
    case kUidSound: if (ZWSoundRecord* r = ByUid(map, map.m_sounds, kUidSound, uid)) return &r->fileValue2; break;
    case kUidTrigger: if (AreaTrigger* r = ByUid(map, map.m_triggers, kUidTrigger, uid)) return &r->word2; break;
    case kUidCamera: if (ZWCameraRecord* r = ByUid(map, map.m_cameras, kUidCamera, uid)) return &r->fileWords[36]; break;
    case kUidSpline: if (ZWSpline* r = ByUid(map, map.m_splines, kUidSpline, uid)) return &r->fileValue; break;
    case kUidWaterSource:
        if (ZWWaterSource* r = ByUid(map, map.m_waterSources, kUidWaterSource, uid)) return &r->tag;
        break;
    case kUidParticleSystem:
        if (ZWParticleSystemInstance* r = ByUid(map, map.m_particleSystems, kUidParticleSystem, uid)) return &r->word;
        break;
    case kUidConstraint: if (ZWConstraint* r = ByUid(map, map.m_constraints, kUidConstraint, uid)) return &r->tag; break;
    default: break;
    }
    return nullptr;
}

void FillPresetRef(ZWPresetRef& p, const ZWCommit& c) {
    p.presetUid = c.Word(4);
    p.position = V4(c, 8);
    p.axisX = V4(c, 24);
    p.axisY = V4(c, 40);
}

}  // namespace

void ApplyContentCommit(ZWMap& map, const ZWCommit& c, uint32_t* kindWord) {
    const uint32_t kind = *kindWord;
    switch (kind) {
    case 0x40000109u: case 0x4000010au: case 0x4000010bu: case 0x4000023eu: case 0x40000240u: case 0x4000024eu:
    case 0x40000265u: case 0x400002e6u: case 0x400002e7u: case 0x400002eau: case 0x40000304u: case 0x40000305u:
    case 0x40000377u: case 0x400003afu: case 0x40000385u: case 0x4000039bu: case 0x400003beu: case 0x4000039eu:
    case 0x400003bdu: case 0x400003c4u: case 0x400003c5u: case 0x40000395u: case 0x40000396u: case 0x40000397u:
    case 0x40000399u: case 0x400003ffu: break;
    default: return;
    }
    *kindWord = 0;
    const uint32_t uid0 = c.Word(0);
    ZWContent* item = nullptr;
    switch (kind) {
    case 0x40000109u: case 0x40000240u: case 0x4000024eu: case 0x4000039eu: case 0x400003bdu: case 0x400003c4u:
    case 0x400003c5u: case 0x40000395u: case 0x40000396u: case 0x40000397u: case 0x40000399u: case 0x400003ffu: break;
    default:
        item = ByUid(map, map.m_content, kUidContent, uid0);
        if (!item) return;
    }
    switch (kind) {
    case 0x40000109u: {  // Add Content
        if (!c.Has(64)) return;
        const uint32_t uid = c.Word(60);
        if (!RealUid(uid)) return;
        if (map.FindIndexByUid(kUidContent, uid) >= 0) {
            ++map.m_duplicateAdds;
            return;
        }
        const int i = map.AddContent(V4(c, 44), int32_t(c.Word(0)), c.Word(4) & 0xFFu, V4(c, 12), V4(c, 28), 1);
        ZWContent* added = map.GetContent(i);
        if (!added) return;
        added->uid = uid;
        UidTableAdd(kUidContent, uid, i);
        if (c.Has(68)) added->lastWord = c.Word(64);
        added->flags = c.Word(8);
        break;
    }
    case 0x4000010au: {  // Move Content
        if (!c.Has(52)) return;
        item->position = item->savedPosition = V3(c, 4);
        if (c.Word(32) == kMoveFlagsMarker) {
            const uint32_t flags = c.Word(48);
            item->flags = (flags & 0x100u) ? (flags | 4u) : flags;
        }
        map.SetContentTransform(V3(c, 36), V3(c, 20), item);
        break;
    }
    case 0x4000010bu: {  // Delete Content, with the decals placed on it; the actors drop their references (the map's notice)
        const uint32_t uid = item->uid;
        RemovePlacedDecalsOf(map, 0, uid);
        map.DeleteContent(map.GetContentIndex(item), 1);
        break;
    }
    case 0x4000023eu:  // Update content: asset, then the value list from offset 8
        if (!c.Has(8)) return;
        item->assetRef = int32_t(c.Word(4));
        item->assetCache = &g_ZWEmptyAsset;  // resolved again from the new reference
        for (uint32_t at = 8, k = 0; at + 4 <= c.size; at += 4, ++k) item->SetIndexedValue(int(k), int32_t(c.Word(at)));
        break;
    case 0x40000265u: {  // Set Content Dirt Info: n pairs, all within the payload
        if (!c.Has(8)) return;
        const uint32_t n = c.Word(4);
        if (uint64_t(n) * 8 > c.size - 8) return;
        item->parts.SetCount(0);
        if (n) {
            void* p = item->parts.AddZeroed(int(n), 8);
            if (p) std::memcpy(p, c.payload + 8, size_t(n) * 8);
        }
        break;
    }
    case 0x400002e6u: if (c.Has(8)) SetBits(item->attributes, 8, 1, c.Word(4)); break;
    case 0x400002e7u: if (c.Has(8)) SetBits(item->attributes, 9, 1, c.Word(4)); break;
    case 0x400002eau: if (c.Has(8)) SetBits(item->attributes, 10, 1, c.Word(4)); break;
    case 0x40000304u: if (c.Has(8)) SetBits(item->attributes, 27, 7, c.Word(4)); break;
    case 0x40000305u: if (c.Has(8)) item->reflector = int32_t(c.Word(4)); break;
    case 0x40000377u: if (c.Has(8)) SetBits(item->attributes, 19, 0xFF, c.Word(4)); break;
    case 0x400003afu: if (c.Has(8)) SetBits(item->attributes, 11, 0xFF, c.Word(4)); break;
    case 0x40000385u: if (c.Has(8)) item->words1[0] = c.Word(4); break;
    case 0x4000039bu:
        if (!c.Has(20)) return;
        for (int k = 0; k < 4; ++k) item->liveValues[k] = item->savedValues[k] = c.Word(4 + 4 * k);
        break;
    case 0x400003beu: if (c.Has(8)) item->words1[1] = c.Word(4); break;
    case 0x4000039eu: {  // wet bump, first form
        if (!c.Has(24)) return;
        uint32_t* w = WetBlock(map, uid0, c.Word(4));
        if (!w) return;
        w[kWetSpd] = c.Word(8), w[kWetStr] = c.Word(12), w[kWetClr] = c.Word(16), w[kWetFlags] = c.Word(20);
        w[kWetEnvMod] = FloatAsWord(1.0f);
        break;
    }
    case 0x400003bdu: {
        if (!c.Has(28)) return;
        uint32_t* w = WetBlock(map, uid0, c.Word(4));
        if (!w) return;
        w[kWetSpd] = c.Word(8), w[kWetEnvMod] = c.Word(12), w[kWetStr] = c.Word(16), w[kWetClr] = c.Word(20);
        w[kWetFlags] = c.Word(24);
        break;
    }
    case 0x400003c4u: {
        if (!c.Has(12)) return;
        if (uint32_t* w = WetBlock(map, uid0, c.Word(4))) w[kWetTime] = c.Word(8);
        break;
    }
    case 0x400003c5u: {  // texture animation: 16 pairs
        if (!c.Has(8 + 8 * kZWTexAnimEntries)) return;
        if (c.Word(4) == 0) {
            if (ZWContent* it = ByUid(map, map.m_content, kUidContent, uid0))
                for (int k = 0; k < kZWTexAnimEntries; ++k) it->SetPair(k, c.Word(8 + 8 * k), c.Float(12 + 8 * k));
        } else if (ZWConnectedContent* cc = ByUid(map, map.m_connectedContent, kUidConnectedContent, uid0)) {
            SetCContentTexAnim(*cc, c, 8);
        }
        break;
    }
    case 0x40000395u: {  // Add PresetRef
        if (!c.Has(56) || !RealUid(uid0) || map.FindIndexByUid(kUidPresetRef, uid0) >= 0) return;
        ZWPresetRef* p = Append(map, map.m_presetRefs, kPresetRefGranule);
        if (!p) return;
        p->uid = uid0;
        FillPresetRef(*p, c);
        p->presetIndex = map.FindIndexByUidAnyArea(kUidPresetId, p->presetUid);
        p->word = kPresetRefTag;
        UidTableAdd(kUidPresetRef, uid0, LastIndex(map, map.m_presetRefs));
        map.ResolveLinks();
        break;
    }
    case 0x40000396u:
        if (!c.Has(56)) return;
        if (ZWPresetRef* p = ByUid(map, map.m_presetRefs, kUidPresetRef, uid0)) FillPresetRef(*p, c);
        break;
    case 0x40000397u: map.DeletePresetRef(map.FindIndexByUid(kUidPresetRef, uid0), 1); break;
    case 0x40000399u:  // Set item type preset
        if (!c.Has(12)) return;
        if (uint32_t* f = PresetField(map, c.Word(4), uid0)) *f = c.Word(8);
        break;
    case 0x400003ffu: {  // caustic light properties, each field when the payload reaches it
        ZWLight* l = ByUid(map, map.m_lights, kUidLight, uid0);
        if (!l) return;
        if (c.Has(8)) l->keptValues[kLightCausticInt] = c.Word(4);
        for (int k = 0; k < 3; ++k)
            if (c.Has(12 + 4 * k)) l->keptValues[kLightCausticVector + k] = c.Word(8 + 4 * k);
        if (c.Has(24)) l->keptValues[kLightCausticFloat] = c.Word(20);
        break;
    }
    default: break;
    }
}

void ApplyConnectedContentCommit(ZWMap& map, const ZWCommit& c, uint32_t* kindWord) {
    const uint32_t kind = *kindWord;
    if (kind != 0x40000206u && kind != 0x40000207u && kind != 0x40000208u && kind != 0x4000023fu &&
        kind != 0x40000262u)
        return;
    *kindWord = 0;
    if (kind == 0x40000206u) {  // Add CContent
        if (!c.Has(72)) return;
        const uint32_t uid = c.Word(64);
        if (!RealUid(uid)) return;
        if (map.FindIndexByUid(kUidConnectedContent, uid) >= 0) {
            ++map.m_duplicateAdds;
            return;
        }
        ZWConnectedContent* cc = Append(map, map.m_connectedContent, kCContentGranule);
        if (!cc) return;
        cc->uid = uid;
        cc->region = -1;
        cc->words1[0] = c.Word(0);
        cc->words2[0] = c.Word(4);  // word C
        cc->position = V4(c, 12);
        map.SetConnectedContentVectors(LastIndex(map, map.m_connectedContent), V4(c, 28), V4(c, 44));
        cc->words2[2] = c.Word(60);  // word A
        cc->words2[3] = c.Word(68);  // value B
        cc->fileWords[kWetClr] = 0xFFFFFFu;
        if (c.Has(76)) cc->fileWords[kCContentPresetWord] = c.Word(72);
        UidTableAdd(kUidConnectedContent, uid, LastIndex(map, map.m_connectedContent));
        map.ResolveLinks();
        return;
    }
    const int i = map.FindIndexByUid(kUidConnectedContent, c.Word(0));
    ZWConnectedContent* cc = map.GetConnectedContent(i);
    if (!cc) return;
    switch (kind) {
    case 0x40000207u:  // Move CContent
        if (!c.Has(60)) return;
        cc->position = V4(c, 4);
        map.SetConnectedContentVectors(i, V4(c, 20), V4(c, 36));
        cc->words2[2] = c.Word(52), cc->words2[3] = c.Word(56);
        break;
    case 0x40000208u:
        RemovePlacedDecalsOf(map, 7, cc->uid);
        map.DeleteConnectedContent(i, 1);
        break;
    case 0x4000023fu: if (c.Has(8)) cc->words1[0] = c.Word(4); break;
    case 0x40000262u: if (c.Has(12)) cc->valuesGH[0] = c.Word(4), cc->valuesGH[1] = c.Word(8); break;
    default: break;
    }
}

void ApplyPlacedSoundCommit(ZWMap& map, const ZWCommit& c, uint32_t* kindWord) {
    const uint32_t kind = *kindWord;
    if (kind != 0x400002adu && kind != 0x400003b3u && kind != 0x400002aeu && kind != 0x400003b4u &&
        kind != 0x40000242u)
        return;
    *kindWord = 0;
    auto convert = [](uint32_t w) { return (w & 0x3Fu) | (((w >> 6) & 0x3FFFu) << 12); };
    auto clampLevel = [](float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; };
    if (kind == 0x400002adu || kind == 0x400003b3u) {  // Add Sound
        if (!c.Has(44)) return;
        const uint32_t uid = c.Word(40);
        if (!RealUid(uid) || map.FindIndexByUid(kUidSound, uid) >= 0) return;
        ZWSoundRecord* s = Append(map, map.m_sounds, kSoundGranule);
        if (!s) return;
        s->uid = uid;
        s->fileValue = c.Word(0);
        s->position = V4(c, 4);
        s->fileValues[0] = c.Word(20), s->fileValues[1] = c.Word(24), s->fileValues[2] = c.Word(28);
        s->fileValues[3] = kind == 0x400002adu ? convert(c.Word(32)) : c.Word(32);
        s->level = clampLevel(c.Float(36));
        if (c.Has(48)) s->fileValue2 = c.Word(44);
        UidTableAdd(kUidSound, uid, LastIndex(map, map.m_sounds));
        map.ResolveLinks();
        return;
    }
    const int i = map.FindIndexByUid(kUidSound, c.Word(0));
    ZWSoundRecord* s = map.m_sounds.At(map.GetCurrentArea(), i);
    if (!s) return;
    if (kind == 0x40000242u) {
        map.DeletePlacedSound(i, 1);
        return;
    }
    const bool first = kind == 0x400002aeu;
    if (!c.Has(first ? 40 : 44)) return;
    s->fileValue = c.Word(4);
    s->position = V4(c, 8);
    s->fileValues[0] = c.Word(24), s->fileValues[1] = c.Word(28), s->fileValues[2] = c.Word(32);
    s->fileValues[3] = first ? convert(c.Word(36)) : c.Word(36);
    if (c.Has(44)) s->level = clampLevel(c.Float(40));
}

namespace {

// The position of a water source (uid table 12), its region's water following a moved level marker.
void MoveWaterSource(ZWMap& map, uint32_t uid, const Vec4& position) {
    const int i = map.FindIndexByUid(kUidWaterSource, uid);
    ZWWaterSource* w = map.m_waterSources.At(map.GetCurrentArea(), i);
    if (!w || !std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z)) return;
    w->position = Vec4{position.x, position.y, position.z, 0.0f};
    if (IsWaterLevelMarker(*w)) MoveRegionWaterLevel(map.GetRegionAtFocus(MakeVec3(position.x, position.y, position.z)));
}

}  // namespace

// Sound sources keep records and a uid table of their own (kUidSoundSource): table 12 of this map holds the water
// sources, which physics and the water read.
void ApplySoundSourceCommit(ZWMap& map, const ZWCommit& c, uint32_t* kindWord) {
    const uint32_t kind = *kindWord;
    if (kind != 0x40000245u && kind != 0x40000246u && kind != 0x40000247u) return;
    *kindWord = 0;
    const int area = map.GetCurrentArea();
    if (kind == 0x40000245u) {  // Add Source: nothing for uid 0
        if (!c.Has(36)) return;
        const uint32_t uid = c.Word(32);
        if (!RealUid(uid) || map.FindIndexByUid(kUidSoundSource, uid) >= 0) {
            if (uid) ++map.m_duplicateAdds;
            return;
        }
        const int i = map.AddSoundSource(0);
        ZWSoundSource* s = map.m_soundSources.At(area, i);
        if (!s) return;
        s->uid = uid;
        s->soundRef = c.Word(0);
        s->position = V4(c, 4);
        s->valueA = c.Float(20);
        s->valueB = s->valueC = c.Float(24);
        s->wordD = c.Word(28);
        if (c.Has(40)) s->preset = c.Word(36);
        UidTableAdd(kUidSoundSource, uid, i);
        map.ResolveLinks();
        return;
    }
    const int i = map.FindIndexByUid(kUidSoundSource, c.Word(0));
    ZWSoundSource* s = map.m_soundSources.At(area, i);
    if (!s) {
        // The editor's sources are the map's table-12 records: an update naming a water source moves it, and a
        // level marker moved takes its region's water to the new level.
        if (kind == 0x40000246u && c.Has(24)) MoveWaterSource(map, c.Word(0), V4(c, 8));
        return;
    }
    if (kind == 0x40000247u) {
        map.DeleteSoundSource(i, 1);
        return;
    }
    if (!c.Has(52)) return;  // Update Source: B stays as added
    s->soundRef = c.Word(4);
    s->position = V4(c, 8);
    s->valueA = c.Float(24);
    s->valueC = c.Float(28);
    s->wordD = c.Word(32);
    for (int k = 0; k < 4; ++k) s->valuesEH[k] = c.Float(36 + 4 * uint32_t(k));
}

void ApplyLightCommit(ZWMap& map, const ZWCommit& c, uint32_t* kindWord) {
    const uint32_t kind = *kindWord;
    switch (kind) {
    case 0x40000115u: case 0x40000116u: case 0x4000021bu: case 0x40000241u: case 0x40000249u: case 0x40000288u:
    case 0x400002e8u: case 0x40000332u: case 0x40000361u: case 0x40000365u: case 0x40000386u: case 0x400003f3u: break;
    default: return;
    }
    *kindWord = 0;
    if (kind == 0x40000115u) {  // Add Light
        if (!c.Has(68)) return;
        const uint32_t uid = c.Word(64);
        if (!RealUid(uid)) return;
        if (map.FindIndexByUid(kUidLight, uid) >= 0) {
            ++map.m_duplicateAdds;
            return;
        }
        const uint32_t flags = c.Word(8);
        const int i = map.AddLight(c.Word(0), c.Word(4), flags, c.Word(12), V4(c, 16), V4(c, 32), V4(c, 48), 1);
        ZWLight* l = map.m_lights.At(map.GetCurrentArea(), i);
        if (!l) return;
        l->uid = uid;
        UidTableAdd(kUidLight, uid, i);
        if (flags & 1u) l->keptValues[kLightShadowType] = 2;
        l->state = (flags & 0x20u) ? 0x11u : 1u;
        if (c.Has(72)) l->tailValues[4] = c.Word(68);
        return;
    }
    const int i = map.FindIndexByUid(kUidLight, c.Word(0));
    ZWLight* l = map.m_lights.At(map.GetCurrentArea(), i);
    if (!l) return;
    switch (kind) {
    case 0x40000116u: {  // Move Light: position, frame, colour and parameters 1-8 with their copies
        if (!c.Has(100)) return;
        l->position = l->savedPosition = V4(c, 4);
        l->SetVectorPair(V4(c, 20), V4(c, 36));
        const float colour[4] = {c.Float(52), c.Float(56), c.Float(60), c.Float(64)};
        l->SetColour(colour);
        l->innerRadius = c.Float(68), l->radius = c.Float(72), l->kind1Radii[0] = c.Float(76);
        l->kind1Radii[1] = c.Float(80);
        std::memcpy(l->savedRadii, c.payload + 68, 16);
        for (int k = 0; k < 4; ++k) l->values[k] = l->savedValues[k] = c.Word(84 + 4 * k);
        break;
    }
    case 0x4000021bu: {  // Set Light Type
        if (!c.Has(12)) return;
        const uint32_t flags = c.Word(8);
        l->kind = c.Word(4);
        l->flags = l->savedFlags = flags;
        if (flags & 1u) l->keptValues[kLightShadowType] = 2;
        l->state = (flags & 0x20u) ? (l->state | 0x10u) : (l->state & ~0x10u);
        break;
    }
    case 0x40000241u: map.DeleteLight(i, 1); break;
    case 0x40000249u:  // volumetric: A, C, D, the word at 20 as B and as E, F
        if (!c.Has(40)) return;
        l->values[4] = l->savedValues[4] = c.Word(4);
        l->keptValues[kLightVolumetricB] = c.Word(20);
        l->keptValues[kLightVolumetricB + 1] = c.Word(12);
        l->keptValues[kLightVolumetricB + 2] = c.Word(16);
        l->keptValues[kLightVolumetricB + 3] = FloatAsWord(float(int32_t(c.Word(20))));
        l->keptValues[kLightVolumetricB + 4] = c.Word(36);
        break;
    case 0x40000288u: {  // ray cast: nine payload words into words 1-5, 7, 8, 10, 9; word 6 kept
        if (!c.Has(40)) return;
        static const int kWord[9] = {1, 2, 3, 4, 5, 7, 8, 10, 9};
        for (int k = 0; k < 9; ++k) l->rayCast[kWord[k] - 1] = c.Float(4 + 4 * k);
        break;
    }
    case 0x400002e8u: if (c.Has(8)) l->keptValues[kLightGroupBitmap] = c.Word(4); break;
    case 0x40000332u: {
        if (!c.Has(20)) return;
        const float colour[4] = {c.Float(4), c.Float(8), c.Float(12), c.Float(16)};
        l->SetSecondColour(colour);
        break;
    }
    case 0x40000361u: if (c.Has(8)) l->keptValues[kLightShadowType] = c.Word(4); break;
    case 0x40000365u:
        if (!c.Has(20)) return;
        for (int k = 0; k < 4; ++k) l->keptValues[kLightDPDirection + k] = c.Word(4 + 4 * k);
        break;
    case 0x40000386u: if (c.Has(8)) l->keptValues[kLightDPBackFace] = c.Word(4); break;
    case 0x400003f3u: if (c.Has(8)) l->keptValues[kLightHemiFallIn] = c.Word(4); break;
    default: break;
    }
    // The light's renderer light is read again from the record at the next update of the lights in view.
    if (kind != 0x40000241u)
        if (ZWLightRuntime* rt = GetLightRuntime(i)) rt->flags |= kZWLightDirty;
}
