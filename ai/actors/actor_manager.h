#pragma once
// The actor table: every live actor (player and NPC pawns, bullets, grenades) in 512 packed live slots, found by
// handle (the controller's NPC record), running id (the player 100, the others 101 on), name, character and the
// player; the per-frame actor pass; AI events delivered to controllers; creation and removal with the pending
// scripted requests applied at the frame's end; the region index; the actor section of a checkpoint. Main thread,
// except GetActor, which worker tasks call under the ActorTableLock.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "ai/actors/actor.h"

// A critical section and an interlocked reader count. Readers enter the section, count themselves in, leave it,
// read, and count themselves out; the writer holds the section and waits (yielding) until no reader is counted.
struct ActorTableLockType {
    std::mutex section;
    std::atomic<int32_t> readers{0};
};
extern ActorTableLockType ActorTableLock;

struct ActorTableReadScope {
    ActorTableReadScope();
    ~ActorTableReadScope();
    ActorTableReadScope(const ActorTableReadScope&) = delete;
    ActorTableReadScope& operator=(const ActorTableReadScope&) = delete;
};

struct AIEvent {
    int32_t kind;         // Event
    int32_t description;  // EventDesc
    Vec3 position;        // zero when not given
    CActor* source;       // does not receive the event
    CActor* subject;      // an actor the event points at; MakeAIEvent leaves it null
    float radius;         // reach of hearing events, game units
    Vec4 direction;       // zero when not given
    CActor* instigator;   // the actor that made it
};
AIEvent* MakeAIEvent(AIEvent* out, int kind, int description, const Vec3* position, const Vec4* direction,
                     float radius, CActor* source, CActor* instigator);
// An event to one actor's controller (when it has one).
void SendEventToActor(CActor* actor, const AIEvent* event);

// A walk over the live slots that belongs to its caller: nested and interleaved walks do not disturb each other.
struct LiveActorIterator {
    int slot = -1;
};

// The actor section of a checkpoint: an int32 record count, then the records back to back, whole 32-bit words in
// the machine's byte order. A record's size follows from its type: 92 bytes for types 0, 1, 9, 10 and 11, 96 for
// type 14, 8 for the others.
struct ActorSaveRecord {
    int32_t type;
    uint32_t nameHash;  // HashFileName of the name; 0 without a controller
    float yaw;
    float position[3];
    int32_t behaviourState;
    float health;
    float breath;
    float injury[2];
    int32_t active;
    int32_t saveFlag;
    int32_t animation;
    int32_t looted;
    int32_t flags;  // bit 0 save bit, bit 1 respawn enabled
    int32_t scriptControlled;
    int32_t activeRequest;
    int32_t characterFlag2;
    int32_t respawnsLeft;
    int32_t teamLives;
    float countdown;
    int32_t reserved;
    int32_t headMode;  // type 14 only
};
static_assert(sizeof(ActorSaveRecord) == 96, "the longest save record is 96 bytes");
int ActorSaveRecordSize(int32_t type);
// At most this many records in a block, and behaviour requests below this bound (or -1).
constexpr int32_t kMaxActorSaveRecords = 512;
constexpr int32_t kMaxBehaviourRequest = 4096;

// Runs for an actor the table is about to free, after it left the live and handle slots and before its release:
// the line-of-sight cache drops it there, so no background job reads it afterwards. Null: nothing.
using ActorFreeHook = void (*)(const CActor* actor);
extern ActorFreeHook g_ActorFreeHook;

// The classes of the actor types and controller kinds whose code lives above this layer (the end boss's body and
// head): the actor table and the controller table make them through these. A null entry, or a null answer, leaves
// the slot empty: no actor or controller of that type is made.
struct AIClassFactory {
    CActor* (*newPawn)(int32_t type);
    CAIController* (*newController)(int32_t kind);
};
extern AIClassFactory g_AIClassFactory;

class CActorManager {
public:
    static constexpr int kActorCount = 512;
    static constexpr int kHandleCount = 2048;
    static constexpr int kRegionActorMax = 64;
    static constexpr int32_t kPlayerId = 100;
    static constexpr int32_t kFirstNpcId = 101;

    CActorManager();
    ~CActorManager();
    CActorManager(const CActorManager&) = delete;
    CActorManager& operator=(const CActorManager&) = delete;

    // Lookups; each pointer is borrowed and good until the next removal on the main thread.
    // By handle (any thread): null for a negative handle, an empty slot or an actor without a controller.
    CActor* GetActor(int handle);
    // Runs f on the actor of a handle while still counted in as a reader, so that another thread may read it
    // safely; false (f not run) when the handle finds none.
    template <class F>
    bool ReadActor(int handle, F&& f) {
        if (handle < 0 || handle >= kHandleCount) return false;
        ActorTableReadScope read;
        CActor* a = HandleSlot(handle);
        if (a) f(*a);
        return a != nullptr;
    }
    CActor* FindActorById(int id);
    // Compared without regard to case.
    CActor* FindActorByName(const char* name);
    CActor* GetPlayer();
    // Respawns since the level began or a graph's respawn watch reset the count.
    int32_t& RespawnCount() { return m_iRespawnCount; }
    CActor* FindActorByCharacter(const CharacterController* character);
    bool IsLiveActor(const CActor* actor) const;
    int GetSlotOfActor(const CActor* actor) const;
    int GetSlotOfId(int32_t id) const;
    // Compared exactly; the running id or -1.
    int32_t FindActorIdByName(const char* name) const;
    int LiveCount() const { return m_iLiveCount; }
    CActor* LiveActorAt(int slot) const { return slot >= 0 && slot < kActorCount ? m_apLiveActors[slot] : nullptr; }
    CActor* FirstLiveActor(LiveActorIterator& it);
    CActor* NextLiveActor(LiveActorIterator& it);
    // The live actors, in slot order, for main-thread walks that remove nothing.
    struct LiveActorRange {
        struct It {
            CActor* const* p;
            CActor& operator*() const { return **p; }
            It& operator++() { return ++p, *this; }
            bool operator!=(const It& o) const { return p != o.p; }
        };
        CActor* const* first;
        CActor* const* last;
        It begin() const { return {first}; }
        It end() const { return {last}; }
    };
    LiveActorRange Actors() const { return {m_apLiveActors, m_apLiveActors + m_iLiveCount}; }
    // The slot of the live actor made from that map uid; -1 when none (uid 0 finds none).
    int FindActorByUid(uint32_t uid) const;

    // The actor pass of the AI update: every actor's update, then expired actors removed; then the pending
    // requests applied (the frame's end).
    void Update();
    // An event to every embodied controller it reaches (see BroadcastEvent in actor_manager.cpp).
    void BroadcastEvent(const AIEvent* event);

    // A new actor of the type in the first free live slot; null for a type without a class or a full table (no
    // running id is used then). The player's pawn takes id 100 whenever no live actor holds it.
    CActor* CreateActor(int32_t type);
    CActor* CreateActor(int32_t type, const char* name);
    // A non-player actor driven by the controller (made by the controller table), which takes the NPC record (its
    // handle key) and the pawn; null, the controller left alone, for a record outside 0..2047, no controller or a
    // full table.
    CActor* CreateNpcActor(int32_t type, const char* name, int32_t npcRecord, CAIController* controller);
    // Stores an actor a creator built itself in the first free slot with the next running id; false when full.
    bool AddBuiltActor(CActor* actor, int32_t type);
    void RemoveActor(CActor* actor);
    CActor* FindOrCreateActor(int32_t type, uint32_t nameHash);
    void RemoveAllActors();
    void RemoveAllBullets();
    // Every actor removed and every derived word reset: running ids begin again (level set-up, end of play).
    void Reset();
    void RebuildHandleTable();

    void RebuildRegionIndex();
    // The region's indexed actors, at most 64, highest slot first.
    int CollectRegionActors(int32_t region, CActor** out);

    void AddPendingRequest(int32_t id, int32_t request, const char* name = nullptr);
    void RemovePendingRequests(int32_t id);
    bool HasPendingRequest(int32_t id) const;
    int PendingRequestCount() const { return int(m_aPendingRequests.size()); }
    // True when the list is empty afterwards.
    bool ApplyPendingRequests(bool dropUnbodied);

    bool WriteSaveRecords(void** outBlock, size_t* outSize);
    static void FreeSaveBlock(void* block);
    // A block whose count, sizes, types, animation states or request indexes do not add up is refused as a whole
    // before anything changes; why says what was wrong (also printed to the console).
    bool ReadSaveRecords(size_t size, const void* block, std::string* why = nullptr);
    bool ReadPlayerSaveRecords(size_t size, const void* block, std::string* why = nullptr);
    // The first player record's (x, y, z, yaw); false when the block holds none or is malformed.
    static bool FindPlayerSaveRecord(const void* block, size_t size, Vec4* out);
    // Checks a block without touching the table: the record count or -1 with why filled.
    static int ValidateSaveBlock(size_t size, const void* block, std::string* why);

    void BroadcastContentRemoved(uint32_t uid, int32_t contentIndex);

    int32_t RestoredFromSave() const { return m_bRestoredFromSave; }
    void SetRestoredFromSave(int32_t restored) { m_bRestoredFromSave = restored; }
    int32_t UpdatedCount() const { return m_iUpdatedCount; }
    int32_t NextId() const { return m_iNextId; }
    // The seed the actors' own random streams start from with their ids: the level's (its chapter's), set by Reset.
    uint32_t LevelRandomSeed() const { return m_uLevelRandomSeed; }

    struct RegionChainEntry {
        int32_t slot, next;
    };
    struct RegionHead {
        int32_t first, region;
    };
    struct PendingRequest {
        int32_t id, request;
        char name[48];
    };

private:
    // The actor of a handle slot while it still answers that handle; the caller is counted in as a reader.
    CActor* HandleSlot(int handle) const {
        CActor* a = m_apActorsByHandle[handle].load(std::memory_order_acquire);
        return a && a->GetHandle() == handle ? a : nullptr;
    }
    bool StoreNewActor(CActor* actor, int32_t type, int32_t id);
    int RestoreActorRecord(const uint8_t* record);
    bool ReadRecords(size_t size, const void* block, bool playerOnly, std::string* why);

    RegionChainEntry m_aRegionChain[kActorCount];
    RegionHead m_aRegionHeads[kActorCount];
    int32_t m_iRegionCount = 0;
    CActor* m_apLiveActors[kActorCount];
    std::atomic<CActor*> m_apActorsByHandle[kHandleCount];
    int32_t m_iLiveCount = 0;
    int32_t m_iNextId = kFirstNpcId;
    uint32_t m_uLevelRandomSeed = 0;
    int32_t m_bRestoredFromSave = 0;
    uint8_t m_bActorUpdated = 0;
    int32_t m_iUpdatedCount = 0;
    int32_t m_iRespawnCount = 0;
    std::vector<PendingRequest> m_aPendingRequests;
};

// The game's actor table.
CActorManager* GetActorManager();

// What the pending requests and restored records need of an actor's character, from the layers above; filled in
// main/. Null: requests wait, flags are not mirrored.
struct ActorCharacterHooks {
    // Whether the character has the cut-scene clip of a request named with a leading "_".
    int (*findCutsceneClip)(CActor& actor, int32_t request, const char* name);
    // The actor's scripted flag and second flag mirrored into its character.
    void (*mirrorFlags)(CActor& actor);
    // The character moved to a restored place: yaw (radians) and game position.
    void (*placeCharacter)(CActor& actor, float yaw, const Vec3& position);
    // The team's shared respawn count of an actor's controller (0 without a team), and its restore.
    int32_t (*teamLives)(const CActor& actor);
    void (*setTeamLives)(CActor& actor, int32_t lives);
    // The character's current global behaviour state (0 without a character).
    int32_t (*behaviourState)(const CActor& actor);
    // The end-boss head controller's mode for its save record, and a restored head's controller set back to its
    // start with the saved mode (its Reset).
    int32_t (*headMode)(const CActor& actor);
    void (*resetHeadController)(CActor& actor, int32_t mode);
    // A restored record's team start-over (the AI teams'): when the actor is its team record's leader, the team is
    // deactivated and, for a record tactic kind of 0 or more, its tactic released and one of that kind made.
    void (*restartTeam)(CActor& actor);
    // The re-placement of a restored NPC (the AI's): a spawn point of its controller's NPC record drawn as the level
    // set-up draws it, its position and yaw (radians); false when the record has none.
    bool (*drawSpawnPoint)(const CActor& actor, Vec3* position, float* yaw);
    // The restored NPC's controller set back to its start (CAIController::Reset, which rejoins its team).
    void (*resetController)(CActor& actor);
};
extern ActorCharacterHooks g_ActorCharacterHooks;
// The actor block's checkpoint section (its writer, check and restore); 1 when registered.
int InstallActorCheckpointSection();
