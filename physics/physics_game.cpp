#include "physics/physics_game.h"

#include <vector>

#include "app/core/console.h"
#include "app/core/sync.h"
#include "app/core/task.h"
#include "game/game_flow.h"
#include "game/game_ray_cast.h"
#include "game/game_update.h"
#include "physics/body_records.h"
#include "physics/death_fields.h"
#include "physics/door_bodies.h"
#include "physics/map_ray_hits.h"
#include "physics/mesher_collision.h"
#include "physics/physics_queries.h"
#include "physics/physics_step.h"
#include "physics/physics_world.h"
#include "physics/placement.h"
#include "physics/region_collision.h"
#include "physics/camera_casts.h"
#include "physics/content_bodies.h"
#include "physics/sound_transmission.h"
#include "physics/water/body_water_forces.h"
#include "platform/physics/phys_body.h"
#include "world/game_map.h"
#include "world/map.h"

namespace {

// The map releases its models under its region-item lock, and the step may take that lock inside
// the world lock: the bodies leave collision once no map lock is held.
CriticalSection s_suspendLock;
std::vector<uint32_t> s_pendingSuspensions;

}  // namespace

void QueueBodySuspension(uint32_t handle) {
    ScopedLock lock(s_suspendLock);
    s_pendingSuspensions.push_back(handle);
}

void FlushBodySuspensions() {
    std::vector<uint32_t> handles;
    {
        ScopedLock lock(s_suspendLock);
        handles.swap(s_pendingSuspensions);
    }
    for (uint32_t h : handles) RetireBodyRecordByHandle(h);
}

namespace {

void WaitForStep(const GameFrameContext&, void*) {
    if (WaitPhysicsTasksNextUpdate) {
        WaitPhysicsTasksNextUpdate = 0;
        GetPhysicsTaskList().Wait();
    }
    if (IsPhysicsStepPending()) WaitPhysicsStep();
    FlushBodySuspensions();
}

void TransformsPhase(const GameFrameContext&, void*) {
    if (!GetPhysicsWorld()) return;
    // The content bodies' sync moves their models and files awake items under their rectangles.
    UpdatePhysicsTransforms();
}

void PlayerBonesPhase(const GameFrameContext&, void*) {
    if (GetPhysicsWorld()) SamplePlayerBonesForWater();
}

// The end of a frame: in play the next step is requested with the frame's ticks.
void RequestStepPhase(const GameFrameContext& frame, void*) {
    if (!GetPhysicsWorld() || !GameFlags.play || GameFlags.editorPlayPause || GameFlowFlags.gamePaused) return;
    if (IsPauseState(GameStateNumber)) return;
    const PhysicsDebugCamera& c = GetPhysicsDebugCamera();
    SetPhysicsDebugCamera(c.up, c.target, c.position, c.fovRadians);
    RequestPhysicsStep(frame.ticks);
}

void StepTwice() {
    for (int i = 0; i < 2; ++i) {
        RequestPhysicsStep(1.0f);
        WaitPhysicsStep();
    }
}

// Play starts: the world exists from here on. The map-wide region (its blockers) and every region whose
// collision pass finished before the world existed get their collision now; the others get it from their
// physics job once the mesher's output for them is in.
void StartOfPlayStep(void*) {
    ZWMap* map = GetLiveMap();
    bool made = !GetPhysicsWorld();
    StartPhysicsWorld(map);
    if (map && GetPhysicsMap() == map) {
        int bodies = 0;
        for (int r = -1; r < map->GetRegionCount(); ++r) {
            if (!IsRegionCollisionBuilt(r) && (r == -1 || HasMesherCollision(r)))
                BuildRegionCollisionFromSource(map, r);
            bodies += RegionCollisionBodyCount(r);
        }
        if (made) ConsolePrint("Physics world started: %d static bodies in %d regions\n", bodies, RegionCollisionSlotsInUse());
    }
    StepTwice();
    CollectPhysicsGarbage();
}

void ResetPlayStep(void*) {
    if (!GetPhysicsWorld()) return;
    StepTwice();
    ClearBodyPlacementQueue();
    ResetPhysicsTransformCounters();
}

// A region's physics job, after its collision pass: its static bodies from the mesher's output (a region meshed
// again gets its new output in place of the old). Before the world exists the output is kept for the start of
// play.
void BuildRegionPhysicsJob(ZWMap& map, int region) {
    if (!GetPhysicsWorld() || GetPhysicsMap() != &map) return;
    if (IsRegionCollisionBuilt(region)) {
        WaitPhysicsStep();
        RemoveRegionCollision(region);
    }
    BuildRegionCollisionFromSource(&map, region);
    const int bodies = RegionCollisionBodyCount(region);
    int content = 0;
    for (int i = 0; i < bodies; ++i) {
        const PhysRigidBody* body = RegionCollisionBody(region, i);
        const auto* record = body ? static_cast<const RegionBodyRecord*>(body->GetUserData()) : nullptr;
        content += record && record->sourceKind == kPieceSourceContent ? 1 : 0;
    }
    ConsolePrint("Physics: region %d collision built from the mesher: %d static bodies, %d of static content\n", region,
                 bodies, content);
}

// The step may still run on a worker, or wait in a queue that stopping the workers drains on this
// thread once the map is gone.
void ShutdownWaitStep(void*) {
    if (IsPhysicsStepPending()) WaitPhysicsStep();
}

void UnloadRegion(ZWMap*, int region) {
    WaitPhysicsStep();
    RemoveRegionCollision(region);
    DropMesherCollision(region);
    FlushBodySuspensions();
}

}  // namespace

int InstallPhysicsHooks() {
    int ok = 1;
    ok &= RegisterGamePhaseHook(kPhasePhysicsSafeWindow, WaitForStep, nullptr);
    ok &= RegisterGamePhaseHook(kPhaseMainUpdate, WaitForStep, nullptr);
    ok &= RegisterGamePhaseHook(kPhasePhysicsTransforms, TransformsPhase, nullptr);
    ok &= RegisterGamePhaseHook(kPhaseUpdate2, PlayerBonesPhase, nullptr);
    ok &= RegisterGamePhaseHook(kPhaseUpdate9, RequestStepPhase, nullptr);
    ok &= RegisterGameFlowStep(kStepsStartOfPlay, StartOfPlayStep, nullptr);
    ok &= RegisterGameFlowStep(kStepsResetPlaySession, ResetPlayStep, nullptr);
    // Content bodies after the world's own start of play; the casts of the sound system and cameras.
    ok &= InstallContentBodies();
    ok &= InstallSoundTransmission();
    ok &= InstallCameraCasts();
    SetRegionPieceSource(FillRegionPiecesFromMesher);
    InstallMesherCollision();
    g_ZWMapServices.unloadRegion = UnloadRegion;
    // The map's switch of a placed particle system carries its attached light with it.
    g_ZWMapServices.setAttachedLightEnabled = SetAttachedLightEnabled;
    SetGameRayCastHook(PhysicsGameRayCast);
    g_QenMapPhysicsHooks.pickRayHits = PhysicsPickRayHits;
    g_QenMapPhysicsHooks.collectRayHits = PhysicsCollectRayHits;
    g_QenMapPhysicsHooks.initThreadMemory = InitHavokThreadMemory;
    g_QenMapPhysicsHooks.buildRegionPhysics = BuildRegionPhysicsJob;
    g_QenMapPhysicsHooks.suspendBodyCollision = QueueBodySuspension;
    // A released model's death field goes in the next sub-step.
    g_QenMapPhysicsHooks.releasePhantom = QueueDeathFieldRemoval;
    ok &= RegisterPhysicsConsoleCommands();
    InstallPhysicsPartHooks();
    InstallBodyWaterForces();
    return ok;
}

int InstallPhysicsShutdownWait() { return RegisterGameFlowStep(kStepsGameShutdown, ShutdownWaitStep, nullptr); }
void UninstallPhysicsShutdownWait() { UnregisterGameFlowStep(kStepsGameShutdown, ShutdownWaitStep, nullptr); }
