#pragma once
// The game's one physics world: created at a start of play with the game's settings and collision
// filter, and taken down at the level's end (leaving for the main menu) and at the game's end; a
// restart or a respawn keeps it. Every other physics operation reaches it through GetPhysicsWorld.
#include <cstdint>

#include "app/core/maths.h"
#include "app/core/world_axes.h"
#include "platform/physics/phys_world.h"

class ZWMap;
class KSLTaskList;

// Collision layers the physics code assigns (the filter table holds what meets what).
enum PhysicsLayer : int {
    kLayerStaticClass0 = 1,
    kLayerCharacterProxy = 2,
    kLayerBlocker = 6,
    kLayerDeathField = 11,
    kLayerDoorLeaf = 13,
    kLayerWindowPane = 14,
    kLayerTripMineRay = 16,
    kLayerNoCollision = 20,
    kLayerStaticClass2 = 24,
    kLayerStaticClass3 = 26,
    kLayerProbe = 28,
};

// Kit property keys that tell what a rigid body is.
enum PhysicsBodyKey : uint32_t {
    kBodyKeyContent = 200,
    kBodyKeyCharacter = 201,
    kBodyKeyRegionStatic = 202,
    kBodyKeyDoorPart = 203,
    kBodyKeyRopeSegment = 204,
};

// Unit conversions: GameToPhysics and its kin.

// The layer table: bit b of entry a set when layer a collides with layer b.
uint32_t PhysicsLayerTableRow(int layer);
// A filter with every pair enabled, edited pair by pair into the layer table, set on the world
// (every pair checked again) when one is given; reference count 1 for the caller.
PhysGroupFilter* CreateCollisionFilter(PhysWorld* world);

// Creates the world when none exists: stores the map, builds the world, requests one step of 1.0
// tick and waits for it. Nothing when a world exists.
void StartPhysicsWorld(ZWMap* map);
// Builds the world and its filter; 1, or 0 when it exists already.
int CreatePhysicsWorld();
PhysWorld* GetPhysicsWorld();
PhysGroupFilter* GetCollisionFilter();
ZWMap* GetPhysicsMap();
// The physics map while physics runs, else the live map.
ZWMap* GetPhysicsOrLiveMap();
// Destroys the world with its region collision, death fields and body records, so that the next start of play
// builds a new one on its own map. The game calls it at the level's end, once every system has let go of its
// bodies, and at its own end once its map is gone.
void ShutdownPhysicsWorld();
// Tests and tools: the same, between cases.
void ResetPhysicsWorldForTests();

// The camera the debugger would show (game units; field of view in radians).
struct PhysicsDebugCamera {
    Vec4 up, target, position;
    float fovRadians;
};
void SetPhysicsDebugCamera(const Vec4& up, const Vec4& target, const Vec4& position, float fovRadians);
const PhysicsDebugCamera& GetPhysicsDebugCamera();

// The kit's visual debugger has no stand-in: turning it on says so and changes nothing. (A
// debugger of this kind must only ever listen on the loopback address.)
void ToggleHavokDebugger(int on);
int IsHavokDebuggerOn();
// Registers "qenta.togglehavokdebugger"; 1.
int RegisterPhysicsConsoleCommands();

// Thread-memory slots of the kit: 0 "Main", 1 "ModelCreateThread", 2..7 "WorkerThread1".."6",
// 8 "InitialBGLoad". Bullet keeps no per-thread memory, so a slot only records that its thread
// was set up.
constexpr int kPhysicsThreadMemorySlots = 9;
void InitHavokThreadMemory(int slot);
// At the start of every physics task on worker w: slot w + 2 is set up the first time.
void BindHavokThreadMemory(int workerIndex);
int IsHavokThreadMemorySlotReady(int slot);
const char* HavokThreadMemorySlotName(int slot);

// The kit keeps no garbage to collect: 1.
int CollectPhysicsGarbage();
// Six words, all -1 first: live bodies, live shapes, bodies in the world, phantoms in the world;
// returns the first.
int32_t GetPhysicsMemoryStatistic(int32_t out[6]);

// The task list "HavokTaskWatch": 16 entries, queue 0, completion signalled.
KSLTaskList& GetPhysicsTaskList();
