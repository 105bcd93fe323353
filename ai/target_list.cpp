#include "ai/target_list.h"

#include <algorithm>

#include "ai/actor_perception.h"
#include "ai/actors/actor.h"
#include "ai/actors/ai_controller.h"
#include "ai/ai_manager.h"
#include "ai/cover_tasks.h"
#include "ai/team_event_queue.h"
#include "character/character_controller.h"
#include "world/map.h"
#include "world/map_records.h"

namespace {

constexpr float kReappearDistance = 800.0f;
constexpr float kLongUnseen = 20.0f;
constexpr float kFarFromLastKnown = 80.0f;
constexpr float kEstimateMoved = 400.0f;

Vec4 V4(const Vec3& v) { return Vec4{v.x, v.y, v.z, 0.0f}; }
Vec3 V3(const Vec4& v) { return MakeVec3(v.x, v.y, v.z); }

Vec3 HeadOf(const CActor& a) { return a.GetHeadPosition(); }
Vec3 GroundOf(CActor& a) { return a.GetGroundPoint(); }

bool InDarkAt(const Vec3& feet) {
    if (!GetLiveMap()) return false;
    const float level = std::clamp(GetLightLevelAtFeet(feet), 0.0f, 1.5f);
    return level * (2.0f / 3.0f) < 0.2f;
}

int RegionAt(const Vec3& p) {
    ZWMap* map = GetLiveMap();
    return map ? map->GetRegionAtFocus(p) : -1;
}

// A sighting of an actor peeking from cover aims where it leans out: past its cover's corner on its peek side, at the
// height the entry aims at (the ground aim point on the floor there). A refreshed sighting first finds the cover
// afresh from the actor's cover box, as its own controller's update does, and clears its cover state when none
// matches.
void AimAtPeek(CActor& actor, bool refresh, ActorSlotEntry& e) {
    CAIController* c = actor.m_pController;
    if (!c || !g_AICoverTaskHooks.peekPoint) return;
    bool inCover = c->m_pCharacter && c->m_pCharacter->IsInCover();
    {
        ScopedLock lock(c->m_Lock);
        inCover = inCover || c->m_bInCover;
    }
    if (!inCover) return;
    const bool refind = refresh && c->m_pTeam && g_AICoverTaskHooks.trackCover;
    void* tracked = refind ? g_AICoverTaskHooks.trackCover(*c) : nullptr;
    Vec3 floor;
    {
        ScopedLock lock(c->m_Lock);
        if (refind) {
            c->m_pCover = c->m_pCoverEdge = tracked;
            if (!tracked) c->m_bInCover = 0;
        }
        if (!g_AICoverTaskHooks.peekPoint(c->m_pCover, c->m_ePeekDirection, floor)) return;
    }
    e.groundAimPoint = V4(floor);
    e.aimPoint = Vec4{floor.x, floor.y, e.aimPoint.z, 0.0f};
}

}  // namespace

void ActorSlotEntry::Reset() {
    actor = nullptr;
    timeSinceSeen = trackTime = 0.0f;
    seenPosition = facing = aimPoint = groundPoint = Vec4{};
    unseenMark = 0;
}

void ActorSlotList::Init() {
    FreeEntries();
    for (ActorSlotEntry*& e : entries) {
        e = new ActorSlotEntry{};
        e->Reset();
    }
    owner = nullptr;
    count = current = 0;
}

void ActorSlotList::FreeEntries() {
    for (ActorSlotEntry*& e : entries) {
        delete e;
        e = nullptr;
    }
    count = current = 0;
}

ActorSlotEntry* ActorSlotList::Find(const CActor* actor) const {
    if (!actor) return nullptr;
    for (int i = 0; i < count; ++i)
        if (entries[i] && entries[i]->actor == actor) return entries[i];
    return nullptr;
}

bool ActorSlotList::Contains(const CActor* actor) const { return Find(actor) != nullptr; }

ActorSlotEntry* ActorSlotList::GetCurrent() const {
    if (count <= 0 || current < 0 || current >= count || !entries[current] || !entries[current]->actor) return nullptr;
    return entries[current];
}

bool ActorSlotList::UpdateTarget(CActor* actor, bool seen, int32_t value, const Vec3* position, bool* reappearedFar,
                                 bool* changedRegion, bool track) {
    if (reappearedFar) *reappearedFar = false;
    if (changedRegion) *changedRegion = false;
    if (!actor || actor->IsDead()) return false;
    const Vec3 observed = position ? *position : actor->GetPosition();
    const int32_t observedRegion = position ? RegionAt(*position) : actor->m_iRegion;

    if (ActorSlotEntry* e = Find(actor)) {
        if (seen) {
            const float unseenFor = e->timeSinceSeen;
            const float ownerTimer = owner ? owner->m_fUpdateTimerA : 0.0f;
            if (reappearedFar &&
                Vec3DistanceSquared(actor->GetPosition(), V3(e->aimPoint)) > kReappearDistance * kReappearDistance &&
                (unseenFor > kLongUnseen || unseenFor > ownerTimer))
                *reappearedFar = true;
            if (changedRegion && e->region != actor->m_iRegion) *changedRegion = true;
            e->timeSinceSeen = 0.0f;
            e->seenPosition = e->aimPoint = V4(HeadOf(*actor));
            e->facing = V4(actor->m_vFacing);
            e->groundPoint = e->groundAimPoint = V4(GroundOf(*actor));
            e->region = actor->m_iRegion;
            e->visiblePart = value;
            e->unseenMark = 0;
            e->inDark = InDarkAt(actor->GetPosition());
            AimAtPeek(*actor, true, *e);
            e->trackTime = kTargetTrackTime;
        } else if (track) {
            const float step = 8.0f * AIFrameTime;
            e->timeSinceSeen += step;
            e->trackTime -= step;
            if (e->trackTime > 0.0f) {
                if (changedRegion && observedRegion != e->region) *changedRegion = true;
                e->seenPosition = V4(observed);
                e->facing = V4(actor->m_vFacing);
                e->groundPoint = V4(observed);
                e->region = observedRegion;
                e->inDark = InDarkAt(actor->GetPosition());
            }
        }
        return false;
    }
    if (!seen || count >= kTargetSlots || !entries[count]) return false;
    ActorSlotEntry& e = *entries[count];
    e.actor = actor;
    e.trackTime = kTargetTrackTime;
    e.timeSinceSeen = 0.0f;
    e.seenPosition = e.aimPoint = V4(actor->GetPosition());
    e.facing = V4(actor->m_vFacing);
    e.groundPoint = e.groundAimPoint = V4(GroundOf(*actor));
    e.region = actor->m_iRegion;
    e.visiblePart = value;
    e.unseenMark = 0;
    e.inDark = InDarkAt(actor->GetPosition());
    AimAtPeek(*actor, false, e);
    ++count;
    return true;
}

void ActorSlotList::UpdateEstimate(CActor* actor, const Vec3* position) {
    ActorSlotEntry* e = Find(actor);
    if (!e) return;
    const Vec3 old = V3(e->seenPosition);
    if (position) {
        e->seenPosition = V4(*position);
        ZWMap* map = GetLiveMap();
        const int rect = map ? map->FindRectBelowPoint(*position, map->m_defaultRangeLow, map->m_defaultRangeHigh) : -1;
        if (const ZWRect* r = rect >= 0 ? map->GetRect(rect) : nullptr)
            e->groundPoint = Vec4{position->x, position->y, r->top, 0.0f};
    } else {
        e->seenPosition = V4(HeadOf(*actor));
        e->facing = V4(actor->m_vFacing);
        e->groundPoint = V4(GroundOf(*actor));
    }
    CTeamManager* team = owner ? FindTeamOfActor(owner) : nullptr;
    const float ownerTimer = owner ? owner->m_fUpdateTimerA : 0.0f;
    if (team && Vec3DistanceSquared(V3(e->seenPosition), old) > kEstimateMoved * kEstimateMoved &&
        (e->timeSinceSeen > kLongUnseen || e->timeSinceSeen > ownerTimer)) {
        TeamEvent t = {};
        t.sender = owner;
        t.kind = TeamEvent_EnemyPosKnown;
        t.instigator = actor;
        t.eventKind = Event_SeeThreatening;
        t.eventDescription = EventDesc_SeeEnemy;
        t.relay = 1;
        t.position = V3(e->seenPosition);
        PostTeamEvent(team, t);
    }
}

void ActorSlotList::MergeEntry(const ActorSlotEntry* source) {
    if (!source || !source->actor) return;
    ActorSlotEntry* e = Find(source->actor);
    if (e && e->timeSinceSeen < source->timeSinceSeen) return;
    if (count >= kTargetSlots) return;
    if (!e) {
        if (!entries[count]) return;
        e = entries[count++];
    }
    e->actor = source->actor;
    e->trackTime = source->trackTime;
    e->timeSinceSeen = source->timeSinceSeen;
    e->seenPosition = source->seenPosition;
    e->facing = source->facing;
    e->aimPoint = source->aimPoint;
    e->groundPoint = source->groundPoint;
    e->groundAimPoint = source->groundAimPoint;
    e->region = source->region;
    e->unseenMark = source->unseenMark;
}

void ActorSlotList::Remove(const CActor* actor) {
    if (!actor) return;
    if (ActorSlotEntry* c = GetCurrent(); c && c->actor == actor) current = 0;
    for (int i = 0; i < count;) {
        if (entries[i]->actor != actor) {
            ++i;
            continue;
        }
        entries[i]->actor = nullptr;
        for (int k = i; k + 1 < count; ++k) entries[k]->CopyFrom(*entries[k + 1]);
        --count;
        entries[count]->actor = nullptr;
    }
    ValidateCurrent();
}

void ActorSlotList::ValidateCurrent() {
    if (current < 0 || current >= count || !entries[current] || !entries[current]->actor ||
        entries[current]->actor->IsDead())
        current = 0;
}

void ActorSlotList::AgeEntries() {
    for (ActorSlotEntry* e : entries)
        if (e) {
            e->timeSinceSeen += AIFrameTime;
            e->trackTime = 0.0f;
        }
}

void ActorSlotList::SelectActor(const CActor* actor) {
    for (int i = 0; i < count; ++i)
        if (entries[i]->actor == actor) current = i;
}

void ActorSlotList::Clear() {
    for (ActorSlotEntry* e : entries)
        if (e) e->actor = nullptr;
    count = current = 0;
}

bool ActorSlotList::IsFarFromLastKnown(const CActor* actor, const ActorSlotList& list) {
    const ActorSlotEntry* e = list.Find(actor);
    return e && Vec3DistanceSquared(V3(e->aimPoint), actor->GetPosition()) > kFarFromLastKnown * kFarFromLastKnown;
}
