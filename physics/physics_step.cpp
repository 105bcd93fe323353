#include "physics/physics_step.h"

#include <atomic>

#include "app/core/engine_array.h"
#include "app/core/random.h"
#include "app/core/task.h"
#include "app/core/timeline.h"
#include "app/engine_frame.h"
#include "game/game_flow.h"
#include "physics/body_records.h"
#include "physics/death_fields.h"
#include "physics/dynamic_obstacles.h"
#include "physics/physics_characters.h"
#include "physics/physics_lock.h"
#include "physics/physics_world.h"
#include "physics/region_collision.h"
#include "platform/physics/phys_phantoms.h"
#include "world/map.h"

PhysicsCharacterHooks g_PhysicsCharacterHooks = {};
PhysicsStepHooks g_PhysicsStepHooks = {};

namespace {

constexpr int kMaxRopeHits = 64;
constexpr float kProbeRadius = 0.35f;

struct RopeHit {
    PhysRigidBody* body;
    float strength;
    Vec4 vector;
    Vec4 hitVector;
};

struct ProbeEntry {
    float x, y, z;
    uint32_t spare;
    PhysicsProbeResult* owner;
};

std::atomic<float> s_ticks{0.0f};
// The game clock when the step was asked for: the step's random stream starts from it, so what the step draws (the
// water's pushes on bodies) depends on the game time alone, not on other threads' draws from the shared generator.
std::atomic<uint32_t> s_stepClock{0};
constexpr uint32_t kPhysicsStepRandomSalt = 0x9B05688Cu;
std::atomic<int32_t> s_pending{0};
std::atomic<int32_t> s_startFlag{1};
std::atomic<int32_t> s_worker{0};
float s_subStepLength = kPhysicsTickSeconds;
std::atomic<int32_t> s_waterJobCounter{0};
BehaviourStateCallback s_stateCallback = nullptr;

CriticalSection s_ropeLock;
RopeHit s_ropeHits[kMaxRopeHits];
// Changed under s_ropeLock; read without it to pass an empty queue by.
std::atomic<int32_t> s_ropeHitCount{0};

KLTArrayOf<ProbeEntry> s_probes;
// The entry count, changed under the writer side; read without it to pass the probe phases by.
std::atomic<int32_t> s_probeCount{0};
KLTArrayOf<PhysSimpleShapePhantom*> s_probePhantoms;
PhysShape* s_probeSphere = nullptr;

// Ranges of behaviour states that get no state-change callback.
const int16_t kSkippedStates[][2] = {
    {1, 3}, {8, 9}, {11, 11}, {18, 19}, {49, 53}, {60, 61}, {94, 95}, {104, 105}, {114, 114}, {116, 116},
    {119, 119}, {139, 151}, {158, 158}, {162, 169}, {176, 177}, {185, 186}, {193, 194}, {221, 226}, {233, 236},
    {242, 242}, {251, 251}, {255, 255}, {265, 268}, {281, 282}, {284, 285}, {291, 292}, {299, 300}, {313, 313},
    {316, 316}, {333, 333}, {337, 338}, {355, 356}, {374, 375}, {377, 377}, {381, 382}, {392, 392}, {422, 422},
    {438, 439}, {498, 503},
};

void Mark(const char* name) { ThreadTimeline::Mark(name); }

constexpr int kRegionNotAssigned = -2;

// The region of the smallest rectangle holding a game point; -1 when no rectangle holds it, and
// kRegionNotAssigned while the rectangle has no region yet (a start of play after the first, before
// the regions are set up again): such a point is inside the map, not in the open, so its character
// waits like one whose region has no collision yet.
int RegionAtPoint(ZWMap* map, const Vec3& p) {
    if (!map) return -1;
    int rect = map->FindRectAtPoint(p, map->m_defaultRangeLow, map->m_defaultRangeHigh);
    if (rect < 0) return -1;
    const int region = map->GetRectRegion(rect);
    return region < 0 ? kRegionNotAssigned : region;
}

Vec3 TrackedBoneGamePosition(void* character, int which, bool* has) {
    PhysRigidBody* body =
        g_PhysicsCharacterHooks.trackedBoneBody ? g_PhysicsCharacterHooks.trackedBoneBody(character, which) : nullptr;
    *has = body != nullptr;
    return body ? PhysicsToGame(body->GetPosition()) : MakeVec3(0, 0, 0);
}

void ReportStateChange(void* character, const PhysicsActorView& actor, int32_t record) {
    if (!g_PhysicsCharacterHooks.behaviourState) return;
    int32_t state = g_PhysicsCharacterHooks.behaviourState(character);
    if (IsBehaviourStateSkipped(state) || state == actor.lastReportedState || !s_stateCallback) return;
    if (g_PhysicsCharacterHooks.setLastReportedState) g_PhysicsCharacterHooks.setLastReportedState(character, state);
    s_stateCallback(state, 0, record, character);
}

// A phantom for every probe entry without one, added to the world; the phantoms live only while
// their probes do, so an idle world's broad phase never walks them. Writer side.
void EnsureProbePhantoms(PhysWorld* world) {
    if (!world) return;
    if (!s_probeSphere) s_probeSphere = PhysCreateSphere(kProbeRadius);
    while (s_probePhantoms.Count() < s_probes.Count()) {
        const ProbeEntry* e = s_probes.At(s_probePhantoms.Count());
        PhysTransform at = {MakeVec3(e->x, e->y, e->z), PhysIdentityRotation()};
        PhysSimpleShapePhantom* p = PhysSimpleShapePhantom::Create(s_probeSphere, at, kLayerProbe);
        if (!p || s_probePhantoms.PushBack(p) < 0) {
            if (p) p->Release();
            return;
        }
        world->AddPhantom(p);
    }
}

// Takes the probe phantoms out of the world and frees them. Writer side.
void ReleaseProbePhantoms() {
    for (int i = 0; i < s_probePhantoms.Count(); ++i) {
        PhysSimpleShapePhantom* p = *s_probePhantoms.At(i);
        if (p->World()) p->World()->RemovePhantom(p);
        p->Release();
    }
    s_probePhantoms.Free();
}

// Steps 10 and 15: the player's part of a sub-step. Returns 1 when the player's actor was found.
int StepPlayer(void* player, PhysicsActorView* actor, uint8_t* noWaterPush) {
    const PhysicsCharacterHooks& h = g_PhysicsCharacterHooks;
    *noWaterPush = 0;
    if (!player || !GameFlags.playerPresent || (h.playerInPlay && !h.playerInPlay())) return 0;
    if (!h.findActor || !h.findActor(player, actor)) return 0;
    CharacterStepInput* input = h.stepInput ? h.stepInput(player) : nullptr;
    bool invincible = g_PhysicsStepHooks.invincible && g_PhysicsStepHooks.invincible();
    if (input) input->dead = actor->health <= 0.0f && !(actor->type == 0 && invincible) ? 1 : 0;
    ZWMap* map = GetPhysicsMap();
    Vec3 raised = actor->position;
    raised.z -= 50.0f;
    int a = RegionAtPoint(map, raised);
    bool has = false;
    Vec3 bone = TrackedBoneGamePosition(player, 0, &has);
    int b = RegionAtPoint(map, bone);
    bool step = (a == -1 && b == -1) || IsRegionCollisionBuilt(a) || IsRegionCollisionBuilt(b);
    if (step && h.step && input) {
        PhysicsWriteScope write;
        h.step(player, input);
    }
    if (input) *noWaterPush = input->noWaterPush;
    return 1;
}

void StepNonPlayers(uint8_t playerNoWaterPush) {
    const PhysicsCharacterHooks& h = g_PhysicsCharacterHooks;
    if (!h.npcRowCount || !h.npcCharacterAt || !h.findActor) return;
    ZWMap* map = GetPhysicsMap();
    int rows = h.npcRowCount();
    for (int row = 0; row < rows; ++row) {
        void* character = h.npcCharacterAt(row);
        PhysicsActorView actor = {};
        if (!character || !h.findActor(character, &actor)) continue;
        CharacterStepInput local = {};
        {
            PhysicsWriteScope write;
            if (CharacterStepInput* own = h.stepInput ? h.stepInput(character) : nullptr) local = *own;
            local.playerNoWaterPush = playerNoWaterPush;
            Mark("HkNPCWater");
            if (h.waterHooks) h.waterHooks(character, &local);
        }
        Mark("HkNPC");
        int region = RegionAtPoint(map, actor.position);
        if (region < 0) {
            bool has = false;
            Vec3 bone = TrackedBoneGamePosition(character, 1, &has);
            region = has ? RegionAtPoint(map, bone) : -1;
        }
        if (region >= 0 && IsRegionCollisionBuilt(region)) {
            PhysicsWriteScope write;
            if (h.step) h.step(character, &local);
            if (h.clearStepByte) h.clearStepByte(character);
        }
        ReportStateChange(character, actor, actor.characterRecord);
    }
}

void ReadProbes() {
    PhysicsReadScope read;
    for (int i = 0; i < s_probes.Count() && i < s_probePhantoms.Count(); ++i) {
        ProbeEntry* e = s_probes.At(i);
        PhysSimpleShapePhantom* phantom = *s_probePhantoms.At(i);
        PhysClosestCdPointCollector closest(3.40282e+38f);
        phantom->GetClosestPoints(closest);
        if (!closest.HasHit() || !e->owner) continue;
        const PhysCdPoint& p = closest.Point();
        e->owner->hit = 1;
        e->owner->distance = p.distance * 100.0f;
        e->owner->nx = p.normal.x;
        e->owner->ny = p.normal.y;
        e->owner->nz = -p.normal.z;
        e->owner->zero = 0;
    }
}

}  // namespace

bool IsBehaviourStateSkipped(int32_t state) {
    for (const auto& range : kSkippedStates)
        if (state >= range[0] && state <= range[1]) return true;
    return false;
}

void SetBehaviourStateCallback(BehaviourStateCallback callback) { s_stateCallback = callback; }

int PlanPhysicsSubSteps(float ticks, float lengths[2]) {
    if (!(ticks > 0.0f)) return 0;
    if (ticks > kPhysicsMaxTicks) ticks = kPhysicsMaxTicks;
    float elapsed = ticks * kPhysicsTickSeconds;
    float stepLength = elapsed > kPhysicsOneStepLimit ? elapsed * 0.5f : kPhysicsTickSeconds;
    int n = 0;
    while (n < 2) {
        lengths[n++] = elapsed > stepLength ? stepLength : elapsed;
        float remaining = elapsed - stepLength;
        if (!(remaining > kPhysicsDroppedRemainder)) break;
        elapsed = remaining;
    }
    return n;
}

void RequestPhysicsStep(float ticks) {
    // The background content finished since the last step joins the world before it, here on the requesting
    // thread: placing it moves and tags its models and sets their pivots, which the frame reads while the step runs.
    if (g_PhysicsStepHooks.completeBackgroundContent) {
        PhysicsWriteScope write;
        g_PhysicsStepHooks.completeBackgroundContent();
    }
    if (!(ticks >= 0.0f)) ticks = 0.0f;
    if (ticks > kPhysicsMaxTicks) ticks = kPhysicsMaxTicks;
    s_ticks.store(ticks);
    s_stepClock.store(GameTickCount.load());
    s_pending.store(1);
    GetPhysicsTaskList().Push(PhysicsStepTask, 0);
}

void WaitPhysicsStep() {
    GetPhysicsTaskList().Wait();
    s_pending.store(0);
}

int IsPhysicsStepPending() { return s_pending.load(); }
float GetPendingPhysicsTicks() { return s_ticks.load(); }
float GetPhysicsSubStepLength() { return s_subStepLength; }
int GetPhysicsStepWorker() { return s_worker.load(); }

void PhysicsStepTask(int workerIndex, uintptr_t) {
    s_worker.store(workerIndex);
    if (s_startFlag.exchange(0)) return;
    BindHavokThreadMemory(workerIndex);
    HavokWorldStep();
}

int HavokWorldStep() {
    float lengths[2];
    int count = PlanPhysicsSubSteps(s_ticks.load(), lengths);
    RandomGenerator random{RandomStreamSeed(kPhysicsStepRandomSalt, s_stepClock.load())};
    RandomStreamScope stream(&random);
    void* player = g_PhysicsCharacterHooks.player ? g_PhysicsCharacterHooks.player() : nullptr;
    for (int sub = 0; sub < count; ++sub) {
        float dt = lengths[sub];
        s_subStepLength = dt;
        Mark("HkDynObjs");
        if (sub > 0 && player && g_PhysicsCharacterHooks.stepInput)
            if (CharacterStepInput* in = g_PhysicsCharacterHooks.stepInput(player)) in->subStepMarker = 0;
        // A phase with nothing to do leaves the lock alone.
        if (g_PhysicsStepHooks.flushBodyHits) {
            PhysicsWriteScope write;
            g_PhysicsStepHooks.flushBodyHits();
        }
        if (s_ropeHitCount.load() > 0 || g_PhysicsStepHooks.stepMovers || g_PhysicsStepHooks.stepRopes) {
            PhysicsWriteScope write;
            if (s_ropeHitCount.load() > 0) {
                ScopedLock lock(s_ropeLock);
                for (int i = 0; i < s_ropeHitCount.load(); ++i)
                    if (g_PhysicsStepHooks.hitRope)
                        g_PhysicsStepHooks.hitRope(s_ropeHits[i].body, s_ropeHits[i].strength, s_ropeHits[i].hitVector);
                s_ropeHitCount.store(0);
            }
            if (g_PhysicsStepHooks.stepMovers) g_PhysicsStepHooks.stepMovers(dt);
            if (g_PhysicsStepHooks.stepRopes) g_PhysicsStepHooks.stepRopes(dt);
        }
        if (g_PhysicsStepHooks.bodyWaterForces || BodyRecordsNeedStep()) {
            PhysicsWriteScope write;
            if (g_PhysicsStepHooks.bodyWaterForces) g_PhysicsStepHooks.bodyWaterForces(dt);
            StepBodyRecords(dt);
        }
        Mark("HkPhtmObjs");
        if (DeathFieldsInWorld()) {
            PhysicsWriteScope write;
            UpdateDeathFields();
        }
        Mark("HkMarraWater");
        if (player) {
            PhysicsWriteScope write;
            CharacterStepInput* in = g_PhysicsCharacterHooks.stepInput ? g_PhysicsCharacterHooks.stepInput(player) : nullptr;
            if (g_PhysicsCharacterHooks.waterHooks && in) g_PhysicsCharacterHooks.waterHooks(player, in);
        }
        Mark("HkGrabpoints");
        if (player && g_PhysicsStepHooks.viewpointRegionCount && g_PhysicsStepHooks.viewpointRegionCount() >= 1) {
            PhysicsWriteScope write;
            if (g_PhysicsStepHooks.updateGrabPoints) g_PhysicsStepHooks.updateGrabPoints(GetPhysicsMap(), GetPhysicsWorld());
        }
        Mark("HkMarra");
        PhysicsActorView playerActor = {};
        uint8_t playerNoWaterPush = 0;
        int playerFound = StepPlayer(player, &playerActor, &playerNoWaterPush);
        StepNonPlayers(playerNoWaterPush);
        if (s_probeCount.load() > 0) {
            PhysicsWriteScope write;
            EnsureProbePhantoms(GetPhysicsWorld());
            for (int i = 0; i < s_probes.Count() && i < s_probePhantoms.Count(); ++i) {
                ProbeEntry* e = s_probes.At(i);
                (*s_probePhantoms.At(i))->SetPosition(MakeVec3(e->x, e->y, e->z));
            }
        }
        Mark("HkWorldStep");
        if (PhysWorld* world = GetPhysicsWorld()) {
            PhysicsWriteScope write;
            world->Step(dt);
        }
        if (s_probeCount.load() > 0) ReadProbes();
        Mark("HkMarraCallbacks");
        if (playerFound) {
            int32_t record = g_PhysicsCharacterHooks.markedCharacterRecord ? g_PhysicsCharacterHooks.markedCharacterRecord() : -1;
            ReportStateChange(player, playerActor, record);
        }
    }
    // The moving bodies' boxes for the path following and the mesh rebuilds, as the last sub-step left them.
    if (count > 0) {
        PhysicsReadScope read;
        PublishDynamicObstacles();
    }
    if (GameStateNumber != kStateNoWaterJobs) {
        // Every second request queues the water simulation.
        if (s_waterJobCounter.fetch_add(1) >= 1) {
            s_waterJobCounter.store(0);
            if (GameFlags.inGame && g_PhysicsStepHooks.queueWaterJobs) g_PhysicsStepHooks.queueWaterJobs();
        }
    }
    return 1;
}

int QueueRopeHit(PhysRigidBody* body, float strength, const Vec4& vector, const Vec4& hitVector) {
    ScopedLock lock(s_ropeLock);
    int n = s_ropeHitCount.load();
    if (n >= kMaxRopeHits) return 0;
    s_ropeHits[n] = {body, strength, vector, hitVector};
    s_ropeHitCount.store(n + 1);
    return 1;
}

int PendingRopeHitCount() { return s_ropeHitCount.load(); }

int AddPhysicsProbe(const Vec3& position, PhysicsProbeResult* owner) {
    PhysicsWriteScope write;
    ProbeEntry* e = s_probes.PushBack();
    if (!e) return -1;
    *e = {position.x, position.y, position.z, 0, owner};
    s_probeCount.store(s_probes.Count());
    EnsureProbePhantoms(GetPhysicsWorld());
    return s_probes.Count() - 1;
}

void SetPhysicsProbePosition(int index, const Vec3& position) {
    PhysicsWriteScope write;
    if (ProbeEntry* e = s_probes.At(index)) e->x = position.x, e->y = position.y, e->z = position.z;
}

void ClearPhysicsProbes() {
    PhysicsWriteScope write;
    s_probes.Clear();
    s_probeCount.store(0);
    ReleaseProbePhantoms();
}

int PhysicsProbePhantomCount() {
    PhysicsReadScope read;
    return s_probePhantoms.Count() > 0 ? s_probePhantoms.Count() : 0;
}

void RunPhysicsWorldCreatedHooks() {
    if (g_PhysicsStepHooks.createBehaviourGlobals) g_PhysicsStepHooks.createBehaviourGlobals();
    if (g_PhysicsStepHooks.grabPointPoolSetup) g_PhysicsStepHooks.grabPointPoolSetup();
}

int32_t GetWaterJobCounter() { return s_waterJobCounter.load(); }

void ResetPhysicsStepState() {
    ClearDynamicObstacles();
    ReleaseProbePhantoms();
    s_probes.Free();
    s_probeCount.store(0);
    if (s_probeSphere) s_probeSphere->Release();
    s_probeSphere = nullptr;
    {
        ScopedLock lock(s_ropeLock);
        s_ropeHitCount.store(0);
    }
    s_waterJobCounter.store(0);
}
