#include "script/game/graphs/graph_handlers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/core/byte_io.h"
#include "app/engine_frame.h"
#include "camera/sequence/graph_runner.h"
#include "camera/sequence/sequence_game_services.h"
#include "camera/sequence/sequence_player.h"
#include "camera/sequence/sequence_services.h"
#include "models/instances/model_parts.h"
#include "render/lighting/particles/psys_game.h"
#include "render/lighting/game/game_post_effects.h"
#include "script/game_variables.h"
#include "world/graphs/graph_elements.h"
#include "world/graphs/graph_routines.h"
#include "world/map.h"
#include "world/regions/particle_starts.h"
#include "world/streaming/preset_runtime.h"
#include "water/water_game.h"
#include "water/water_grid_manager.h"
#include "world/water_surface.h"

GSObjectRoutines g_GSObjectRoutines;
GSTextOwners g_GSTextOwners;

void GSFieldText(const GSElement* e, int row, int field, char* out, size_t size) {
    out[0] = 0;
    const GSRowLayout* l = GSRowLayoutOf(row);
    if (!l || field < 0 || field >= l->count || !e || !e->params) return;
    const uint32_t n = l->sizes[field], at = uint32_t(l->offsets[field]);
    if (!n || at + n > e->paramSize) return;
    const uint8_t* p = e->params + at;
    // Byte by byte: the texts are short, most a few characters of a 32-byte field.
    const size_t limit = std::min<size_t>(n, size - 1);
    size_t len = 0;
    for (; len < limit && p[len]; ++len) out[len] = char(p[len]);
    out[len] = 0;
}

namespace {

constexpr float kReadMarker = 1e23f;
constexpr int kTrue = 1, kFalse = 2;
constexpr uint32_t kLightOff = 0x10, kLightOn = 0x1, kLightChanged = 0x1;

// A field of the element's block, null when the block does not reach it.
const uint8_t* Field(const GSElement* e, int row, int field, uint32_t size) {
    const int at = GSParamOffset(row, field);
    if (at < 0 || !e->params || uint32_t(at) + size > e->paramSize) return nullptr;
    return e->params + at;
}
int32_t Int(const GSElement* e, int row, int field) {
    const uint8_t* p = Field(e, row, field, 4);
    return p ? int32_t(LoadLE32(p)) : 0;
}
// A Value field read in the element's scope: its root's uid (its own without one) and its rectangle.
float Value(const GSElement* e, int row, int field) {
    const uint8_t* p = Field(e, row, field, 32);
    if (!p) return 0.0f;
    char text[32];
    const size_t n = strnlen(reinterpret_cast<const char*>(p), sizeof text - 1);
    std::memcpy(text, p, n);
    text[n] = 0;
    return AccessGameVariable(text, kReadMarker, e->root ? e->root->uid : e->uid, e->rectUid);
}
int Bool(bool b) { return b ? kTrue : kFalse; }
void Text(const GSElement* e, int row, int field, char* out, size_t size) { GSFieldText(e, row, field, out, size); }
// A Value as a whole number; 0 for one no word holds.
int32_t WholeValue(const GSElement* e, int row, int field) {
    const float v = Value(e, row, field);
    return v > -2147483648.0f && v < 2147483648.0f ? int32_t(v) : 0;
}

// The row a sub-kind hands on: the kind's first sub-kind row plus the sub-kind, -1 past the row table (a
// stored value out of range names no sub-kind: an owner routine acts on none, where the first row would
// carry out the kind's first sub-kind).
int SubKindRowOf(int kind, int sub) {
    const int first = GSSubKindRow(kind, 0);
    const int64_t row = int64_t(first) + sub;
    return first >= 0 && row >= 0 && row < kGSParamRows ? int(row) : -1;
}

// Sub-kind sub of a kind (the selector behind `selectorField`), with its row (SubKindRowOf).
int SubKind(const GSElement* e, int kind, int selectorField, int* row) {
    const int sub = Int(e, kind, selectorField);
    *row = SubKindRowOf(kind, sub);
    return sub;
}

int Route(GSObjectRoutine routine, int row, GSElement* e, ZWMap* map) { return routine ? routine(row, e, map) : kFalse; }

ZWParticleSystemInstance* Particle(ZWMap* map, const GSElement* e, int* index) {
    *index = map->FindIndexByUid(kUidParticleSystem, uint32_t(Int(e, kGSKindParticleWatch, 0)));
    return map->m_particleSystems.At(map->GetCurrentArea(), *index);
}

ZWLight* Light(ZWMap* map, const GSElement* e) {
    return map->m_lights.At(map->GetCurrentArea(), map->FindIndexByUid(kUidLight, uint32_t(Int(e, kGSKindLightControl, 0))));
}

// Enable (non-zero) or disable a light.
void SetLightEnabled(ZWLight* l, bool on) {
    if (on) l->state = (l->state & ~kLightOff) | kLightOn;
    else l->state |= kLightOff;
}

}  // namespace

int GSParticleWatch(GSElement* e, ZWMap* map) {
    int index = -1, row = -1;
    const ZWParticleSystemInstance* p = Particle(map, e, &index);
    if (!p) return kFalse;
    switch (SubKind(e, kGSKindParticleWatch, 1, &row)) {
    case 0:  // Extinguished: no system runs in the instance's slot any more.
        return Bool(!ZWGetParticleSystem({p->systemId, p->systemSlot}));
    case 1: return Bool(!(p->flags & 1u));
    default: return kFalse;
    }
}

int GSSoundWatch(GSElement* e, ZWMap* map) {
    const int sub = Int(e, 20, 0);
    return sub >= 0 && sub <= 3 ? Route(g_GSObjectRoutines.soundQuery, 514 + sub, e, map) : kFalse;
}

int GSPyraWatch(GSElement* e, ZWMap* map) {
    const int sub = Int(e, 17, 0);
    return sub >= 0 && sub <= 4 ? Route(g_GSObjectRoutines.pyraQuery, 474 + sub, e, map) : kFalse;
}

int GSSoundControl(GSElement* e, ZWMap* map) {
    const int sub = Int(e, kGSKindSoundControl, 0);
    return sub >= 0 && sub <= 13 ? Route(g_GSObjectRoutines.soundCommand, 314 + sub, e, map) : kTrue;
}

int GSFmvControl(GSElement* e, ZWMap* map) {
    return Int(e, 75, 1) == 0 ? Route(g_GSObjectRoutines.fmvCommand, 334, e, map) : kTrue;
}

int GSParticleControl(GSElement* e, ZWMap* map) {
    int index = -1, row = -1;
    ZWParticleSystemInstance* p = Particle(map, e, &index);
    if (!p) return kTrue;
    switch (SubKind(e, 76, 1, &row)) {
    case 0: map->EnableParticleSystem(index, 1); break;
    case 1: map->EnableParticleSystem(index, 0); break;
    case 2: ParticleBurst(*p); break;
    case 3:
        // The instance moves, and its running system and attached light with it.
        if (const uint8_t* at = Field(e, row, 2, 16)) {
            const Vec3 v = GetVectorParam(map, at);
            p->position = Vec4{v.x, v.y, v.z, p->position.w};
            if (g_SequenceGameServices.moveParticleLight) g_SequenceGameServices.moveParticleLight(p, v);
        }
        break;
    default: break;
    }
    return kTrue;
}

int GSPyraControl(GSElement* e, ZWMap* map) {
    const int sub = Int(e, 83, 0);
    return Route(g_GSObjectRoutines.pyraCommand, SubKindRowOf(83, sub), e, map);
}

int GSMarraActionControl(GSElement* e, ZWMap* map) {
    const int sub = Int(e, 87, 0);
    return sub >= 0 && sub <= 7 ? Route(g_GSObjectRoutines.playerCommand, 544 + sub, e, map) : kTrue;
}

int GSLightControl(GSElement* e, ZWMap* map) {
    ZWLight* l = Light(map, e);
    if (!l) return kTrue;
    int row = -1;
    float* colour = reinterpret_cast<float*>(l->values5 + 8);  // red, green, blue, intensity
    switch (SubKind(e, kGSKindLightControl, 1, &row)) {
    case 1: SetLightEnabled(l, Value(e, row, 2) != 0.0f); return kTrue;
    case 0: break;
    default: return kFalse;
    }
    // Flicker: {marker, toggle, next switch (s), unused, saved colour} behind the fields.
    const uint32_t extra = GSKindMaxBlockSize(kGSKindLightControl);
    if (!e->params || e->paramSize < extra + 32) return kFalse;
    uint8_t* state = e->params + extra;
    const float now = float(EngineClockCentis) / 100.0f;
    uint32_t toggle = LoadLE32(state + 4);
    float next, saved[4];
    if (LoadLE32(state) != kGSFlickerMarker) {
        toggle = 0;
        next = now;
        std::memcpy(saved, colour, sizeof saved);
        StoreLE32(state, kGSFlickerMarker);
        std::memcpy(state + 16, saved, sizeof saved);
    } else {
        std::memcpy(&next, state + 8, 4);
        std::memcpy(saved, state + 16, sizeof saved);
    }
    const float balance = Value(e, row, 3), randomness = Value(e, row, 4), period = Value(e, row, 5);
    float flicker[4] = {};
    if (const uint8_t* at = Field(e, row, 2, 16)) {
        const Vec3 c = GetVectorParam(map, at);
        flicker[0] = c.x, flicker[1] = c.y, flicker[2] = c.z;
    }
    // A period of zero would switch every frame for ever: one switch a frame at most.
    // Bit 0 of the state marks the light changed: the region's light set reads it again.
    if (now >= next && LightFlickerStep(colour, flicker, &toggle, &next, saved, 1, balance, randomness, period))
        l->state |= kLightChanged;
    if (next < now) next = now;
    StoreLE32(state + 4, toggle);
    std::memcpy(state + 8, &next, 4);
    return kTrue;
}

namespace {

constexpr uint32_t kConstraintDisabled = 0x80u, kConstraintMotorOff = 0x20000u, kConstraintBroken = 0x1u,
                   kConstraintInfinite = 0x200u;
constexpr uint32_t kTriggerHit = 0x20000000u;
constexpr uint32_t kSourceEnabled = 0x2u;
constexpr uint32_t kContentHidden = 0x4u, kContentBreach = 0x4000u, kContentFlashBits = 0xFFu << 11;
constexpr uint32_t kRectWaterOff = 0x4u;

// The record of the current area that field 0 of the element's kind row names through a uid table.
template <typename T>
T* Record(ZWMap* map, ZWAreaColumn<T>& column, int table, const GSElement* e, int row, int field, int* index = nullptr) {
    const int i = map->FindIndexByUid(table, uint32_t(Int(e, row, field)));
    if (index) *index = i;
    return column.At(map->GetCurrentArea(), i);
}

ZWSequence* Sequence(ZWMap* map, const GSElement* e) {
    const int area = map->GetCurrentArea();
    if (area < 0 || area >= kZWMaxAreas) return nullptr;
    const int i = map->FindIndexByUid(kUidSequence, uint32_t(Int(e, 64, 0)));
    return static_cast<ZWSequence*>(map->m_sequences[area].At(i, sizeof(ZWSequence)));
}

uint8_t Unit255(float v) { return uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }


}  // namespace

int GSConstraintWatch(GSElement* e, ZWMap* map) {
    const ZWConstraint* c = Record(map, map->m_constraints, kUidConstraint, e, 18, 0);
    if (!c) return kFalse;
    const int sub = Int(e, 18, 1);
    switch (sub) {
    case 0: return Bool(c->flags & kConstraintDisabled);
    case 1: return Bool(!(c->flags & kConstraintMotorOff));
    case 2: return Bool(c->flags & kConstraintBroken);
    default: return sub > 2 ? Route(g_GSObjectRoutines.constraintQuery, 484 + sub, e, map) : kFalse;
    }
}

int GSMiscWatch(GSElement* e, ZWMap* map) {
    const int sub = Int(e, 19, 0);
    if (sub < 0 || sub > 16) return kFalse;
    if (sub == 7) {  // Trigger Hit
        const AreaTrigger* t = Record(map, map->m_triggers, kUidTrigger, e, 501, 1);
        return Bool(t && (t->flags & kTriggerHit));
    }
    return Route(g_GSObjectRoutines.miscQuery, 494 + sub, e, map);
}

int GSSequenceControl(GSElement* e, ZWMap* map) {
    ZWSequence* s = Sequence(map, e);
    if (!s) return kTrue;
    int row = -1;
    switch (SubKind(e, 64, 1, &row)) {
    case 0: SequencePlay(s, map, 0.0f, 1.0f / 30.0f); break;
    case 1: SequenceStop(s, map); break;
    case 2: {
        const float t = Value(e, row, 2);
        if (!std::isfinite(t)) break;
        s->state.time = t;
        s->state.previousTime = 0.0f;
        if (t != 0.0f) SequenceApplyAtTime(s, map);
        break;
    }
    default: break;
    }
    return kTrue;
}

int GSFlashControl(GSElement* e, ZWMap* map) {
    const SequenceServicesTable& m = g_SequenceServices;
    char name[129];
    Text(e, 65, 0, name, sizeof name);
    const int sub = Int(e, 65, 1);
    if (sub == 0) {  // Play
        const int slot = m.openMovie ? m.openMovie(name) : -1;
        if (slot >= 0 && m.showMovie) m.showMovie(nullptr, slot, 0.0f);
        return kTrue;
    }
    const bool local = sub == 1 || sub == 2 || sub == 4 || sub == 5;
    if (!local) return sub >= 0 && sub <= 7 ? Route(g_GSObjectRoutines.flashMovieCommand, 294 + sub, e, map) : kTrue;
    const int slot = m.findMovie ? m.findMovie(name) : -1;
    if (slot < 0) return kTrue;  // not loaded: skipped
    switch (sub) {
    case 1: if (m.hideMovie) m.hideMovie(slot); break;
    case 2: if (m.finishMovie && m.movieState && m.movieState(slot) == 5) m.finishMovie(slot); break;
    case 4: if (m.pauseMovie) m.pauseMovie(slot); break;
    case 5: if (m.resumeMovie) m.resumeMovie(slot); break;
    default: break;
    }
    return kTrue;
}

int GSWaterControl(GSElement* e, ZWMap* map) {
    ZWWaterSource* w = Record(map, map->m_waterSources, kUidWaterSource, e, 73, 0);
    const int sub = Int(e, 73, 1);
    if (!w && sub != 2) return kTrue;
    const int row = SubKindRowOf(73, sub);
    float v = 0.0f;
    switch (sub) {
    case 0:  // Set Radius, metres to game units (a value that is no number leaves it)
        v = Value(e, row, 2) * 100.0f;
        if (std::isfinite(v)) std::memcpy(&w->fileValue2, &v, 4);
        return kTrue;
    case 1:  // Set Head Height
        v = Value(e, row, 2) * 100.0f;
        if (std::isfinite(v)) std::memcpy(&w->fileValues3[0], &v, 4);
        return kTrue;
    case 3: {  // Set Turbulence of the region of the element's own rectangle
        const float turbulence = Value(e, row, 2);
        const int region = map->GetRectAreaByUid(e->rectUid);
        if (region >= 0) {
            ScopedLock lock(WaterGridLock);
            SetRegionWaterTurbulence(GetWaterGridManager(), region, turbulence);
        }
        return kTrue;
    }
    case 4: SetWaterSourceFlags(*w, WaterSourceFlags(*w) | kSourceEnabled); return kTrue;
    case 5: SetWaterSourceFlags(*w, WaterSourceFlags(*w) & ~kSourceEnabled); return kTrue;
    default: return Route(g_GSObjectRoutines.waterCommand, row, e, map);
    }
}

int GSContentControl(GSElement* e, ZWMap* map) {
    ZWContent* c = Record(map, map->m_content, kUidContent, e, 77, 0);
    if (!c) return kTrue;
    int row = -1;
    const int sub = SubKind(e, 77, 1, &row);
    const ModelInstanceHandle h = ModelInstanceHandle(c->modelInstance);
    // A part index the model has: every part-wise sub-kind ignores any other.
    auto part = [&](int32_t* out) {
        *out = WholeValue(e, row, 2);
        return h && *out >= 0 && *out < GetModelInstancePartCount(h);
    };
    int32_t p = 0;
    switch (row) {
    case 360:  // Set Emissive
        if (const uint8_t* at = Field(e, row, 3, 16); at && part(&p)) {
            float rgb[3];
            std::memcpy(rgb, at, sizeof rgb);
            SetModelInstancePartTint(h, p, Unit255(rgb[0]), Unit255(rgb[1]), Unit255(rgb[2]), 1);
        }
        return kTrue;
    case 361:  // Override Texture
        if (part(&p)) SetModelInstancePartTexture(h, p, map->ResolveAssetRef(Int(e, row, 3)));
        return kTrue;
    case 368:  // Emissive from Light
        if (const ZWLight* l = Record(map, map->m_lights, kUidLight, e, row, 3); l && part(&p)) {
            const float* rgbi = reinterpret_cast<const float*>(l->values5 + 8);
            SetModelInstancePartTint(h, p, Unit255(rgbi[0] * rgbi[3]), Unit255(rgbi[1] * rgbi[3]),
                                     Unit255(rgbi[2] * rgbi[3]), 1);
        }
        return kTrue;
    case 372:  // Set Flashing (old)
        c->word4 = (c->word4 & ~kContentFlashBits) | ((uint32_t(WholeValue(e, row, 2)) & 0xFFu) << 11);
        return kTrue;
    case 376:  // Set Flashing
        c->word4 = (c->word4 & ~kContentFlashBits) | ((uint32_t(Int(e, row, 2)) & 0xFFu) << 11);
        return kTrue;
    case 373: {  // Play Animation
        const float v = Value(e, row, 3);
        const float rate = (v == 0.0f || !std::isfinite(v) ? 1.0f : v) / 30.0f;
        if (h && g_SequenceServices.setAnimationRate) g_SequenceServices.setAnimationRate(uint32_t(h), rate);
        if (h && g_SequenceServices.playAnimation) g_SequenceServices.playAnimation(uint32_t(h), Int(e, row, 2) + 1, 0.0f);
        return kTrue;
    }
    case 374: {  // Wet Bump Transition: from now, or none
        const uint32_t start = Value(e, row, 2) != 0.0f ? GameClock.load() : 0;
        c->wetBumpStart = start;
        if (h) SetModelInstanceWetStart(h, start);
        return kTrue;
    }
    case 375: {  // Set Hidden
        const bool hide = Value(e, row, 2) != 0.0f;
        if (h) SetModelInstanceHidden(h, hide ? 1 : 0);
        c->flags = hide ? c->flags | kContentHidden : c->flags & ~kContentHidden;
        Route(g_GSObjectRoutines.contentCommand, 375, e, map);
        return kTrue;
    }
    case 377:  // Set Breach
        if (Value(e, row, 2) == 0.0f) {
            c->flags &= ~kContentBreach;
            c->word4 &= ~kContentFlashBits;
        } else {
            c->flags |= kContentBreach;
        }
        return kTrue;
    default: (void)sub; return Route(g_GSObjectRoutines.contentCommand, row, e, map);
    }
}

int GSConstraintControl(GSElement* e, ZWMap* map) {
    ZWConstraint* c = Record(map, map->m_constraints, kUidConstraint, e, 79, 0);
    if (!c) return kTrue;
    int row = -1;
    if (SubKind(e, 79, 1, &row) != 4) return Route(g_GSObjectRoutines.constraintCommand, row, e, map);
    if (Value(e, row, 2) != 0.0f) c->flags |= kConstraintInfinite;
    else c->flags &= ~kConstraintInfinite;
    return kTrue;
}

int GSMiscControls(GSElement* e, ZWMap* map) {
    const int sub = Int(e, 80, 0);
    if (sub < 0 || sub > 35) return kTrue;
    const int row = 414 + sub;
    switch (row) {
    case 422:  // Set Trigger Hack-game
        if (AreaTrigger* t = Record(map, map->m_triggers, kUidTrigger, e, row, 1)) {
            if (Value(e, row, 2) != 0.0f) t->SetFlags(t->flags | 0x10000008u);
            else t->SetFlags((t->flags & ~0x8u) | 0x10000000u);
        }
        return kTrue;
    case 430:  // Set Fog RGB
        if (const uint8_t* at = Field(e, row, 1, 16)) {
            float rgba[4];
            std::memcpy(rgba, at, sizeof rgba);
            if (std::isfinite(rgba[0] + rgba[1] + rgba[2] + rgba[3])) map->m_fogColour = {rgba[0], rgba[1], rgba[2], rgba[3]};
        }
        return kTrue;
    case 431:  // Set Trigger Context: the icon's kind counts from 1
        if (AreaTrigger* t = Record(map, map->m_triggers, kUidTrigger, e, row, 1)) {
            const int icon = Int(e, row, 2);
            SetTriggerContextIcon(t, icon >= 0 && icon < 13 ? icon + 1 : 0);
        }
        return kTrue;
    case 427:  // Change Trigger Region
        if (AreaTrigger* t = Record(map, map->m_triggers, kUidTrigger, e, row, 1)) SetTriggerRegionType(t, Int(e, row, 2));
        return kTrue;
    case 446: {  // Set Placeholder Text
        char texts[4][129];
        const char* given[4];
        for (int i = 0; i < 4; ++i) Text(e, row, 1 + i, texts[i], sizeof texts[i]), given[i] = texts[i];
        if (g_GSTextOwners.setPlaceholderText) g_GSTextOwners.setPlaceholderText(given);
        return kTrue;
    }
    case 424:  // Disable rectangle water
        if (ZWRect* r = map->GetRect(map->FindIndexByUid(kUidRect, uint32_t(Int(e, row, 1)))))
            r->flags = Value(e, row, 2) != 0.0f ? r->flags | kRectWaterOff : r->flags & ~kRectWaterOff;
        return kTrue;
    case 441: {  // Set Depth-of-Field
        DepthOfFieldState& d = DepthOfFieldParams;
        const float start = Value(e, row, 1);
        if (start == 0.0f) {
            d.enabled = 0;
            return kTrue;
        }
        float blur[3] = {};
        if (const uint8_t* at = Field(e, row, 3, 12)) std::memcpy(blur, at, sizeof blur);
        const float range = Value(e, row, 2);
        // Map data: a value that is no number leaves the blur as it was.
        for (float v : {start, range, blur[0], blur[1], blur[2]})
            if (!std::isfinite(v)) return kTrue;
        d.focusStart = start, d.focusRange = range;
        d.nearBlurStart = blur[0], d.nearBlurEnd = blur[1], d.modulation = blur[2];
        d.enabled = 1;
        return kTrue;
    }
    default: return Route(g_GSObjectRoutines.miscCommand, row, e, map);
    }
}

int GSPresetControl(GSElement* e, ZWMap* map) {
    const int sub = Int(e, 86, 1);
    if (sub < 0 || sub > 3) return kFalse;
    if (sub >= 2) return kTrue;  // the position and orientation sub-kinds do nothing
    const uint32_t uid = uint32_t(Int(e, 86, 0));
    const bool on = sub == 0 && Value(e, 534, 2) != 0.0f;
    const int area = map->GetCurrentArea();
    for (int i = 0;; ++i) {
        const ZWPresetRef* ref = map->m_presetRefs.At(area, i);
        if (!ref) break;
        if (ref->uid != uid) continue;
        for (int k = 0; k < GetPresetResolvedLinkCount(i); ++k) {
            int32_t table = 0, index = -1;
            GetPresetResolvedLink(i, k, &table, &index);
            if (sub == 1) {  // Fire: the preset's particle systems burst
                if (table == kUidParticleSystem)
                    if (const ZWParticleSystemInstance* p = map->m_particleSystems.At(area, index)) ParticleBurst(*p);
                continue;
            }
            if (table == kUidContent) {
                if (ZWContent* c = map->m_content.At(area, index)) {
                    if (c->modelInstance) SetModelInstanceHidden(ModelInstanceHandle(c->modelInstance), on ? 0 : 1);
                    c->flags = on ? c->flags & ~kContentHidden : c->flags | kContentHidden;
                }
            } else if (table == kUidLight) {
                if (ZWLight* l = map->m_lights.At(area, index)) SetLightEnabled(l, on);
            } else if (table == kUidParticleSystem) {
                map->EnableParticleSystem(index, on ? 1 : 0);
            }
        }
    }
    return kTrue;
}

void InstallGraphHandlers() {
    g_ZWMapServices.releaseGraphElement = GSReleaseElementSlot;
    RegisterGraphElementFunction(kGSKindParticleWatch, GSParticleWatch);
    RegisterGraphElementFunction(17, GSPyraWatch);
    RegisterGraphElementFunction(20, GSSoundWatch);
    RegisterGraphElementFunction(kGSKindSoundControl, GSSoundControl);
    RegisterGraphElementFunction(75, GSFmvControl);
    RegisterGraphElementFunction(76, GSParticleControl);
    RegisterGraphElementFunction(83, GSPyraControl);
    RegisterGraphElementFunction(kGSKindLightControl, GSLightControl);
    RegisterGraphElementFunction(87, GSMarraActionControl);
    RegisterGraphElementFunction(18, GSConstraintWatch);
    RegisterGraphElementFunction(19, GSMiscWatch);
    RegisterGraphElementFunction(64, GSSequenceControl);
    RegisterGraphElementFunction(65, GSFlashControl);
    RegisterGraphElementFunction(73, GSWaterControl);
    RegisterGraphElementFunction(kGSKindContentControl, GSContentControl);
    RegisterGraphElementFunction(79, GSConstraintControl);
    RegisterGraphElementFunction(kGSKindMiscControls, GSMiscControls);
    RegisterGraphElementFunction(86, GSPresetControl);
}
