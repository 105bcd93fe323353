#include "physics/sound_transmission.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "physics/body_records.h"
#include "physics/content_bodies.h"
#include "physics/physics_lock.h"
#include "physics/physics_world.h"
#include "physics/region_collision.h"
#include "platform/physics/phys_world.h"
#include "world/map.h"


namespace {

// Every hit of the ray; they are read in order along it once the cast is done.
class HitList : public PhysRayCollector {
public:
    void AddRayHit(const PhysRayHit& hit) override {
        if (m_count < kMax) m_hits[m_count++] = hit;
    }
    void Sort() {
        std::sort(m_hits, m_hits + m_count, [](const PhysRayHit& a, const PhysRayHit& b) { return a.fraction < b.fraction; });
    }
    int Count() const { return m_count; }
    const PhysRayHit& At(int i) const { return m_hits[i]; }

private:
    static constexpr int kMax = 128;
    PhysRayHit m_hits[kMax];
    int m_count = 0;
};

// The region of a static piece's source; -3 when it cannot be found.
int SourceRegion(ZWMap* map, int32_t kind, int32_t index) {
    if (!map || index < 0) return -3;
    switch (kind) {
    case kPieceSourceEdge: {
        ZWEdge* e = map->GetEdge(index);
        return e && e->rect ? e->rect->region : -3;
    }
    case kPieceSourceRect:
    case kPieceSourceRectB: {
        ZWRect* r = map->GetRect(index);
        return r ? r->region : -3;
    }
    case kPieceSourceContent: {
        ZWContent* c = map->GetContent(index);
        return c ? c->region : -3;
    }
    case kPieceSourceConnected: {
        ZWConnectedContent* c = map->GetConnectedContent(index);
        return c ? c->region : -3;
    }
    default: return -3;
    }
}

// The index of a static piece's source id (edges name their index, the rest a uid).
int32_t SourceIndex(ZWMap* map, int32_t kind, uint32_t id) {
    switch (kind) {
    case kPieceSourceEdge:
    case kPieceSourceSurface: return int32_t(id);
    case kPieceSourceRect:
    case kPieceSourceRectB: return map ? map->FindIndexByUid(kUidRect, id) : -1;
    case kPieceSourceContent: return map ? map->FindIndexByUid(kUidContent, id) : -1;
    case kPieceSourceConnected: return map ? map->FindIndexByUid(6, id) : -1;
    default: return -1;
    }
}

struct Caster {
    SoundTransmissionRecord* record;
    bool local;
    float length;
    ZWMap* map;
    bool done = false;

    void Record(int32_t id, int32_t kind, float hit, float rest) {
        SoundTransmissionObstacle& o = record->obstacles[record->count++];
        o = {id, kind, hit * hit, rest * rest};
        if (record->count >= kMaxSoundObstacles) done = true;
    }

    void Hit(const PhysRayHit& h) {
        PhysRigidBody* body = h.body;
        if (!body) return;
        float hit = h.fraction * length, rest = length - hit;
        if (rest <= kSoundTransmissionEndSlack) {
            done = true;
            return;
        }
        if (body->HasProperty(kBodyKeyRegionStatic)) {
            const auto* user = static_cast<const RegionBodyRecord*>(body->GetUserData());
            if (!user || int32_t(user->sourceId) == -1) return;
            int32_t kind = user->sourceKind;
            if (!local) {
                if (kind == kPieceSourceEdge || kind == kPieceSourceSurface) Record(int32_t(user->sourceId), 1, hit, rest);
                else if (kind == kPieceSourceRect || kind == kPieceSourceRectB)
                    Record(SourceIndex(map, kind, user->sourceId), kind, hit, rest);
                return;
            }
            if (kind == kPieceSourceSurface || kind < kPieceSourceEdge || kind > kPieceSourceConnected) return;
            int32_t index = SourceIndex(map, kind, user->sourceId);
            if (SourceRegion(map, kind, index) != record->region) {
                done = true;
                return;
            }
            Record(index, kind, hit, rest);
        } else if (body->HasProperty(kBodyKeyContent)) {
            if (!local) return;
            int content = GetContentOfRigidBody(body);
            ZWContent* c = map ? map->GetContent(content) : nullptr;
            if (!c || (c->attributes & kContentAttrBreakableSet)) return;
            if (c->region != record->region) {
                done = true;
                return;
            }
            Record(content, kSoundObstacleContent, hit, rest);
        } else if (body->HasProperty(kBodyKeyDoorPart)) {
            const PhysicsBodyRecord* r = FindBodyRecordOfRigidBody(body);
            // A door or window part's obstacle id is its record's model handle.
            const int32_t id = r ? int32_t(r->modelHandle) : -1;
            Record(id, kSoundObstacleDoor, hit, rest);
        }
    }
};

void Cast(PhysWorld* world, SoundTransmissionRecord* record, bool local) {
    if (!world || !record) return;
    Vec3 a = Vec3FromVec4(record->pointA), b = Vec3FromVec4(record->pointB);
    if (!Vec3IsFiniteNonZero(a) || !Vec3IsFiniteNonZero(b)) return;
    Caster c{record, local, Vec3Length(Vec3Sub(a, b)), GetPhysicsOrLiveMap()};
    record->count = 0;
    PhysRayInput in = {GameToPhysics(b), GameToPhysics(a), kSoundTransmissionFilter};
    HitList hits;
    PhysicsReadScope read;
    world->CastRay(in, hits);
    hits.Sort();
    for (int i = 0; i < hits.Count() && !c.done; ++i) c.Hit(hits.At(i));
}

// "qenta.soundtransmission ax ay az bx by bz [region]": the obstacles between the two points (game
// units), the local list when a region is given.
int TransmissionCommand(const char* args, void*) {
    SoundTransmissionRecord r = {};
    int region = 0;
    int n = args ? std::sscanf(args, " %f %f %f %f %f %f %d", &r.pointA.x, &r.pointA.y, &r.pointA.z, &r.pointB.x,
                               &r.pointB.y, &r.pointB.z, &region)
                 : 0;
    if (n < 6) {
        ConsolePrint("qenta.soundtransmission ax ay az bx by bz [region]\n");
        return 0;
    }
    r.region = region;
    Cast(GetPhysicsWorld(), &r, n == 7);
    ConsolePrint("Sound transmission: %d obstacles\n", r.count);
    for (int i = 0; i < r.count; ++i)
        ConsolePrint("  kind %d id %d at %.0f\n", r.obstacles[i].kind, r.obstacles[i].id,
                     std::sqrt(r.obstacles[i].startDistanceSquared));
    return 1;
}

}  // namespace

void SoundTransmissionRayCast(PhysWorld* world, SoundTransmissionRecord* record) { Cast(world, record, false); }

void LocalSoundTransmissionRayCast(PhysWorld* world, SoundTransmissionRecord* record) { Cast(world, record, true); }

int InstallSoundTransmission() {
    g_ZWSoundQueryHooks.transmission = [](SoundTransmissionRecord* r) { SoundTransmissionRayCast(GetPhysicsWorld(), r); };
    g_ZWSoundQueryHooks.localTransmission = [](SoundTransmissionRecord* r) {
        LocalSoundTransmissionRayCast(GetPhysicsWorld(), r);
    };
    static KSLConsoleCallback s_command("qenta.soundtransmission", TransmissionCommand);
    return RegisterConsoleHandler(&s_command);
}
