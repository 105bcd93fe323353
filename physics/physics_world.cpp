#include "physics/physics_world.h"

#include <cstdio>

#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "app/core/task.h"
#include "physics/physics_characters.h"
#include "physics/physics_lock.h"
#include "physics/physics_step.h"
#include "physics/body_records.h"
#include "physics/death_fields.h"
#include "physics/region_collision.h"
#include "world/map.h"

namespace {

// Each row: true when the list names every layer the row meets ("only"), false when it names
// every layer it does not meet ("every layer except"). Ends at -1.
struct LayerRow {
    bool only;
    int layers[20];
};

const LayerRow kLayerRows[32] = {
    {false, {-1}},
    {false, {1, 3, 6, 7, 8, 9, 10, 12, 14, 20, 24, 30, -1}},
    {true, {0, 1, 2, 5, 6, 13, 14, 22, 26, 27, 31, -1}},
    {true, {0, 8, 11, 15, 18, 19, 22, 23, -1}},
    {true, {0, 1, 4, 13, 14, 15, 17, 25, 31, -1}},
    {true, {0, 1, 2, 5, 6, 8, 11, 13, 14, 15, 19, 25, 26, 27, 31, -1}},
    {true, {0, 2, 5, 18, 19, -1}},
    {true, {0, 7, 9, -1}},
    {true, {0, 3, 5, 14, 19, -1}},
    {true, {0, 7, -1}},
    {true, {0, -1}},
    {true, {0, 1, 3, 5, 11, 13, 14, 17, 25, 31, -1}},
    {true, {0, 12, -1}},
    {false, {3, 6, 7, 8, 9, 10, 12, 17, 20, 24, 28, 30, -1}},
    {false, {1, 3, 6, 7, 9, 10, 12, 15, 20, 24, 26, 30, -1}},
    {true, {0, 1, 3, 4, 5, 13, 15, 16, 17, 25, 31, -1}},
    {true, {0, 1, 13, 14, 15, 16, 17, 18, 19, 25, 26, 27, 31, -1}},
    {false, {2, 3, 5, 6, 7, 8, 9, 10, 12, 13, 20, 24, 25, 27, 30, 31, -1}},
    {true, {0, 1, 3, 6, 13, 14, 16, 17, 18, 24, 25, 26, 27, 31, -1}},
    {true, {0, 1, 3, 5, 6, 8, 13, 14, 16, 17, 25, 26, 27, 31, -1}},
    {true, {0, -1}},
    {true, {0, 1, 13, 14, 17, 26, 27, 31, -1}},
    {true, {0, 1, 2, 3, 13, 14, 17, 25, 26, 27, 31, -1}},
    {true, {0, 1, 3, 13, 14, 17, 25, 26, 27, 31, -1}},
    {true, {0, 18, 24, -1}},
    {false, {2, 3, 6, 7, 8, 9, 10, 12, 17, 20, 21, 24, 25, 28, 29, 30, -1}},
    {false, {3, 4, 6, 7, 8, 9, 10, 11, 12, 14, 15, 20, 24, 26, 28, 30, -1}},
    {false, {3, 4, 6, 7, 8, 9, 10, 11, 12, 15, 17, 20, 24, 28, 30, -1}},
    {true, {0, 1, 14, 17, -1}},
    {true, {0, 1, 13, 14, 17, 26, 27, -1}},
    {true, {0, 31, -1}},
    {false, {3, 6, 7, 8, 9, 10, 12, 17, 20, 24, 28, 29, -1}},
};

const char* const kSlotNames[kPhysicsThreadMemorySlots] = {
    "Main", "ModelCreateThread", "WorkerThread1", "WorkerThread2", "WorkerThread3",
    "WorkerThread4", "WorkerThread5", "WorkerThread6", "InitialBGLoad",
};

PhysWorld* s_world = nullptr;
PhysGroupFilter* s_filter = nullptr;
ZWMap* s_map = nullptr;
PhysicsDebugCamera s_debugCamera = {};
int s_debuggerOn = 0;
std::atomic<int32_t> s_slotReady[kPhysicsThreadMemorySlots];
std::atomic<int32_t> s_slotBound[kPhysicsThreadMemorySlots];

// Reports of the kit are of no use to the game; it goes on without them.
void IgnoreKitReport(const char*) {}

int ToggleDebuggerCommand(const char* args, void*) {
    int value = 0;
    if (!args || !args[0] || std::sscanf(args + 1, "%i", &value) != 1) return 0;
    ToggleHavokDebugger(value != 0);
    return 1;
}

}  // namespace

uint32_t PhysicsLayerTableRow(int layer) {
    if (layer < 0 || layer >= 32) return 0;
    const LayerRow& row = kLayerRows[layer];
    uint32_t listed = 0;
    for (int i = 0; i < 20 && row.layers[i] >= 0; ++i) listed |= 1u << row.layers[i];
    return row.only ? listed : ~listed;
}

PhysGroupFilter* CreateCollisionFilter(PhysWorld* world) {
    auto* filter = new PhysGroupFilter;
    for (int a = 0; a < 32; ++a) {
        uint32_t row = PhysicsLayerTableRow(a);
        for (int b = 0; b < 32; ++b)
            if (!(row & (1u << b))) filter->DisableCollisionsBetween(a, b);
    }
    if (world) world->SetCollisionFilter(filter);
    return filter;
}

int CreatePhysicsWorld() {
    if (s_world) return 0;
    PhysSetErrorReport(IgnoreKitReport);
    PhysWorldSettings settings;
    settings.collisionTolerance = 0.1f;
    settings.gravity = MakeVec3(0.0f, 0.0f, -9.8f);
    settings.broadPhaseMin = MakeVec3(-2500.0f, -2500.0f, -2500.0f);
    settings.broadPhaseMax = MakeVec3(2500.0f, 2500.0f, 2500.0f);
    settings.solverIterations = 4;
    settings.solverTau = 0.6f;
    settings.solverDamping = 1.0f;
    s_world = PhysWorld::Create(settings);
    s_filter = g_PhysicsStepHooks.createGroupFilter ? g_PhysicsStepHooks.createGroupFilter()
                                                    : CreateCollisionFilter(s_world);
    s_world->SetGravity(MakeVec3(0.0f, 0.0f, -9.8f));
    RunPhysicsWorldCreatedHooks();
    return 1;
}

void StartPhysicsWorld(ZWMap* map) {
    if (s_world) return;
    s_map = map;
    CreatePhysicsWorld();
    RequestPhysicsStep(1.0f);
    WaitPhysicsStep();
}

PhysWorld* GetPhysicsWorld() { return s_world; }
PhysGroupFilter* GetCollisionFilter() { return s_filter; }
ZWMap* GetPhysicsMap() { return s_map; }
ZWMap* GetPhysicsOrLiveMap() { return s_map ? s_map : GetLiveMap(); }

void ResetPhysicsWorldForTests() { ShutdownPhysicsWorld(); }

void ShutdownPhysicsWorld() {
    WaitPhysicsStep();
    RemoveAllRegionCollision();
    ClearDeathFields();
    ClearBodyRecords();
    PhysicsWriteScope write;
    ResetPhysicsStepState();
    PhysWorld::Destroy(s_world);
    s_world = nullptr;
    if (s_filter) s_filter->Release();
    s_filter = nullptr;
    s_map = nullptr;
    s_debuggerOn = 0;
}

void SetPhysicsDebugCamera(const Vec4& up, const Vec4& target, const Vec4& position, float fovRadians) {
    s_debugCamera = {up, target, position, fovRadians};
}

const PhysicsDebugCamera& GetPhysicsDebugCamera() { return s_debugCamera; }

void ToggleHavokDebugger(int on) {
    PhysicsWriteScope write;
    if (on && !s_debuggerOn)
        ConsolePrint("qenta.togglehavokdebugger: the physics kit here has no visual debugger; nothing is served\n");
    // Nothing runs, so there is nothing to stop either.
    s_debuggerOn = 0;
}

int IsHavokDebuggerOn() { return s_debuggerOn; }

int RegisterPhysicsConsoleCommands() {
    static KSLConsoleCallback s_command("qenta.togglehavokdebugger", ToggleDebuggerCommand);
    RegisterConsoleHandler(&s_command);
    return 1;
}

void InitHavokThreadMemory(int slot) {
    if (slot < 0 || slot >= kPhysicsThreadMemorySlots) return;
    s_slotReady[slot].store(1);
}

void BindHavokThreadMemory(int workerIndex) {
    int slot = workerIndex + 2;
    if (slot < 0 || slot >= kPhysicsThreadMemorySlots) return;
    if (s_slotBound[slot].exchange(1) == 0) InitHavokThreadMemory(slot);
}

int IsHavokThreadMemorySlotReady(int slot) {
    return slot >= 0 && slot < kPhysicsThreadMemorySlots ? s_slotReady[slot].load() : 0;
}

const char* HavokThreadMemorySlotName(int slot) {
    return slot >= 0 && slot < kPhysicsThreadMemorySlots ? kSlotNames[slot] : "";
}

int CollectPhysicsGarbage() { return 1; }

int32_t GetPhysicsMemoryStatistic(int32_t out[6]) {
    for (int i = 0; i < 6; ++i) out[i] = -1;
    out[0] = PhysLiveBodyCount();
    out[1] = PhysLiveShapeCount();
    if (s_world) {
        out[2] = s_world->BodyCount();
        out[3] = s_world->PhantomCount();
    }
    return out[0];
}

KSLTaskList& GetPhysicsTaskList() {
    static KSLTaskList s_list("HavokTaskWatch", 16, 0, 1);
    return s_list;
}
