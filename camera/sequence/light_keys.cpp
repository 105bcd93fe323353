// The keys of Light tracks: switching, colour, intensity, bounce, radius, shadow and volumetric
// blends, moves along straight lines and splines, turns, flicker and the resets to the authored
// values, each over the lights the track's light walk yields. A changed light carries its changed
// flag and is marked for the renderer's light set.
#include <cmath>

#include "app/core/random.h"
#include "camera/sequence/family_handlers.h"
#include "camera/sequence/key_payload.h"
#include "camera/sequence/sequence_keys.h"
#include "world/map.h"
#include "world/streaming/light_runtime.h"
#include "world/uid_table.h"

using namespace keydata;

namespace {

constexpr uint32_t kLightChanged = 0x01, kLightOff = 0x10;
constexpr float kDegrees = 0.017453292f;

ZWLight* Light(ZWMap* map, int i) { return map->m_lights.At(map->GetCurrentArea(), i); }
float* Colour(ZWLight* l) { return reinterpret_cast<float*>(l->values5 + 8); }
float* Bounce(ZWLight* l) { return reinterpret_cast<float*>(l->values5 + 12); }
Vec4* Pair(ZWLight* l) { return reinterpret_cast<Vec4*>(l->values5); }
// The shadow value (1 - shadow level) and the volumetric level, current and authored.
float& Shadow(ZWLight* l) { return *reinterpret_cast<float*>(&l->values[0]); }
float& Volumetric(ZWLight* l) { return *reinterpret_cast<float*>(&l->values[1]); }
float AuthoredShadow(const ZWLight* l) {
    float f;
    std::memcpy(&f, &l->savedValues[0], 4);
    return f;
}
float AuthoredVolumetric(const ZWLight* l) {
    float f;
    std::memcpy(&f, &l->savedValues[1], 4);
    return f;
}
Vec4 P4(const Vec3& v) { return Vec4{v.x, v.y, v.z, 0.0f}; }
float Lerp(float a, float b, float t) { return (1.0f - t) * a + t * b; }

// The lights of the key's track and the light record, with the changed mark after each.
template <class Fn>
void Each(ZWMap* map, const ZWSequenceTrack* t, const ZWSequenceKey* key, uint32_t event, float time, Fn&& fn) {
    LightWalk walk(map, t, key, event, time);
    for (int i = walk.Next(); i >= 0; i = walk.Next())
        if (ZWLight* l = Light(map, i))
            if (fn(l, walk.blend)) MarkLightChanged(map, i);
}

// Rebuilds the light's basis from a direction: side and up about the world's z.
void BasisFrom(ZWLight* l, const Vec3& d) {
    Vec3 s = Vec3Cross(d, MakeVec3(0, 0, 1));
    s = Vec3LengthSquared(s) > 1e-12f ? Vec3Normalise(s) : MakeVec3(1, 0, 0);
    const Vec3 up = Vec3Cross(d, s);
    const Vec3 side = Vec3Cross(up, d);
    Pair(l)[0] = P4(side);
    Pair(l)[1] = P4(up);
}

void Enable(uint32_t event, ZWMap* map, ZWSequence*, ZWSequenceTrack* t, ZWSequenceKey* key, float time) {
    if (keydata::Event(event) != kKeyStart) return;
    Each(map, t, key, event, time, [&](ZWLight* l, float) {
        if (I(key, 0) == 0) {
            l->flags |= kLightOff;
            return true;
        }
        l->flags &= ~kLightOff;
        return true;
    });
}

// Blends of n floats of the light from the start captured at Start to the key's values.
template <class Field>
void Blend(uint32_t event, ZWMap* map, ZWSequenceTrack* t, ZWSequenceKey* key, float time, int n, int valueAt,
           int startAt, Field field) {
    const uint32_t e = keydata::Event(event);
    if (e == kKeyStart)
        Each(map, t, key, event, time, [&](ZWLight* l, float) {
            for (int i = 0; i < n; ++i) SetF(key, startAt + 4 * i, field(l)[i]);
            return false;
        });
    if (e != kKeyUpdate) return;
    Each(map, t, key, event, time, [&](ZWLight* l, float b) {
        for (int i = 0; i < n; ++i) field(l)[i] = Lerp(F(key, startAt + 4 * i), F(key, valueAt + 4 * i), b);
        return true;
    });
}
void SetRGB(uint32_t e, ZWMap* m, ZWSequence*, ZWSequenceTrack* t, ZWSequenceKey* k, float time) {
    Blend(e, m, t, k, time, 3, 0, 16, [](ZWLight* l) { return Colour(l); });
}
void SetIntensity(uint32_t e, ZWMap* m, ZWSequence*, ZWSequenceTrack* t, ZWSequenceKey* k, float time) {
    Blend(e, m, t, k, time, 1, 0, 4, [](ZWLight* l) { return Colour(l) + 3; });
}
void SetBounceRGB(uint32_t e, ZWMap* m, ZWSequence*, ZWSequenceTrack* t, ZWSequenceKey* k, float time) {
    Blend(e, m, t, k, time, 3, 0, 16, [](ZWLight* l) { return Bounce(l); });
}
void SetBounceIntensity(uint32_t e, ZWMap* m, ZWSequence*, ZWSequenceTrack* t, ZWSequenceKey* k, float time) {
    Blend(e, m, t, k, time, 1, 0, 4, [](ZWLight* l) { return Bounce(l) + 3; });
}
void SetVolumetric(uint32_t e, ZWMap* m, ZWSequence*, ZWSequenceTrack* t, ZWSequenceKey* k, float time) {
    Blend(e, m, t, k, time, 1, 0, 4, [](ZWLight* l) { return &Volumetric(l); });
}
// The key holds a shadow level; the light stores 1 minus it.
void SetShadow(uint32_t event, ZWMap* map, ZWSequence*, ZWSequenceTrack* t, ZWSequenceKey* key, float time) {
    const uint32_t e = keydata::Event(event);
    if (e == kKeyStart)
        Each(map, t, key, event, time, [&](ZWLight* l, float) {
            SetF(key, 4, Shadow(l));
            return false;
        });
    if (e != kKeyUpdate) return;
    Each(map, t, key, event, time, [&](ZWLight* l, float b) {
        Shadow(l) = Lerp(F(key, 4), 1.0f - F(key, 0), b);
        return true;
    });
}
// The outer radius of the light's pair; the inner keeps the authored ratio.
void SetRadius(uint32_t event, ZWMap* map, ZWSequence*, ZWSequenceTrack* t, ZWSequenceKey* key, float time) {
    const uint32_t e = keydata::Event(event);
    auto pair = [](ZWLight* l, float*& inner, float*& outer, const float*& authored) {
        if (l->kind == 2) inner = &l->innerRadius, outer = &l->radius, authored = l->savedRadii;
        else if (l->kind == 1) inner = &l->kind1Radii[0], outer = &l->kind1Radii[1], authored = l->savedRadii + 2;
        else return false;
        return true;
    };
    if (e == kKeyStart)
        Each(map, t, key, event, time, [&](ZWLight* l, float) {
            float *inner, *outer;
            const float* authored;
            if (pair(l, inner, outer, authored)) SetF(key, 4, *outer);
            return false;
        });
    if (e != kKeyUpdate) return;
    Each(map, t, key, event, time, [&](ZWLight* l, float b) {
        float *inner, *outer;
        const float* authored;
        if (!pair(l, inner, outer, authored)) return false;
        *outer = Lerp(F(key, 4), F(key, 0), b);
        if (authored[1] != 0.0f) *inner = authored[0] / authored[1] * *outer;
        return true;
    });
}

// Only the first light is blended; the others move by its offset, keeping their placement.
void SetPosition(uint32_t event, ZWMap* map, ZWSequence* s, ZWSequenceTrack* t, ZWSequenceKey* key, float time) {
    const uint32_t e = keydata::Event(event);
    if (e == kKeyStart) {
        LightWalk first(map, t, key, event, time);
        const int i = first.Next();
        if (ZWLight* l = i >= 0 ? Light(map, i) : nullptr) SetV(key, 16, Vec3FromVec4(l->position));
        return;
    }
    if (e != kKeyUpdate) return;
    bool firstLight = true;
    Vec3 offset = {};
    Each(map, t, key, event, time, [&](ZWLight* l, float) {
        if (firstLight) {
            firstLight = false;
            const bool weights = I(key, 32) & 4;
            const float w0 = weights ? F(key, 36) : 1.0f, w1 = weights ? F(key, 40) : 1.0f;
            const float m = KeyLength(key) == 0.0f ? 1.0f : EaseInRange(Span(key), w0, w1, time);
            const Vec3 to = Vec3Add(V(key, 0), Origin(s));
            const Vec3 p = Vec3Add(Vec3Scale(to, m), Vec3Scale(V(key, 16), 1.0f - m));
            offset = Vec3Sub(p, Vec3FromVec4(l->position));
            l->position = P4(p);
            return true;
        }
        l->position = P4(Vec3Add(Vec3FromVec4(l->position), offset));
        return true;
    });
}

void SetFocus(uint32_t event, ZWMap* map, ZWSequence* s, ZWSequenceTrack* t, ZWSequenceKey* key, float time) {
    const uint32_t e = keydata::Event(event);
    if (e == kKeyStart)
        Each(map, t, key, event, time, [&](ZWLight* l, float) {
            const Vec3 dir = Vec3Cross(Vec3FromVec4(Pair(l)[0]), Vec3FromVec4(Pair(l)[1]));
            SetV(key, 16, Vec3Add(Vec3FromVec4(l->position), Vec3Scale(dir, l->radius)));
            return false;
        });
    if (e != kKeyUpdate) return;
    Each(map, t, key, event, time, [&](ZWLight* l, float b) {
        const Vec3 f = Vec3Add(Vec3Scale(Vec3Add(V(key, 0), Origin(s)), b), Vec3Scale(V(key, 16), 1.0f - b));
        const Vec3 d = Vec3Sub(f, Vec3FromVec4(l->position));
        const float len = Vec3Length(d);
        if (!(len > 0.0f)) return false;
        BasisFrom(l, Vec3Scale(d, 1.0f / len));
        l->radius = len;
        return true;
    });
}

void PosSpline(uint32_t event, ZWMap* map, ZWSequence*, ZWSequenceTrack* t, ZWSequenceKey* key, float time) {
    if (keydata::Event(event) != kKeyUpdate || NoTime(time)) return;
    const uint32_t uid = uint32_t(I(key, 0));
    const int index = uid != 0 && uid != 0xFFFFFFFFu ? map->FindIndexByUid(kUidSpline, uid) : -1;
    const ZWSpline* spline = index >= 0 ? map->m_splines.At(map->GetCurrentArea(), index) : nullptr;
    if (!spline) return;
    const float fraction = KeyLength(key) != 0.0f ? time / KeyLength(key) : 0.0f;
    Each(map, t, key, event, time, [&](ZWLight* l, float) {
        Vec3 p;
        spline->GetPointAtFraction(fraction, p);
        l->position = Vec4{p.x, p.y, p.z, p.w};
        return true;
    });
}

void Rotate(uint32_t event, ZWMap* map, ZWSequence*, ZWSequenceTrack* t, ZWSequenceKey* key, float time) {
    if (keydata::Event(event) != kKeyUpdate) return;
    Each(map, t, key, event, time, [&](ZWLight* l, float b) {
        const float a = Lerp(F(key, 20), F(key, 16), b) * kDegrees;
        const Vec3 n = Vec3Cross(Vec3FromVec4(l->savedVectors[0]), Vec3FromVec4(l->savedVectors[1]));
        Vec3 k = V(key, 0);
        if (!(Vec3LengthSquared(k) > 1e-12f)) return false;
        k = Vec3Normalise(k);
        const Vec3 r = Vec3Add(Vec3Add(Vec3Scale(n, std::cos(a)), Vec3Scale(Vec3Cross(k, n), std::sin(a))),
                               Vec3Scale(k, Vec3Dot(k, n) * (1.0f - std::cos(a))));
        if (!(Vec3LengthSquared(r) > 1e-12f)) return false;
        BasisFrom(l, Vec3Normalise(r));
        return true;
    });
}

void Flicker(uint32_t event, ZWMap* map, ZWSequence*, ZWSequenceTrack* t, ZWSequenceKey* key, float time) {
    const uint32_t e = keydata::Event(event);
    if (e == kKeyStart) {
        SetF(key, 48, 0.0f);
        SetI(key, 52, 0);
        Each(map, t, key, event, time, [&](ZWLight* l, float) {
            for (int i = 0; i < 4; ++i) SetF(key, 32 + 4 * i, Colour(l)[i]);
            return false;
        });
        return;
    }
    if (e == kKeyEnd) {
        Each(map, t, key, event, time, [&](ZWLight* l, float) {
            for (int i = 0; i < 4; ++i) Colour(l)[i] = F(key, 32 + 4 * i);
            return true;
        });
        return;
    }
    if (e != kKeyUpdate || NoTime(time) || time < F(key, 48)) return;
    const int state = I(key, 52);
    const int source = state == 0 ? 0 : 32;
    const uint32_t flags = uint32_t(I(key, 28));
    // The walk's blend is not used, only the key's own time: lights past the key's end still switch
    // until its End.
    LightWalk walk(map, t, key, kKeyStart, time);
    for (int i = walk.Next(); i >= 0; i = walk.Next()) {
        ZWLight* l = Light(map, i);
        if (!l) continue;
        bool copied = false;
        if (flags & 1) {
            for (int c = 0; c < 3; ++c) Colour(l)[c] = F(key, source + 4 * c);
            copied = true;
        }
        if (flags & 2) {
            Colour(l)[3] = F(key, source + 12);
            copied = true;
        }
        if (copied) MarkLightChanged(map, i);
    }
    const int next = state ? 0 : 1;
    SetI(key, 52, next);
    const float bias = F(key, 20);
    float m = 1.0f;
    if (next == 1 && bias > 0.0f) m = 1.0f - bias;
    if (next == 0 && bias < 0.0f) m = 1.0f + bias;
    const float r = RandomFloat();
    const float step = ((r - 1.0f) * F(key, 24) + 1.0f) * m * F(key, 16);
    SetF(key, 48, F(key, 48) + (std::isfinite(step) ? step : 0.0f));
}

void ResetRGBInt(uint32_t event, ZWMap* map, ZWSequence*, ZWSequenceTrack* t, ZWSequenceKey* key, float time) {
    const uint32_t e = keydata::Event(event);
    if (e == kKeyStart)
        Each(map, t, key, event, time, [&](ZWLight* l, float) {
            for (int i = 0; i < 3; ++i) SetF(key, 16 + 4 * i, Colour(l)[i]);
            return false;
        });
    if (e != kKeyUpdate) return;
    Each(map, t, key, event, time, [&](ZWLight* l, float b) {
        for (int i = 0; i < 3; ++i) Colour(l)[i] = Lerp(F(key, 16 + 4 * i), l->savedColour[i], b);
        Colour(l)[3] = Lerp(F(key, 28), l->savedColour[3], b);
        return true;
    });
}

template <int What>
void Reset(uint32_t event, ZWMap* map, ZWSequence*, ZWSequenceTrack* t, ZWSequenceKey* key, float time) {
    if (keydata::Event(event) != kKeyStart) return;
    Each(map, t, key, event, time, [&](ZWLight* l, float) {
        switch (What) {
        case 2: l->position = l->savedPosition; break;
        case 3:
            Pair(l)[0] = l->savedVectors[0];
            Pair(l)[1] = l->savedVectors[1];
            l->radius = l->savedRadii[1];
            break;
        case 4:
            if (l->kind == 2) l->innerRadius = l->savedRadii[0], l->radius = l->savedRadii[1];
            if (l->kind == 1) l->kind1Radii[0] = l->savedRadii[2], l->kind1Radii[1] = l->savedRadii[3];
            break;
        case 5: Shadow(l) = AuthoredShadow(l); break;
        case 6: Volumetric(l) = AuthoredVolumetric(l); break;
        }
        return true;
    });
}

// The kinds marked [*]: the walk runs, nothing changes.
void WalkOnly(uint32_t event, ZWMap* map, ZWSequence*, ZWSequenceTrack* t, ZWSequenceKey* key, float time) {
    Each(map, t, key, event, time, [](ZWLight*, float) { return false; });
}

}  // namespace

void MarkLightChanged(ZWMap* map, int light) {
    if (ZWLight* l = map ? Light(map, light) : nullptr) l->flags |= kLightChanged;
    if (ZWLightRuntime* rt = GetLightRuntime(light)) rt->flags |= kZWLightDirty;
}

void InstallEngineLightHandlers() {
    const SequenceKeyHandler handlers[24] = {Enable,      ResetRGBInt, Reset<2>,     Reset<3>,  Reset<4>,      Reset<5>,
                                             Reset<6>,    SetRGB,      SetIntensity, SetRadius, SetShadow,     SetVolumetric,
                                             SetPosition, SetFocus,    PosSpline,    WalkOnly,  WalkOnly,      WalkOnly,
                                             WalkOnly,    WalkOnly,    Flicker,      Rotate,    SetBounceRGB,  SetBounceIntensity};
    for (int k = 0; k < 24; ++k) RegisterSequenceKeyHandler(kTrackLight, handlers[k], k);
}
