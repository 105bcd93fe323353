// The engine's key handlers: content animation, movement along positions, orientations and splines
// and video on a content's model; starting, stopping, waiting for and shifting sequences and script
// nodes; and the game keys that act on regions, surface dirt, game variables and Flash movies.
// Every handler clears ReverseStep first and, unless stated, ignores calls without time. Payloads
// are read at the offsets of their kind, within the kind's size (the dispatch guarantees it).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "app/core/byte_io.h"
#include "app/core/maths.h"
#include "camera/sequence/family_handlers.h"
#include "camera/sequence/graph_runner.h"
#include "camera/sequence/key_payload.h"
#include "world/graphs/graph_routines.h"
#include "camera/sequence/object_keys.h"
#include "camera/sequence/sequence_keys.h"
#include "camera/sequence/sequence_player.h"
#include "camera/sequence/sequence_services.h"
#include "world/map.h"
#include "world/regions/region_model_creation.h"
#include "world/sections/graph_elements.h"
#include "models/instances/model_parts.h"


namespace {

constexpr float kNoPoint = 1e23f;
constexpr float kLoopEndWindow = 0.26666668f;  // 8/30 s
constexpr float kHalfStep = 0.016666668f;
constexpr int kUidDirtSet = 47;

bool NoTime(float time) { return time > kNoTimeMarker; }
bool Skipping(ZWSequence* s) { return ZWReadSkipTarget(*s) != 0.0f; }
KeySpan Span(const ZWSequenceKey* key) { return KeySpan{key->start, key->end}; }

float F(const ZWSequenceKey* key, int at) {
    float f;
    std::memcpy(&f, key->data + at, 4);
    return f;
}
void SetF(ZWSequenceKey* key, int at, float f) { std::memcpy(key->data + at, &f, 4); }
int32_t I(const ZWSequenceKey* key, int at) { return int32_t(LoadLE32(key->data + at)); }
void SetI(ZWSequenceKey* key, int at, int32_t v) { StoreLE32(key->data + at, uint32_t(v)); }
Vec3 V(const ZWSequenceKey* key, int at) {
    Vec3 v;
    std::memcpy(&v, key->data + at, sizeof v);
    return v;
}
void SetV(ZWSequenceKey* key, int at, const Vec3& v) { std::memcpy(key->data + at, &v, sizeof v); }
Vec4 V4(const Vec3& v, float w) { return Vec4{v.x, v.y, v.z, w}; }
// A text of the payload, read no further than n bytes.
void KeyText(const ZWSequenceKey* key, int at, size_t n, char* out) {
    const size_t len = strnlen(reinterpret_cast<const char*>(key->data + at), n);
    std::memcpy(out, key->data + at, len);
    out[len] = 0;
}

ZWSequence* AreaSequence(ZWMap* map, int index) {
    const int area = map->GetCurrentArea();
    return area >= 0 ? static_cast<ZWSequence*>(map->m_sequences[area].At(index, sizeof(ZWSequence))) : nullptr;
}

ZWContent* TrackContent(ZWMap* map, const ZWSequenceTrack* track) {
    return map && track->target >= 0 ? map->GetContent(track->target) : nullptr;
}

float Read(const char* reference, uint32_t object) {
    return g_SequenceServices.accessGameVariable ? g_SequenceServices.accessGameVariable(reference, kNoPoint, 0, object)
                                                 : 0.0f;
}

// The content's model follows its record; the map files it again under the rectangle now holding it.
void PlaceContent(ZWMap* map, int index, ZWContent* c) {
    if (c->modelInstance && g_ZWRegionModelOps.place) {
        Vec4 p = c->position;
        const ZWMap::SequenceKeyState& k = map->m_sequenceKeyState;
        if (k.globalShift >= 0)
            p = Vec4{p.x - k.globalShiftVector.x, p.y - k.globalShiftVector.y, p.z - k.globalShiftVector.z, p.w};
        g_ZWRegionModelOps.place(c->modelInstance, p, c->orientationA, c->orientationB);
    }
    map->GetContentRect(c->region, index);
}

Vec3 Normalised(const Vec3& v) { return Vec3LengthSquared(v) > 1e-12f ? Vec3Normalise(v) : v; }

// Content "Play Animation": +0 animation index (-1 none), +4 speed (0 means 1).
void ContentPlayAnimation(uint32_t event, ZWMap* map, ZWSequence* s, ZWSequenceTrack* track, ZWSequenceKey* key,
                          float time) {
    ZWContent* c = TrackContent(map, track);
    if (!c || !c->modelInstance || NoTime(time)) return;
    const uint32_t h = c->modelInstance;
    event = keydata::Event(event);
    if (event == kKeyEnd) {
        if (g_SequenceServices.stopAnimation) g_SequenceServices.stopAnimation(h);
        return;
    }
    if (event != kKeyUpdate || Skipping(s)) return;
    const float length = KeyLength(key);
    const float t = time < length ? time : length;
    const float speed = F(key, 4) != 0.0f ? F(key, 4) : 1.0f;
    const int32_t animation = I(key, 0);
    if (g_SequenceServices.setAnimationRate) g_SequenceServices.setAnimationRate(h, speed * kSequenceStep);
    if (animation >= 0 && g_SequenceServices.playAnimation) g_SequenceServices.playAnimation(h, animation + 1, t);
    if (t == length && g_SequenceServices.stopAnimation) g_SequenceServices.stopAnimation(h);
    if (g_SequenceServices.setAnimationRate) g_SequenceServices.setAnimationRate(h, 0.0f);
    Vec3 centre;
    if (g_ZWModelServices.getWorldCentre && g_ZWModelServices.getWorldCentre(h, centre))
        c->position = V4(centre, c->position.w);
}

// Content "Set Position" / "Reset Position": +0 target, +16 start (captured), +32 ease flags, +36/+40
// ease values.
void MoveContent(uint32_t event, ZWMap* map, ZWSequence* s, ZWSequenceTrack* track, ZWSequenceKey* key, float time,
                 bool reset) {
    ZWContent* c = TrackContent(map, track);
    if (!c || NoTime(time)) return;
    event = keydata::Event(event);
    if (event == kKeyStart) {
        if (reset) SetV(key, 0, Vec3FromVec4(c->savedPosition));
        SetV(key, 16, Vec3FromVec4(c->position));
        return;
    }
    if (event != kKeyUpdate) return;
    const uint32_t flags = uint32_t(I(key, 32));
    float in = (flags & 1u) ? 0.0f : 1.0f, out = (flags & 2u) ? 0.0f : 1.0f;
    if (flags & 4u) in = F(key, 36), out = F(key, 40);
    const float e = EaseInRange(Span(key), in, out, time);
    const Vec3 target = Vec3Add(V(key, 0), s->state.origin);
    c->position = V4(Vec3Add(Vec3Scale(V(key, 16), 1.0f - e), Vec3Scale(target, e)), c->position.w);
    PlaceContent(map, track->target, c);
}
void ContentSetPosition(uint32_t event, ZWMap* map, ZWSequence* s, ZWSequenceTrack* t, ZWSequenceKey* k, float time) {
    MoveContent(event, map, s, t, k, time, false);
}
void ContentResetPosition(uint32_t event, ZWMap* map, ZWSequence* s, ZWSequenceTrack* t, ZWSequenceKey* k, float time) {
    MoveContent(event, map, s, t, k, time, true);
}

// Content "Set Orientation" / "Reset Orientation": +0, +16 target frame; +32, +48 start (captured).
void TurnContent(uint32_t event, ZWMap* map, ZWSequenceTrack* track, ZWSequenceKey* key, float time, bool reset) {
    ZWContent* c = TrackContent(map, track);
    if (!c || NoTime(time)) return;
    event = keydata::Event(event);
    if (event == kKeyStart) {
        if (reset) SetV(key, 0, Vec3FromVec4(c->savedOrientationA)), SetV(key, 16, Vec3FromVec4(c->savedOrientationB));
        SetV(key, 32, Vec3FromVec4(c->orientationA));
        SetV(key, 48, Vec3FromVec4(c->orientationB));
        return;
    }
    if (event != kKeyUpdate) return;
    Vec3 a = V(key, 0), b = V(key, 16);
    const float length = KeyLength(key);
    if (length != 0.0f) {
        float t = time / length;
        t = t < 1.0f ? t : 1.0f;
        const Vec3 from[2] = {V(key, 32), V(key, 48)}, to[2] = {V(key, 0), V(key, 16)};
        Vec3 frame[2];
        InterpolateOrientation(from, to, frame, t * t * (3.0f - 2.0f * t));
        a = frame[0], b = frame[1];
    }
    c->orientationA = V4(a, 0.0f);
    c->orientationB = V4(b, 0.0f);
    PlaceContent(map, track->target, c);
}
void ContentSetOrientation(uint32_t event, ZWMap* map, ZWSequence*, ZWSequenceTrack* t, ZWSequenceKey* k, float time) {
    TurnContent(event, map, t, k, time, false);
}
void ContentResetOrientation(uint32_t event, ZWMap* map, ZWSequence*, ZWSequenceTrack* t, ZWSequenceKey* k, float time) {
    TurnContent(event, map, t, k, time, true);
}

// Content "Follow Spline": +0 spline uid, +4 period (<= 0: the key's length), +8 orient flag, +16 the
// resolved spline index.
void ContentFollowSpline(uint32_t event, ZWMap* map, ZWSequence* s, ZWSequenceTrack* track, ZWSequenceKey* key,
                         float time) {
    event = keydata::Event(event);
    if (event == kKeyPrepare) {
        if (map) SetI(key, 16, map->FindIndexByUid(kUidSpline, uint32_t(I(key, 0))));
        return;
    }
    if ((event != kKeyStart && event != kKeyUpdate) || NoTime(time)) return;
    ZWContent* c = TrackContent(map, track);
    const ZWSpline* spline = map ? map->m_splines.At(map->GetCurrentArea(), I(key, 16)) : nullptr;
    if (!c || !spline) return;
    const float period = F(key, 4), length = KeyLength(key);
    float f = period > 0.0f ? time / period : length != 0.0f ? time / length : 0.0f;
    f = std::fmod(f, 1.0f);
    if (f < 0.0f) f += 1.0f;
    if (!(f >= 0.0f)) f = 0.0f;
    Vec3 p, q;
    spline->GetPointAtFraction(f, p);
    Vec3 d;
    if (f > 0.98f) {
        spline->GetPointAtFraction(f - 0.02f, q);
        d = Vec3Sub(p, q);
    } else {
        spline->GetPointAtFraction(f + 0.02f, q);
        d = Vec3Sub(q, p);
    }
    c->position = V4(Vec3Add(p, s->state.origin), c->position.w);
    if (I(key, 8) && Vec3LengthSquared(d) > 1e-12f) {
        // The frame of the direction and its side vector (d.y, -d.x, 0): forward d, up d x side (the
        // game's up for a level path).
        d = Vec3Normalise(d);
        const Vec3 side = MakeVec3(d.y, -d.x, 0.0f);
        const Vec3 up = Normalised(Vec3Cross(d, side));
        if (Vec3LengthSquared(up) > 0.0f) {
            c->orientationA = V4(d, 0.0f);
            c->orientationB = V4(up, 0.0f);
        }
    }
    PlaceContent(map, track->target, c);
}

// Content "Video Texture": +0 operation (0 play, 1 stop), +4 model part, +8 video name, +44 flags (0x01
// loop), +60 start value, +64 cleared at Prepare.
void ContentVideoTexture(uint32_t event, ZWMap* map, ZWSequence* s, ZWSequenceTrack* track, ZWSequenceKey* key,
                         float time) {
    if (map && g_SequenceServices.setVideoResolver) g_SequenceServices.setVideoResolver(map);
    event = keydata::Event(event);
    char name[37];
    KeyText(key, 8, 36, name);
    const int loop = (I(key, 44) & 1) ? 1 : 0;
    if (event == kKeyPrepare) {
        SetI(key, 64, 0);
    } else if (event == kKeyReset) {
        if (g_SequenceServices.loadVideo) g_SequenceServices.loadVideo(name, loop);
    } else if (event == kKeyStart && !NoTime(time) && !Skipping(s)) {
        ZWContent* c = TrackContent(map, track);
        if (!c || !c->modelInstance) return;
        const uint32_t videoKey = uint32_t(I(key, 4)) | uint32_t(track->target) << 16;
        BindModelInstancePartVideoKey(ModelInstanceHandle(c->modelInstance), I(key, 4), videoKey);
        if (I(key, 0) == 0) {
            if (g_SequenceServices.playVideo) g_SequenceServices.playVideo(name, videoKey, loop, uint32_t(I(key, 60)));
        } else if (I(key, 0) == 1 && g_SequenceServices.stopVideo) {
            g_SequenceServices.stopVideo(videoKey);
        }
    }
}

// Content "Wait for Video Texture Finished": +0 the video's name (32 bytes). While the named video plays the
// sequence waits at the key; a video that is not loaded, or a pending skip, holds nothing.
void ObjectKeyWaitForVideoTexture(uint32_t event, ZWMap*, ZWSequence* s, ZWSequenceTrack*, ZWSequenceKey* key,
                                  float time) {
    event = keydata::Event(event);
    if ((event != kKeyStart && event != kKeyUpdate) || NoTime(time) || Skipping(s) || !g_SequenceServices.videoFinished)
        return;
    char name[33];
    KeyText(key, 0, 32, name);
    if (!g_SequenceServices.videoFinished(name)) HoldSequenceAtKey(s, key);
}

// Particle "Enable": the payload's first word enables or disables the instance.
void ParticleEnable(uint32_t event, ZWMap* map, ZWSequence*, ZWSequenceTrack* track, ZWSequenceKey* key, float time) {
    if (keydata::Event(event) == kKeyStart && !NoTime(time) && map && track->target >= 0)
        map->EnableParticleSystem(track->target, I(key, 0));
}

// Sound "Reset Voice Authorisation".
void ResetVoiceAuthorisation(uint32_t event, ZWMap*, ZWSequence* s, ZWSequenceTrack*, ZWSequenceKey*, float time) {
    if (keydata::Event(event) == kKeyStart && !NoTime(time)) s->state.flags &= ~1u;
}

// Script keys naming a sequence: +0 its uid, +4 its index (-1 none).
ZWSequence* KeySequence(ZWMap* map, ZWSequenceKey* key) { return map ? AreaSequence(map, I(key, 4)) : nullptr; }
bool PrepareSequenceIndex(uint32_t event, ZWMap* map, ZWSequenceKey* key) {
    if (keydata::Event(event) != kKeyPrepare) return false;
    const uint32_t uid = uint32_t(I(key, 0));
    SetI(key, 4, map && uid != 0 && uid != 0xFFFFFFFFu ? map->FindIndexByUid(kUidSequence, uid) : -1);
    return true;
}

void StartSequence(uint32_t event, ZWMap* map, ZWSequence* s, ZWSequenceTrack*, ZWSequenceKey* key, float time) {
    if (PrepareSequenceIndex(event, map, key) || keydata::Event(event) != kKeyStart || NoTime(time)) return;
    ZWSequence* target = KeySequence(map, key);
    if (!target) return;
    if (Skipping(s)) {
        // Inside a skipped sequence the target is applied at once.
        target->state.previousTime = 0.0f;
        target->state.time = 1000.0f;
        SequenceApplyAtTime(target, map);
    } else {
        SequencePlay(target, map, 0.0f, kSequenceStep);
    }
}

void StopSequence(uint32_t event, ZWMap* map, ZWSequence*, ZWSequenceTrack*, ZWSequenceKey* key, float time) {
    if (PrepareSequenceIndex(event, map, key) || keydata::Event(event) != kKeyStart || NoTime(time)) return;
    if (ZWSequence* target = KeySequence(map, key)) SequenceStop(target, map);
}

void WaitForSequence(uint32_t event, ZWMap* map, ZWSequence* s, ZWSequenceTrack*, ZWSequenceKey* key, float time) {
    if (PrepareSequenceIndex(event, map, key) || keydata::Event(event) != kKeyUpdate || NoTime(time)) return;
    const ZWSequence* target = KeySequence(map, key);
    if (target && target->state.rate != 0.0f) HoldSequenceAtKey(s, key);
    s->state.stepCameraFlags |= kStepHeldAtKey;
}

// Script "Wait for sequences": holds while another sequence of the area plays.
void SequenceKeyWaitForSequences(uint32_t event, ZWMap* map, ZWSequence* s, ZWSequenceTrack*, ZWSequenceKey* key, float time) {
    if (keydata::Event(event) != kKeyUpdate || NoTime(time) || !map) return;
    const int area = map->GetCurrentArea();
    for (int i = 0; area >= 0 && i < map->m_sequences[area].Count(); ++i) {
        const ZWSequence* other = AreaSequence(map, i);
        if (other && other != s && other->state.rate != 0.0f) {
            HoldSequenceAtKey(s, key);
            break;
        }
    }
    s->state.stepCameraFlags |= kStepHeldAtKey;
}

// The centre of the box of the region's largest rectangle; false when the region has none.
bool LargestRectCentre(ZWMap* map, int region, Vec3& out) {
    if (region < 0) return false;
    const Vec4* c = GetRectangleCentre(map, map->FindLargestAreaRect(region));
    if (c->x >= 1e23f) return false;
    out = MakeVec3(c->x, c->y, c->z);
    return true;
}

int RegionUnder(ZWMap* map, const Vec3& p) {
    const int rect = map->FindRectAtPoint(p, map->m_defaultRangeLow, map->m_defaultRangeHigh);
    return rect < 0 ? -1 : map->GetRectRegion(rect);
}

// Script "Shift Sequence": +0 the reference point (1e23 each when none).
void ShiftSequence(uint32_t event, ZWMap* map, ZWSequence* s, ZWSequenceTrack*, ZWSequenceKey* key, float time) {
    if (!map) return;
    event = keydata::Event(event);
    if (event == kKeyPrepare) {
        Vec3 ref = MakeVec3(kNoPoint, kNoPoint, kNoPoint), position;
        if (GetSequenceReferencePosition(s, position) != -1) LargestRectCentre(map, RegionUnder(map, position), ref);
        SetV(key, 0, ref);
    } else if (event == kKeyStart && !NoTime(time)) {
        const Vec3 ref = V(key, 0);
        Vec3 centre;
        if (ref.x < kNoTimeMarker && LargestRectCentre(map, map->m_sequenceKeyState.currentRegion, centre))
            s->state.origin = Vec3Sub(centre, ref);
    }
}

void Nothing(uint32_t, ZWMap*, ZWSequence*, ZWSequenceTrack*, ZWSequenceKey*, float) {}

// Script "GS Node": +0 the node's type word, +8 its parameter block; the runner's shared node is pointed
// at them, and Start runs it.
void GraphNode(uint32_t event, ZWMap* map, ZWSequence* s, ZWSequenceTrack*, ZWSequenceKey* key, float time) {
    event = keydata::Event(event);
    const bool point = (event == kKeyPrepare && time != 0.0f) || (event == kKeyStart && !NoTime(time));
    if (!point) return;
    GSElement* node = SequenceGraphNode();
    ResetGSElement(node);
    node->kind = int16_t(ZWGraphElementType(uint32_t(I(key, 0))));
    node->params = key->data + 8;
    node->paramSize = key->size - 8;
    node->rectUid = s->valueA;
    node->text = s->name;
    if (event == kKeyStart && map) RunGraphElement(true, map, node);
}

// Game "Set origin": +0 the point that finds the region, +16 the reference point, +32 flags, +36 the region.
void SetOrigin(uint32_t event, ZWMap* map, ZWSequence*, ZWSequenceTrack*, ZWSequenceKey* key, float time) {
    if (!map) return;
    event = keydata::Event(event);
    if (event == kKeyPrepare) SetI(key, 36, RegionUnder(map, V(key, 0)));
    else if (event == kKeyStart && !NoTime(time)) map->SetRegionReferencePoint(V4(V(key, 16), 0.0f), I(key, 36), uint32_t(I(key, 32)));
}

// Flash movie keys: +0 the movie name (128 bytes), +128 the operation or hold flag. Prepare drops a
// trailing ".lgn" in any case.
void StripLgn(ZWSequenceKey* key) {
    char* name = reinterpret_cast<char*>(key->data);
    const size_t n = strnlen(name, 128);
    if (n >= 4 && strncasecmp(name + n - 4, ".lgn", 4) == 0) name[n - 4] = 0;
}
int FindMovie(const char* name) { return g_SequenceServices.findMovie ? g_SequenceServices.findMovie(name) : -1; }
void HideMovie(int slot) {
    if (slot >= 0 && g_SequenceServices.hideMovie) g_SequenceServices.hideMovie(slot);
}
int MovieState(int slot) { return slot >= 0 && g_SequenceServices.movieState ? g_SequenceServices.movieState(slot) : -1; }

void PlayFlashMovie(uint32_t event, ZWMap*, ZWSequence* s, ZWSequenceTrack*, ZWSequenceKey* key, float time) {
    event = keydata::Event(event);
    char name[129];
    if (event == kKeyPrepare) StripLgn(key);
    KeyText(key, 0, 128, name);
    if (event == kKeyStart && !NoTime(time) && !Skipping(s)) {
        if (time > KeyLength(key)) {
            HideMovie(FindMovie(name));
            return;
        }
        const int slot = g_SequenceServices.openMovie ? g_SequenceServices.openMovie(name) : -1;
        if (slot < 0) return;
        ZWSequence* handed = nullptr;
        if (I(key, 128)) {
            s->state.heldRate = s->state.rate;
            s->state.rate = 0.0f;
            handed = s;
        }
        if (g_SequenceServices.showMovie) g_SequenceServices.showMovie(handed, slot, time);
    } else if (event == kKeyEnd) {
        const int slot = FindMovie(name);
        if (slot < 0) return;
        if (NoTime(time)) {
            if (g_SequenceServices.updateMovie) g_SequenceServices.updateMovie(slot, kSequenceStep);
            if (MovieState(slot) == 5 && g_SequenceServices.finishMovie) g_SequenceServices.finishMovie(slot);
        } else {
            HideMovie(slot);
        }
    }
}

void PreloadFlashMovie(uint32_t event, ZWMap*, ZWSequence*, ZWSequenceTrack*, ZWSequenceKey* key, float time) {
    event = keydata::Event(event);
    if (event == kKeyPrepare) StripLgn(key);
    if (event != kKeyStart || NoTime(time) || !g_SequenceServices.preloadMovie) return;
    char name[129];
    KeyText(key, 0, 128, name);
    g_SequenceServices.preloadMovie(name);
}

void ControlFlashMovie(uint32_t event, ZWMap*, ZWSequence*, ZWSequenceTrack*, ZWSequenceKey* key, float time) {
    event = keydata::Event(event);
    if (event == kKeyPrepare) StripLgn(key);
    if (event != kKeyStart || NoTime(time)) return;
    char name[129];
    KeyText(key, 0, 128, name);
    const int slot = FindMovie(name);
    if (slot < 0) return;
    switch (I(key, 128)) {
    case 0:
        if (MovieState(slot) == 5 && g_SequenceServices.finishMovie) g_SequenceServices.finishMovie(slot);
        break;
    case 1: if (g_SequenceServices.pauseMovie) g_SequenceServices.pauseMovie(slot); break;
    case 2: if (g_SequenceServices.resumeMovie) g_SequenceServices.resumeMovie(slot); break;
    case 3: HideMovie(slot); break;
    default: break;
    }
}

// Game "Loop": +0 the loop count (0 endless), +4 the loops done. An End that comes within 8/30 s of
// the key's end takes the sequence back to the key's start, count times.
void Loop(uint32_t event, ZWMap*, ZWSequence* s, ZWSequenceTrack*, ZWSequenceKey* key, float time) {
    event = keydata::Event(event);
    if (NoTime(time)) return;
    if (event == kKeyStart) {
        SetI(key, 4, 0);
    } else if (event == kKeyEnd && time <= kLoopEndWindow) {
        const int32_t count = I(key, 0), done = I(key, 4);
        SetI(key, 4, done + 1);
        if (count != 0 && done >= count) return;
        const float back = key->start + time + kHalfStep, last = key->end - kSequenceStep;
        s->state.time = back < last ? back : last;
        if (ZWReadSkipTarget(*s) != 0.0f) s->state.skipTarget = 0.0f;
    }
}

// Game "Blend Dirt": +0 the dirt set's uid, +4 the target blend, +8 the start (captured), +12 the set's index.
// Every surface blends toward the set by the map's blend value.
void BlendDirt(uint32_t event, ZWMap* map, ZWSequence*, ZWSequenceTrack*, ZWSequenceKey* key, float time) {
    if (!map) return;
    ZWMap::SequenceKeyState& k = map->m_sequenceKeyState;
    event = keydata::Event(event);
    if (event == kKeyPrepare) {
        SetI(key, 12, map->FindIndexByUidAnyArea(kUidDirtSet, uint32_t(I(key, 0))));
        return;
    }
    if (NoTime(time)) return;
    if (event == kKeyStart) {
        SetF(key, 8, GetMapBlendValue(map));
        if (const ZWDirtSetting* set = map->m_dirtSettings.At(I(key, 12))) {
            std::memcpy(k.dirtParams, &set->words[4], sizeof k.dirtParams);
            k.dirtTexture = map->ResolveDirtTexture(set->words[0]);
            EnvironmentSettings settings;
            map->BuildDirtSettings(settings, uint32_t(I(key, 0)), 0);
            map->SetSurfaceOverride(settings);
        }
    } else if (event == kKeyUpdate) {
        float b = SmoothStepInRange(Span(key), time);
        b = b < 1.0f ? b : 1.0f;
        k.dirtBlend = F(key, 8) * (1.0f - b) + F(key, 4) * b;
        SetMapBlendValue(map, k.dirtBlend);
    }
}

// Game "Age Dirt": +0 the target age, +4 the start (captured).
void AgeDirt(uint32_t event, ZWMap* map, ZWSequence*, ZWSequenceTrack*, ZWSequenceKey* key, float time) {
    if (!map || NoTime(time)) return;
    ZWMap::SequenceKeyState& k = map->m_sequenceKeyState;
    event = keydata::Event(event);
    if (event == kKeyStart) {
        SetF(key, 4, k.dirtAge);
    } else if (event == kKeyUpdate) {
        float t = SmoothStepInRange(Span(key), time);
        t = t < 1.0f ? t : 1.0f;
        k.dirtAge = F(key, 4) * (1.0f - t) + F(key, 0) * t;
    }
}

// Region keys: +0 a rectangle uid, +4 its region (resolved at Prepare).
bool PrepareRegion(uint32_t event, ZWMap* map, ZWSequenceKey* key) {
    if (keydata::Event(event) != kKeyPrepare) return false;
    if (map) SetI(key, 4, map->GetRectAreaByUid(uint32_t(I(key, 0))));
    return true;
}

void WaitForRegionLoad(uint32_t event, ZWMap* map, ZWSequence* s, ZWSequenceTrack*, ZWSequenceKey* key, float time) {
    if (PrepareRegion(event, map, key) || keydata::Event(event) != kKeyUpdate || NoTime(time) || !map) return;
    // A rectangle that names no region has nothing to wait for.
    const int region = I(key, 4);
    if (!Skipping(s) && region >= 0 && !map->IsRegionActive(region)) HoldSequenceAtKey(s, key);
    s->state.stepCameraFlags |= kStepHeldAtKey;
}

void AddExplicitRegion(uint32_t event, ZWMap* map, ZWSequence*, ZWSequenceTrack*, ZWSequenceKey* key, float time) {
    if (PrepareRegion(event, map, key) || keydata::Event(event) != kKeyUpdate || NoTime(time) || !map) return;
    const int region = I(key, 4);
    if (region >= 0 && region < map->GetRegionCount() && !map->IsExplicitRegion(region)) map->AddExplicitRegion(region);
}

void RemoveExplicitRegion(uint32_t event, ZWMap* map, ZWSequence*, ZWSequenceTrack*, ZWSequenceKey* key, float time) {
    if (PrepareRegion(event, map, key) || keydata::Event(event) != kKeyUpdate || NoTime(time) || !map) return;
    map->RemoveExplicitRegion(I(key, 4));
}

// Game "Set Region Light Bm": +8 the light bitmask, stored in the region and its model instances.
void SetRegionLightMask(uint32_t event, ZWMap* map, ZWSequence*, ZWSequenceTrack*, ZWSequenceKey* key, float time) {
    if (PrepareRegion(event, map, key) || keydata::Event(event) != kKeyStart || NoTime(time) || !map) return;
    SetRegionModelUserData(I(key, 4), map, uint32_t(I(key, 8)));
}

// Game "Set GS variable": +0 variable reference A, +32 reference B, +64 the operation; also beyond the
// no-time marker.
void SetGSVariable(uint32_t event, ZWMap*, ZWSequence* s, ZWSequenceTrack*, ZWSequenceKey* key, float) {
    if (keydata::Event(event) != kKeyStart || !g_SequenceServices.accessGameVariable) return;
    char a[32], b[32];
    KeyText(key, 0, 31, a);
    KeyText(key, 32, 31, b);
    const int32_t op = I(key, 64);
    const float x = op != 0 ? Read(a, s->valueA) : 0.0f, y = Read(b, s->valueA);
    g_SequenceServices.accessGameVariable(a, GSActions::ApplyOperation(op, x, y), 0, s->valueA);
}

}  // namespace

const char* GetEdgeName(uint32_t uid) {
    static char name[16];
    std::snprintf(name, sizeof name, "Edge_%x", uid);
    return name;
}

void InstallEngineSequenceHandlers() {
    SetTrackSetupHook(SetUpCameraTrack, kTrackCamera);
    SetTrackSetupHook(SetUpContentTrack, kTrackContent);
    SetTrackSetupHook(SetUpDoorTrack, kTrackDoor);
    SetTrackSetupHook(SetUpParticleTrack, kTrackParticle);
    SetTrackSetupHook(SetUpWaterTrack, kTrackWater);
    SetTrackSetupHook(SetUpLightTrack, kTrackLight);

    RegisterSequenceKeyHandler(kTrackContent, ContentPlayAnimation, 0);
    RegisterSequenceKeyHandler(kTrackContent, ContentSetPosition, 1);
    RegisterSequenceKeyHandler(kTrackContent, ContentSetOrientation, 2);
    RegisterSequenceKeyHandler(kTrackContent, ContentFollowSpline, 3);
    RegisterSequenceKeyHandler(kTrackContent, ContentResetPosition, 4);
    RegisterSequenceKeyHandler(kTrackContent, ContentResetOrientation, 5);
    RegisterSequenceKeyHandler(kTrackContent, ContentVideoTexture, 10);
    RegisterSequenceKeyHandler(kTrackContent, ObjectKeyWaitForVideoTexture, 12);
    RegisterSequenceKeyHandler(kTrackParticle, ParticleEnable, 0);
    RegisterSequenceKeyHandler(kTrackSound, ResetVoiceAuthorisation, 6);
    RegisterSequenceKeyHandler(kTrackScript, StartSequence, 3);
    RegisterSequenceKeyHandler(kTrackScript, StopSequence, 4);
    RegisterSequenceKeyHandler(kTrackScript, SequenceKeyWaitForSequences, 5);
    RegisterSequenceKeyHandler(kTrackScript, ShiftSequence, 7);
    RegisterSequenceKeyHandler(kTrackScript, Nothing, 8);
    RegisterSequenceKeyHandler(kTrackScript, Nothing, 9);
    RegisterSequenceKeyHandler(kTrackScript, WaitForSequence, 10);
    RegisterSequenceKeyHandler(kTrackScript, GraphNode, 11);
    RegisterSequenceKeyHandler(kTrackGame, SetOrigin, 3);
    RegisterSequenceKeyHandler(kTrackGame, PlayFlashMovie, 6);
    RegisterSequenceKeyHandler(kTrackGame, PreloadFlashMovie, 10);
    RegisterSequenceKeyHandler(kTrackGame, Loop, 12);
    RegisterSequenceKeyHandler(kTrackGame, BlendDirt, 15);
    RegisterSequenceKeyHandler(kTrackGame, AgeDirt, 16);
    RegisterSequenceKeyHandler(kTrackGame, WaitForRegionLoad, 21);
    RegisterSequenceKeyHandler(kTrackGame, AddExplicitRegion, 22);
    RegisterSequenceKeyHandler(kTrackGame, RemoveExplicitRegion, 23);
    RegisterSequenceKeyHandler(kTrackGame, ControlFlashMovie, 24);
    RegisterSequenceKeyHandler(kTrackGame, SetRegionLightMask, 27);
    RegisterSequenceKeyHandler(kTrackGame, SetGSVariable, 39);
    InstallEngineFamilyHandlers();
}
