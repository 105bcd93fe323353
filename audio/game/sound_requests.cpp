#include "audio/game/sound_requests.h"

#include <cmath>
#include <cstring>

#include "app/core/console.h"
#include "app/core/sync.h"
#include "audio/engine/audio_engine.h"
#include "audio/game/game_sound_owners.h"
#include "audio/game/qen_sound_system.h"
#include "game/game_ray_cast.h"
#include "physics/links/link_services.h"
#include "player/player_record.h"
#include "water/water_arcs.h"
#include "world/map.h"

namespace {

CriticalSection s_lock;
SoundRequest s_requests[kSoundRequests];
uint8_t s_state[kSoundRequests];
TrackedSound s_tracked[kTrackedSounds] = {};

CriticalSection s_eventLock;
CharacterSoundEvent s_events[kCharacterSoundEvents];
int s_eventCount = 0;

void CopyName(char (&out)[kSoundRequestName], const char* name) {
    std::memset(out, 0, sizeof out);
    if (name) std::strncpy(out, name, sizeof out - 1);
}

struct TrackedInit {
    TrackedInit() {
        for (TrackedSound& t : s_tracked) t.recordIndex = -1;
    }
} s_trackedInit;

}  // namespace

int32_t QueueSoundRequest(const char* cue, int32_t kind, const char* group, const Vec4& position, float p1, float p2,
                          float p3, int32_t id) {
    ScopedLock lock(s_lock);
    for (int i = 0; i < kSoundRequests; ++i) {
        if (s_state[i] & RequestInUse) continue;
        SoundRequest& r = s_requests[i];
        CopyName(r.cueName, cue);
        CopyName(r.groupName, group);
        r.position = position;
        r.p1 = p1, r.p2 = p2, r.p3 = p3;
        r.id = id;
        r.result = 0;
        r.kind = kind;
        s_state[i] = RequestInUse;
        return i + 1;
    }
    return 0;
}

int ReleaseSoundRequest(int32_t id) {
    if (id <= 0 || id > kSoundRequests) return 0;
    ScopedLock lock(s_lock);
    s_state[id - 1] &= uint8_t(~RequestInUse);
    return 1;
}

int IsSoundRequestDone(int32_t id) {
    if (id <= 0 || id > kSoundRequests) return 0;
    ScopedLock lock(s_lock);
    return s_state[id - 1] == (RequestInUse | RequestStarted | RequestFinished);
}

namespace {
const Vec4 kNowhere = {0, 0, 0, 0};
}

int32_t QueueHeldImpactSound(const Vec4& position, const char* cue, const char* group, float speed, float mass) {
    return QueueSoundRequest(cue, kRequestHeldImpact, group, position, speed, mass, 0.0f, 0);
}
int32_t QueueImpactSound(const Vec4& position, const char* cue, const char* group, float speed, float mass) {
    return QueueSoundRequest(cue, kRequestImpact, group, position, speed, mass, 0.0f, 0);
}
int32_t QueueScrapeSound(const Vec4& position, const char* cue, const char* group, float p1, float p2, float p3) {
    return QueueSoundRequest(cue, kRequestScrape, group, position, p1, p2, p3, 0);
}
int32_t QueueRollSound(const Vec4& position, const char* cue, const char* group, float p1, float p2, float p3) {
    return QueueSoundRequest(cue, kRequestRoll, group, position, p1, p2, p3, 0);
}
int32_t QueueSplashSound(const Vec4& position, float speed, float mass) {
    return QueueSoundRequest("a", kRequestSplash, "a", position, speed, mass, 0.0f, 0);
}
int32_t QueueTrackedSoundStart(int32_t slot, const Vec4& position) {
    return QueueSoundRequest("a", kRequestTrackedStart, "a", position, 0.0f, 0.0f, 0.0f, slot);
}
int32_t QueueTrackedSoundStop(int32_t slot) {
    return QueueSoundRequest("a", kRequestTrackedStop, "a", kNowhere, 0.0f, 0.0f, 0.0f, slot);
}
int32_t QueueFallScream(int32_t owner, const char* cue) {
    return QueueSoundRequest("Fall Scream", kRequestFallScream, cue, kNowhere, 0.0f, 0.0f, 0.0f, owner);
}
int32_t QueueInjurySound(int32_t actor, float change, float after) {
    return QueueSoundRequest("a", kRequestInjury, "a", kNowhere, change, after, 0.0f, actor);
}
int32_t QueuePlayerRandomLine() {
    return QueueSoundRequest("a", kRequestPlayerLine, "a", kNowhere, 0.0f, 0.0f, 0.0f, 0);
}

namespace {

// Carries one request out; the voice it started (0 none).
uint32_t CarryOut(QenSoundSystem& sys, const SoundRequest& r) {
    switch (r.kind) {
    case kRequestHeldImpact:
    case kRequestImpact: {
        float volume = 0.0f;
        const uint32_t voice = sys.PlayImpactSound(r.cueName, r.groupName, r.p1, r.p2, r.position, &volume);
        if (voice)
            ConsolePrint("Sound: impact \"%s\" on \"%s\": speed %.2f, volume %.2f, output frame %llu\n", r.cueName,
                         r.groupName, double(r.p1), double(volume), static_cast<unsigned long long>(AudioMixedFrames()));
        return voice;
    }
    case kRequestScrape: return sys.PlayScrapeSound(r.cueName, r.groupName, r.p1, r.position, r.p2, r.p3);
    case kRequestRoll: return sys.PlayRollSound(r.cueName, r.groupName, r.p2, r.position, r.p1, r.p3);
    case kRequestSplash: sys.PlaySplash(r.p1, r.p2, r.position); return 0;
    case kRequestTrackedStart: sys.StartArcHum(r.id, r.position); return 0;
    case kRequestTrackedStop: sys.StopArcHum(r.id); return 0;
    case kRequestSpeech: return uint32_t(sys.PlayActorSpeech(r.id, r.cueName, 0, 1, 0, 0));
    case kRequestFallScream:
        sys.StopOwnerCue(r.cueName, r.id);
        return uint32_t(sys.PlayActorSpeech(r.id, r.groupName, 0, 1, 0, 0));
    case kRequestInjury: sys.PlayInjurySound(r.id, r.p1, r.p2); return 0;
    case kRequestPlayerLine:
        Player::PlayRandomLine();
        return 0;
    default: return 0;
    }
}

bool IsKept(int32_t kind) { return kind == kRequestHeldImpact || kind == kRequestScrape || kind == kRequestRoll; }

}  // namespace

int RunSoundRequests(QenSoundSystem& sys) {
    {
        // The lock is held throughout: a producer on another thread waits for the pass, and the starters never
        // file requests themselves (the lock is recursive all the same).
        ScopedLock lock(s_lock);
        for (int i = 0; i < kSoundRequests; ++i) {
            uint8_t& state = s_state[i];
            if (!(state & RequestInUse)) continue;
            SoundRequest& r = s_requests[i];
            if (state & RequestStarted) {
                if (!(state & RequestFinished) && r.result && IsVoiceStopped(r.result)) state |= RequestFinished;
                continue;
            }
            if (r.kind < kRequestHeldImpact || r.kind > kRequestPlayerLine) continue;
            const uint32_t voice = CarryOut(sys, r);
            if (!IsKept(r.kind)) state &= uint8_t(~RequestInUse);
            r.result = voice;
            state = uint8_t((state & ~RequestFinished) | RequestStarted);
            if (!voice) state |= RequestFinished;
        }
    }
    CharacterSoundEvent events[kCharacterSoundEvents];
    int n = 0;
    {
        ScopedLock lock(s_eventLock);
        n = s_eventCount;
        std::memcpy(events, s_events, sizeof(CharacterSoundEvent) * size_t(n));
        s_eventCount = 0;
    }
    for (int i = 0; i < n; ++i) {
        CharacterSoundEvent& e = events[i];
        if (!ProbeCharacterSoundEvent(sys.GetMap(), e)) continue;
        CActor* actor = g_QenSoundAIHooks.getActor ? g_QenSoundAIHooks.getActor(e.actor) : nullptr;
        if (actor && g_QenSoundAIHooks.setSoundEventState) g_QenSoundAIHooks.setSoundEventState(actor, e.code);
        sys.PlayFoley(e.code, e.repeat, e.actor, e.character, e.hitObject, e.hitFlag);
    }
    return 1;
}

int RunSoundRequests() { return RunSoundRequests(GameSoundSystem()); }

void ClearSoundRequests() {
    {
        ScopedLock lock(s_lock);
        std::memset(s_state, 0, sizeof s_state);
    }
    ScopedLock lock(s_eventLock);
    s_eventCount = 0;
}

// --- Tracked sounds ------------------------------------------------------------------------------------------------

namespace GameSound {

int StartTrackedSound(const Vec4& pointA, const Vec4& pointB, int32_t ownerKey, int32_t value, const float params[6]) {
    ScopedLock lock(s_lock);
    for (int i = 0; i < kTrackedSounds; ++i) {
        TrackedSound& t = s_tracked[i];
        if (t.inUse) continue;
        t.inUse = 1;
        t.pointA = pointA, t.pointB = pointB;
        t.ownerKey = ownerKey, t.value = value;
        for (int k = 0; k < 6; ++k) t.params[k] = params ? params[k] : 0.0f;
        t.recordIndex = -1;
        t.level = 0.0f;
        if (!QueueTrackedSoundStart(i, pointA)) {
            // No voice would ever follow: the slot is not kept busy for nothing.
            t.inUse = 0;
            return -1;
        }
        return i;
    }
    return -1;
}

int StopTrackedSound(int slot) {
    if (slot < 0 || slot >= kTrackedSounds) return 0;
    ScopedLock lock(s_lock);
    if (!s_tracked[slot].inUse) return 0;
    s_tracked[slot].inUse = 0;
    QueueTrackedSoundStop(slot);
    return 1;
}

void StopAllTrackedSounds() {
    for (int i = 0; i < kTrackedSounds; ++i) StopTrackedSound(i);
}

void StopTrackedSoundsOfOwner(QenSoundSystem& sys, int32_t ownerKey) {
    for (int i = 0; i < kTrackedSounds; ++i) {
        {
            ScopedLock lock(s_lock);
            if (!s_tracked[i].inUse || s_tracked[i].ownerKey != ownerKey) continue;
            s_tracked[i].inUse = 0;
        }
        sys.StopArcHum(i);
    }
}

int FindFreeTrackedSound() {
    ScopedLock lock(s_lock);
    for (int i = 0; i < kTrackedSounds; ++i)
        if (!s_tracked[i].inUse) return i;
    return -1;
}

void SetTrackedSoundPointA(int slot, const Vec4& point) {
    if (slot < 0 || slot >= kTrackedSounds) return;
    ScopedLock lock(s_lock);
    s_tracked[slot].pointA = point;
}

void SetTrackedSoundPointB(int slot, const Vec4& point) {
    if (slot < 0 || slot >= kTrackedSounds) return;
    ScopedLock lock(s_lock);
    s_tracked[slot].pointB = point;
}

void FreeAllTrackedSounds() {
    ScopedLock lock(s_lock);
    for (TrackedSound& t : s_tracked) t.inUse = 0;
}

const TrackedSound* GetTrackedSound(int slot) { return slot >= 0 && slot < kTrackedSounds ? &s_tracked[slot] : nullptr; }

int ReadTrackedSound(int slot, TrackedSound* out) {
    if (slot < 0 || slot >= kTrackedSounds) return 0;
    ScopedLock lock(s_lock);
    if (!s_tracked[slot].inUse) return 0;
    if (out) *out = s_tracked[slot];
    return 1;
}

int PlaceTrackedSound(int slot, const Vec4& pointA, const Vec4& pointB) {
    if (slot < 0 || slot >= kTrackedSounds) return 0;
    ScopedLock lock(s_lock);
    if (!s_tracked[slot].inUse) return 0;
    s_tracked[slot].pointA = pointA;
    s_tracked[slot].pointB = pointB;
    return 1;
}

int32_t StartWaterArcHum(int32_t emitter, const Vec4& position) {
    return StartTrackedSound(position, position, kWaterArcOwnerKey, emitter, nullptr);
}

void StopWaterArcHum(int32_t, int32_t slot) {
    TrackedSound t;
    if (ReadTrackedSound(slot, &t) && t.ownerKey == kWaterArcOwnerKey) StopTrackedSound(slot);
}

void LinkWaterArcRecords() {
    const WaterArcs& arcs = GetWaterArcs();
    for (int i = 0; i < kTrackedSounds; ++i) {
        TrackedSound t;
        if (!ReadTrackedSound(i, &t) || t.ownerKey != kWaterArcOwnerKey) continue;
        SetTrackedSoundRecord(i, WaterArcEmitterRecord(arcs, t.value));
    }
}

void SetTrackedSoundRecord(int slot, int32_t record) {
    if (slot < 0 || slot >= kTrackedSounds) return;
    ScopedLock lock(s_lock);
    s_tracked[slot].recordIndex = record >= 0 && record <= 255 ? record : -1;
}

Vec4 GetTrackedSoundSource(int slot) {
    if (slot < 0 || slot >= kTrackedSounds) return Vec4{};
    TrackedSound t;
    {
        ScopedLock lock(s_lock);
        t = s_tracked[slot];
    }
    const WaterArcs& arcs = GetWaterArcs();
    if (!t.inUse || !WaterArcRecordInUse(arcs, t.recordIndex)) return Vec4{};
    const float strength = WaterArcRecordStrength(arcs, t.recordIndex);
    return Vec4{t.pointA.x, t.pointA.y, t.pointA.z, std::isfinite(strength) ? strength : 0.0f};
}

}  // namespace GameSound

// --- Character sound events ------------------------------------------------------------------------------------

int QueueCharacterSoundEvent(int32_t code, int32_t repeat, int32_t actor, CharacterController* character) {
    ScopedLock lock(s_eventLock);
    if (s_eventCount >= kCharacterSoundEvents) return 0;
    CharacterSoundEvent& e = s_events[s_eventCount++];
    e = {};
    e.repeat = repeat, e.code = code, e.actor = actor, e.character = character;
    e.surface = -1, e.hitKind = -1;
    return 1;
}

namespace {

struct CodeRange {
    int16_t low, high;
};
constexpr CodeRange kHandCodes[] = {{221, 226}, {242, 242}, {244, 244}, {251, 251}, {255, 255}, {265, 268},
                                    {281, 282}, {284, 285}, {291, 292}, {299, 300}, {313, 313}, {315, 315}};
constexpr CodeRange kFootCodes[] = {{1, 3},     {49, 53},   {60, 61},   {84, 87},   {117, 117}, {119, 119},
                                    {162, 169}, {176, 177}, {185, 186}, {193, 194}, {333, 333}, {335, 335},
                                    {355, 356}};
template <size_t N>
bool InCodes(int32_t code, const CodeRange (&ranges)[N]) {
    for (const CodeRange& r : ranges)
        if (code >= r.low && code <= r.high) return true;
    return false;
}

constexpr uint32_t kHandProbeFilter = 16, kFootProbeFilter = 16, kFloorProbeFilter = 11;
constexpr float kProbeReach = 20.0f, kHandProbeRise = 5.0f;

void CastProbe(ZWMap& map, const Vec4& from, const Vec4& to, uint32_t filter, CharacterSoundEvent& e) {
    Vec3 d = MakeVec3(to.x - from.x, to.y - from.y, to.z - from.z);
    const float length = Vec3Length(d);
    if (!(length > 0.0f)) return;
    d = Vec3Scale(d, 1.0f / length);
    GameRayHit hit = {};
    if (!GameRayCast(MakeVec3(from.x, from.y, from.z), d, length, filter, &hit)) return;
    e.hitPoint = Vec4{hit.point.x, hit.point.y, hit.point.z, 0.0f};
    e.hitNormal = Vec4{hit.normal.x, hit.normal.y, hit.normal.z, 0.0f};
    e.hitKind = hit.kind;
    e.hitFlag = 1;
    if (hit.kind == kGameRayHitContent && hit.objectWords[0] >= 0) {
        const ZWContent* c = map.GetContent(hit.objectWords[0]);
        e.hitObject = c;
        if (c) e.surface = c->assetRef;
    }
}

}  // namespace

int ProbeCharacterSoundEvent(ZWMap* map, CharacterSoundEvent& e) {
    const bool hands = InCodes(e.code, kHandCodes), feet = !hands && InCodes(e.code, kFootCodes);
    if (!hands && !feet) return 1;
    int32_t bones[2];
    QenOwners::BonePair(e.character, hands ? 0 : 1, bones);
    Vec4 at[2] = {};
    if (bones[0] < 0 || bones[1] < 0 || !QenOwners::BoneModelGamePosition(e.character, bones[0], &at[0]) ||
        !QenOwners::BoneModelGamePosition(e.character, bones[1], &at[1]))
        return 1;
    if (!map) return hands ? 1 : 0;
    if (hands) {
        // The lower hand (up is -z), to a point behind it along the facing and a little up.
        const Vec4& hand = at[0].z >= at[1].z ? at[0] : at[1];
        Vec4 facing = {};
        QenOwners::Facing(e.character, &facing);
        const Vec4 to = {hand.x - facing.x * kProbeReach, hand.y - facing.y * kProbeReach,
                         hand.z - facing.z * kProbeReach - kHandProbeRise, 0.0f};
        CastProbe(*map, hand, to, kHandProbeFilter, e);
        return 1;
    }
    const int rect = map->FindRectAtPoint(MakeVec3(at[0].x, at[0].y, at[0].z), map->m_defaultRangeLow,
                                          map->m_defaultRangeHigh);
    const ZWRect* r = rect >= 0 ? map->GetRect(rect) : nullptr;
    if (!r) return 0;
    if (r->assetRef[1] < 0) {
        CastProbe(*map, at[0], Vec4{at[0].x, at[0].y, at[0].z + kProbeReach, 0.0f}, kFloorProbeFilter, e);
        return 1;
    }
    // The foot lower against the rectangle's top (up is -z: the larger z), probed downwards, or along the
    // character's own direction for the two codes of stepping onto something.
    const Vec4& foot = at[0].z - r->top >= at[1].z - r->top ? at[0] : at[1];
    Vec4 direction = {0.0f, 0.0f, 1.0f, 0.0f};
    if (e.code == 162 || e.code == 164) QenOwners::Facing(e.character, &direction);
    const Vec4 to = {foot.x + direction.x * kProbeReach, foot.y + direction.y * kProbeReach,
                     foot.z + direction.z * kProbeReach, 0.0f};
    CastProbe(*map, foot, to, kFootProbeFilter, e);
    return 1;
}

int CharacterSoundEventCount() {
    ScopedLock lock(s_eventLock);
    return s_eventCount;
}

const CharacterSoundEvent* GetCharacterSoundEvent(int i) {
    ScopedLock lock(s_eventLock);
    return i >= 0 && i < s_eventCount ? &s_events[i] : nullptr;
}

// --- Inspection ----------------------------------------------------------------------------------------------------

uint8_t SoundRequestState(int32_t id) {
    if (id <= 0 || id > kSoundRequests) return 0;
    ScopedLock lock(s_lock);
    return s_state[id - 1];
}

const SoundRequest* GetSoundRequest(int32_t id) { return id > 0 && id <= kSoundRequests ? &s_requests[id - 1] : nullptr; }

int PendingSoundRequestCount() {
    ScopedLock lock(s_lock);
    int n = 0;
    for (uint8_t s : s_state) n += (s & RequestInUse) && !(s & RequestStarted);
    return n;
}

// --- The links' seam ---------------------------------------------------------------------------------------------

namespace {

Vec4 Point4(const Vec3& v) { return Vec4{v.x, v.y, v.z, 0.0f}; }
int LinkTrackedStart(const Vec3& point, const Vec3& direction, int32_t owner, float volume, int loop) {
    const float params[6] = {volume, float(loop), 0.0f, 0.0f, 0.0f, 0.0f};
    return GameSound::StartTrackedSound(Point4(point), Point4(direction), owner, 0, params);
}
void LinkTrackedStop(int slot) { GameSound::StopTrackedSound(slot); }
int LinkTrackedPlace(int slot, const Vec3& point, const Vec3& direction) {
    return GameSound::PlaceTrackedSound(slot, Point4(point), Point4(direction));
}
int LinkTrackedPlacement(int slot, Vec3* point, Vec3* direction) {
    TrackedSound t;
    if (!GameSound::ReadTrackedSound(slot, &t)) return 0;
    if (point) *point = Vec3FromVec4(t.pointA);
    if (direction) *direction = Vec3FromVec4(t.pointB);
    return 1;
}

}  // namespace

void InstallLinkTrackedSounds() {
    g_LinkSoundHooks.startTracked = LinkTrackedStart;
    g_LinkSoundHooks.stopTracked = LinkTrackedStop;
    g_LinkSoundHooks.placeTracked = LinkTrackedPlace;
    g_LinkSoundHooks.trackedPlacement = LinkTrackedPlacement;
}
