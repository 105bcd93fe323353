#include "script/game/graphs/graph_handlers.h"

#include <cstring>

#include "app/core/byte_io.h"
#include "app/engine_frame.h"
#include "camera/sequence/graph_runner.h"
#include "script/game_variables.h"
#include "world/graphs/graph_elements.h"
#include "world/graphs/graph_routines.h"
#include "world/map.h"
#include "world/regions/particle_starts.h"

GSObjectRoutines g_GSObjectRoutines;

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

// Sub-kind sub of a kind (the selector behind `selectorField`), with its row; -1 rows for an element
// without a block.
int SubKind(const GSElement* e, int kind, int selectorField, int* row) {
    const int sub = Int(e, kind, selectorField);
    *row = GSSubKindRow(kind, sub);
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
    case 3:
        if (const uint8_t* at = Field(e, row, 2, 16)) {
            const Vec3 v = GetVectorParam(map, at);
            p->position = Vec4{v.x, v.y, v.z, p->position.w};
        }
        break;
    default: break;  // a burst belongs to the particle systems' own seam
    }
    return kTrue;
}

int GSPyraControl(GSElement* e, ZWMap* map) {
    const int sub = Int(e, 83, 0);
    return Route(g_GSObjectRoutines.pyraCommand, GSSubKindRow(83, sub), e, map);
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
    case 1:
        if (Value(e, row, 2) != 0.0f) l->state = (l->state & ~kLightOff) | kLightOn;
        else l->state |= kLightOff;
        return kTrue;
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
}
