#pragma once
// The actor table in its least form: 512 actors, found by running id, with the fields the cameras
// read (position, facing, velocity, region, model, character). Positions are game units (up is -z),
// velocities game units per frame. Main thread.
#include <cstdint>

#include "app/core/maths.h"

// The behaviour runtime's controller of a character; the actor table only carries the pointer.
struct CharacterController;

// The character an actor drives; actors without one carry null.
struct ActorCharacterRecord {
    CharacterController* controller;
};

enum ActorType : int32_t { kActorPlayer = 0 };

class CActor {
public:
    // Game units.
    void GetPosition(Vec3& out) const { out = position; }
    Vec3 GetPosition() const { return position; }
    // Health at or below 0.
    bool IsDead() const { return health <= 0.0f; }

    int32_t live;       // 0: the entry is free
    int32_t type;       // kActorPlayer for the player
    int32_t handle;     // the NPC record index of a non-player character
    int32_t runningId;  // 1 on; never reused while the table lives
    char name[32];
    uint32_t modelHandle;  // 0 none
    ActorCharacterRecord* character;
    int32_t region;  // -1 none
    Vec3 position;
    Vec3 facing;    // unit
    Vec3 velocity;  // per frame
    float health;   // 0..1
    // What the player code reads of an actor: air (0..1), weapon and ammunition kinds, the content item in hand
    // and the carried item in hand (-1 none), attachments by key (4 weapon, 5 hand, 7 head; uid 0 none), the
    // interaction word and the torch.
    float air;
    int32_t weaponKind;
    int32_t ammoKind;
    int32_t contentIndex;
    int32_t heldItem;
    uint32_t attachments[8];
    int32_t interaction;
    int32_t torchOn;
};

class CActorManager {
public:
    static constexpr int kActorCount = 512;

    // The first free entry made live with the next running id, health 1, region -1, facing +x;
    // null when all 512 are taken.
    CActor* AddActor(int32_t type, const char* name);
    // Frees the entry; its running id is not given out again.
    void RemoveActor(CActor* actor);
    // The live actor with that running id; null when none (-1 and 0 find none).
    CActor* FindActorById(int32_t id);
    // The first live actor of type 0.
    CActor* GetPlayer();
    // Frees every entry; running ids start again at 1.
    void Clear();

    CActor actors[kActorCount];
    int32_t nextRunningId = 1;
};

// The game's actor manager.
CActorManager* GetActorManager();

// The live actors standing in a region (by their region word), at most 64; the list is made on the region's
// first request and filled again at every request. Null for a region below -1.
constexpr int kRegionActorListSize = 64;
struct RegionActorList {
    int32_t region;
    int32_t count;
    CActor* actors[kRegionActorListSize];
};
RegionActorList* GetRegionActorList(int region);

// The cameras that follow the player register the field holding their target's running id; the
// player's actor set-up writes its id into each. A field registered later gets the id at once.
// At most 8 fields; 1 when registered.
int RegisterPlayerCameraTarget(int32_t* targetActorId);
void UnregisterPlayerCameraTarget(int32_t* targetActorId);
// The player's actor is made: its running id goes to every registered camera target.
void PlayerActorSetup(const CActor& actor);
// The running id the last set-up wrote; 0 before any.
int32_t PlayerCameraTargetId();
