#pragma once
// The actor table in its least form: 512 actors, found by running id, with the fields the cameras
// read (position, facing, velocity, region, model, character), and for non-player characters their
// brain, presence, view check, time unseen and the values that hold a dead body in its pool. Positions
// are game units (up is -z), velocities game units per frame. Main thread.
#include <cstdint>

#include "app/core/maths.h"

// The behaviour runtime's controller of a character; the actor table only carries the pointer.
struct CharacterController;
struct GameRayHit;

// The character an actor drives; actors without one carry null.
struct ActorCharacterRecord {
    CharacterController* controller;
};

enum ActorType : int32_t {
    kActorPlayer = 0,
    kActorCindral = 1,
    kActorPassenger = 6,
    kActorBullet = 7,
    kActorGrenade = 8,
    kActorIncidental = 9,
    kActorEngineer = 10,
    kActorPyra = 11,
    kActorRobot = 12,
};

// The brain's state record: while its flag is set its value stands in for a zero hold value.
struct AIStateRecord {
    int32_t flag;
    int32_t value;
};

// The brain of a non-player character: its NPC record, the pooled behaviour character lent to it
// and the state record the loader reads.
struct CAIController {
    int32_t npcRecord;                 // -1 none
    CharacterController* character;    // the pooled behaviour character, null when none
    int32_t attached;                  // 1 while it holds one
    AIStateRecord* stateRecord;        // null: no state record yet
    AIStateRecord ownState;
    int32_t npcValue[2];               // the NPC record's value copied in when a character is lent
};

// A start request an actor keeps until its character can play it: a behaviour request name.
struct ActorStartRequest {
    int32_t pending;
    int32_t flag;
    int32_t value;
    char name[48];
};

// Milliseconds a new actor waits between two shocks of electrified water.
constexpr uint32_t kActorShockInterval = 1000;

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
    uint32_t uid;       // the map uid of the character definition it was made from; 0 none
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
    // The breathing mask's item (its content uid; 0 or -1 none) and the value its removal sets to (0, 0, 0, 1).
    int32_t maskUid;
    Vec4 maskValue;
    // The direction the actor looks along (unit; zero until set) and the game tick of its last hit (0 never).
    Vec3 look;
    uint32_t lastHitTime;
    // Non-player characters (null brain for the others).
    CAIController* brain;
    int32_t present;      // placed in the level
    int32_t viewCheck;    // a character is lent only while the actor is out of view
    float timeUnseen;     // seconds
    int32_t holdValue;    // the three stay zero while a dead body may change pools
    int32_t holdFlag;
    float delay;
    int32_t hasBounds;    // the box of GetVectorPairIfSet is known
    Vec3 boundsCentre;
    Vec3 boundsHalf;
    int32_t usableItems;  // inventory items another character could use
    ActorStartRequest startRequest;
    int32_t fromContent;  // spawned from a map content record
    int32_t sequenceControl;
    uint8_t hidden[2];
    int32_t waterInteraction;
    int32_t requestedAnimation;  // -1 none
    int32_t forwardedAnimation;  // the request its character was last given
    int32_t lightCarried;        // the carried light exists
    int32_t lightOn;
    // A shock from electrified water: where it came from, the milliseconds another must wait (from the last one's
    // time, 0 never), the strongest shock not yet taken, its flag and timer. The water's arcs write them.
    Vec3 shockSource;
    uint32_t shockInterval;
    uint32_t lastShockTime;
    float pendingShock;
    int32_t shocked;
    float shockTimer;
    // A takedown's marks: the stun kind (9 the taser's), the AI clock's seconds at the knock-out (0 none) and the
    // animation state the actor plays (28 "AN_Death", 37 and 38 the rolls; 0 none).
    int32_t stunKind;
    float knockOutTime;
    int32_t animationState;
    // The actor's own death callback, set by its owner (the player set-up); it runs once when health falls to 0,
    // after the actors' common death hook. Null none.
    void (*deathCallback)(CActor& actor);
    // Non-zero: drowning takes no health from the actor (the graphs' "Drown Damage Enable" with 0 sets it).
    int32_t noDrownDamage;

    int GetVectorPairIfSet(Vec3& centre, Vec3& half) const {
        if (!hasBounds) return 0;
        centre = boundsCentre;
        half = boundsHalf;
        return 1;
    }
    int CountUsableInventory() const { return usableItems; }
    // Below these the hooks of the actor's owner run (character attach, detach, model shown, damage).
    void OnCharacterAttached();
    void OnCharacterAttachedLate();
    void OnCharacterDetached();
    void ShowModel();
    // Health falls by amount; a death from a smoking kind of damage starts the corpse smoke. A hit on the player
    // is reported to the HUD: from the damage's position when it has one, and along its direction with the
    // attacker (null none) when it has one. Returns the health change: negative when health was lost, 0 when the
    // hit was ignored (a dead actor, an amount that is not positive).
    float TakeDamage(float amount, int32_t damageKind, const CActor* source = nullptr, const Vec3* position = nullptr,
                     const Vec3* direction = nullptr);
    // A physical impact of that speed on a non-player humanoid that is alive with its ragdoll active: nothing below
    // speed 10, else clamp(speed, 0, 40) x 0.025 x 0.25 of health. The health change as TakeDamage answers it; 0
    // for any other actor.
    float ApplyImpactDamage(float speed);
    void SetLookVector(const Vec3& v) { look = v; }
    // Health moves by delta within 0..1 (a fall to 0 is a death); a loss stamps the hit time.
    void ChangeHealth(float delta, uint32_t now);
    // The bullet of the actor's weapon and ammunition kind from the muzzle along direction to the hit the shooter
    // found (game/actor_bullets.cpp); false when the direction is not a unit vector or the numbers are not finite.
    bool FireBullet(const Vec3& muzzle, const Vec3& start, const Vec3& direction, const GameRayHit& hit);
    // The spent cartridge of weapon kinds 5 to 7: a small debris body thrown from the weapon; false for none.
    bool EjectCartridge();
};

// The kinds of damage an actor takes. A body killed by fire or electricity smokes.
enum ActorDamageKind : int32_t {
    kDamageGeneric = 0,
    kDamageBullet = 1,
    kDamageExplosion = 2,
    kDamageFire = 3,
    kDamageElectric = 4,
};
inline bool IsSmokingDamage(int32_t kind) { return kind == kDamageFire || kind == kDamageElectric; }

// What the actors' owners do around a character: each null does nothing.
struct ActorHooks {
    void (*characterAttached)(CActor& actor, int late);
    void (*characterDetached)(CActor& actor);
    void (*showModel)(CActor& actor);
    void (*died)(CActor& actor, int32_t damageKind);
    // A hit on the player from a world point, and one along a world direction with its attacker.
    void (*playerHitFromPosition)(const Vec3& position);
    void (*playerHitAlongDirection)(const Vec3& direction, const CActor* source);
    // Whether the actor's character is in its ragdoll; null: never.
    int (*ragdollActive)(const CActor& actor);
};
extern ActorHooks g_ActorHooks;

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
    // The slot (0..511) of the live actor with that uid; -1 when none (uid 0 finds none).
    int FindActorByUid(uint32_t uid) const;
    // Frees every entry; running ids start again at 1.
    void Clear();

    // A non-player character's actor: live, with a brain for the NPC record (handle = record index).
    CActor* AddNpcActor(int32_t type, const char* name, int32_t npcRecord);
    // The actor of a handle (an NPC record index, 0..2047) while it has a brain or a character; null when none.
    CActor* GetActor(int32_t handle);
    // The live actor whose brain holds the character; null when none.
    CActor* FindActorByCharacter(const CharacterController* character);
    // Rebuilds the table of actors by NPC record.
    void RefreshNpcTable();
    // An actor's pending cut-scene start request, by running id: registered, forgotten, asked about.
    int AddActorRequest(int32_t runningId, const char* request);
    void ForgetActorRequests(int32_t runningId);
    int HasActorRequest(int32_t runningId) const;

    static constexpr int kHandleCount = 2048;
    static constexpr int kRequestCount = 64;
    CActor actors[kActorCount];
    CAIController brains[kActorCount];
    CActor* byHandle[kHandleCount];
    struct Request {
        int32_t runningId;  // 0 free
        char name[48];
    } requests[kRequestCount];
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

// The per-step character rows (the world step's visiting order): an actor's character joins or leaves them through
// a queue applied before the next step; a queued opposite entry is cancelled instead. Under the actor lists' lock.
void QueueCharacterStepAdd(CActor* actor);
void QueueCharacterStepRemove(CActor* actor);
// Applies the queue: 1 when the rows changed.
int ApplyCharacterStepQueue();
int CharacterStepRowCount();
CActor* CharacterStepRowAt(int row);  // null outside the rows
void ClearCharacterStepRows();
