#pragma once
// What the player code uses of the subsystems above it: the player actor and its controller (AI actors), the
// inventory operations and the act's item definitions (gameplay systems), the HUD's movie calls and the device's
// words (front end), cues (the game's sound system), all through one table the composition root fills. A null
// entry does nothing (its query answers as the comment says). Main thread.
#include <cstdint>
#include <vector>

#include "app/core/maths.h"
#include "game/movie_names.h"

class CActor;
struct ItemDef;
struct ParticleHandle;
struct TargetEntry;

// The player's inventory as the player code reads and writes it. Entries stand for carried items: the placed
// content item (-1 for one that never was placed) and the act's item definition (index into the item table).
struct Inventory {
    static constexpr int kMaxEntries = 64;
    static constexpr int kQuickSlots = 4;
    static constexpr int kAmmoKinds = 9;

    struct Entry {
        int32_t content;
        int32_t item;
        uint8_t loaded[kAmmoKinds];  // rounds in the weapon per ammunition kind
        uint8_t switches[kAmmoKinds];  // a weapon's per-kind switches: a set one makes its kind selectable
        int32_t count;  // units held (a weapon's: its rounds, mirrored from its content record)
        int32_t attached;  // a second content carried with this one (a clip in a weapon), -1 none
    };

    Entry entries[kMaxEntries];
    int32_t entryCount;
    int32_t stock[kAmmoKinds];     // rounds carried per ammunition kind
    int32_t currentQuickSlot;      // 0..3, -1 none
    int32_t previousQuickSlot;
    int32_t quickSlots[kQuickSlots];  // entry index, -1 empty
    uint32_t equipFlags;           // 0x1 pistol, 0x2 hand tool, 0x4 mask
    uint32_t ammoEverPickedUp;     // bit k: rounds of kind k were picked up since the inventory was cleared
    void* owner;                   // the Player that holds it
    int32_t selection;             // the entry chosen on the inventory screen, -1 none

    // Empty, no slot current, owned by owner.
    void Clear(void* owner);
    // The entry index of a new entry for the item; -1 when the list is full.
    int32_t Add(int32_t content, int32_t item);
    const Entry* At(int32_t entry) const;  // null outside the list
    Entry* At(int32_t entry);
    // The entry of a quick slot; -1 for a slot outside 0..3 or an empty one.
    int32_t QuickSlotEntry(int32_t slot) const;
    // Room for one more entry.
    bool CanPickUp() const { return entryCount >= 0 && entryCount < kMaxEntries; }
    // The placed content item of that item definition into a new entry: its index, -1 when the list is full.
    int32_t PickUp(int32_t content, int32_t item) { return CanPickUp() ? Add(content, item) : -1; }
    // Rounds of an ammunition kind into the stock (a kind outside 0..8 is ignored); a pick-up of one or more
    // rounds marks the kind as picked up.
    void AddAmmo(int32_t amount, int32_t ammoKind);
    bool EverPickedUpAmmo(int32_t ammoKind) const {
        return ammoKind >= 0 && ammoKind < kAmmoKinds && (ammoEverPickedUp >> ammoKind) & 1u;
    }
    // The first entry holding that placed content item; -1 none.
    int32_t FindEntry(int32_t content) const;
};

// A carried item that was never placed has no content uid: it goes by its entry's mark instead.
inline constexpr uint32_t kCarriedItemUidBase = 0x40000000u;
inline uint32_t CarriedItemUid(int32_t entry) { return kCarriedItemUidBase | (uint32_t(entry) & 0xFFFFu); }
inline bool IsCarriedItemUid(uint32_t uid) { return (uid & 0xFFFF0000u) == kCarriedItemUidBase; }
inline int32_t CarriedItemEntry(uint32_t uid) { return int32_t(uid & 0xFFFFu); }

// What the player reads and writes of a door (an edge of the map) when it uses it.
struct PlayerDoorUse {
    uint32_t flags;          // see the kDoor bits
    int32_t requiredLevel;   // the access level it asks
    int32_t collectableKey;  // the collectable that opens it, 0 none
    float openValue;         // 0 while shut
    int32_t useState;        // 1 blocked, 2 refused
    int32_t pending;         // remembered until its connection clears
};
inline constexpr uint32_t kDoorPlayerUsable = 0x20u;
inline constexpr uint32_t kDoorNoRefusal = 0x100u;  // also makes it unusable
inline constexpr uint32_t kDoorRefused = 0x800u;
inline constexpr uint32_t kDoorBlocked = 0x2000u;

// One argument of a movie call (the script value block's least form): an int or a text.
struct PlayerCallValue {
    int32_t isText;
    int32_t number;
    const char* text;
    float real = 0.0f;  // the value of an 'f' argument
};

// The part of the device's model that is its screen.
inline constexpr int32_t kZeptScreenPart = 7;
// The hand-held device's words that the player's guards and callbacks read and write.
struct ZeptDevice {
    int32_t open;
    int32_t viewActive;
    int32_t active;
    uint32_t tintedModel;
    int32_t hackingGame;
    int32_t hackingGameExit;
    int32_t screen;
    int32_t panel;
};
extern ZeptDevice g_ZeptDevice;

struct PlayerServicesTable {
    // --- The player actor and its controller ---
    // The player actor the level set-up made, joined to the player's character, when the act names the player's
    // start; null while there is no player actor, character or start.
    CActor* (*spawnPlayerActor)();
    // The actor goes when play ends.
    void (*releasePlayerActor)(CActor* actor);
    // A respawn at a checkpoint, after the player let go of her actor: the level's actors are made again (the AI's
    // level clear and set-up); null leaves the actor table as it is.
    void (*remakeLevelActors)();
    // Requests behaviour state `state` of the actor's character through its controller (the character write lock).
    void (*setCharacterState)(CActor* actor, int32_t state);
    // Depth of the actor below the water surface at its position (0 without water).
    float (*actorWaterDepth)(const CActor* actor);
    // The actor's reload operation after the weapon took rounds from the stock.
    void (*actorReload)(CActor* actor);
    // The actor's content link (its grip on a content item held in hand): released, answering the old content index
    // (-1 none); linked to a content index, answering the attachment's handle, 1 for a link alone, 0 for a failure.
    int32_t (*releaseContentLink)(CActor& actor);
    int32_t (*linkContent)(CActor& actor, int32_t content);
    // The actor's grips made on its character again, its attachments bound to them anew; the content of a uid
    // attached at a grip through the actor's attachments, answering the held handle (0: not held, the content or
    // its body missing).
    void (*setUpGrips)(CActor& actor);
    int32_t (*attachObject)(CActor& actor, int32_t grip, uint32_t uid);
    // The content of a uid let go by the actor's grip that holds it (its body takes back its own motion); 0 when no
    // grip held it.
    int32_t (*detachObject)(CActor& actor, uint32_t uid);
    // The act's muzzle-flash effect (its packed asset reference); false when the act has none.
    bool (*muzzleFlashEffect)(int32_t& reference);

    // --- Inventory and item definitions ---
    // Item definition i of the act; null outside the table.
    const ItemDef* (*itemDefinition)(int32_t item);
    // The slot becomes current and its item is equipped (a slot above 3 or the current one is ignored); the
    // current item is put away first.
    void (*selectQuickSlot)(Inventory& inventory, int32_t slot);
    // The entry into quick slot 0..3 (the item in hand follows an active slot): 1, or 0 for a bad slot or entry.
    int (*assignQuickSlot)(Inventory& inventory, int32_t entry, int32_t slot);
    // The current item is put away and no slot is current; with none current the previous slot is selected again.
    void (*putAwayQuickSlot)(Inventory& inventory);
    // Moves rounds of the kind from the stock into the entry's weapon, up to the clip size.
    void (*reloadFromStock)(Inventory& inventory, int32_t ammoKind, int32_t entry);
    // The inventory's checkpoint block in the player's section: written (the reserve, the starting-item flags, a
    // record per carried item; false fails the save), and read back at a restore (the carried items made again).
    // Without them the section keeps a block of no records: the reserve and the picked-up flags alone.
    bool (*writeInventoryBlock)(const Inventory& inventory, std::vector<uint8_t>& out);
    void (*readInventoryBlock)(Inventory& inventory, const uint8_t* data, uint32_t size);

    // --- The HUD, the device and the hacking games ---
    // Queues an ActionScript call on the named movie ("flash\hud_fullscreen", "flash\zept"); clip null for the
    // root. The values follow the signature's letters.
    void (*callMovie)(const char* movie, const char* clip, const char* function, const char* signature,
                      const PlayerCallValue* values, int32_t count);
    // Stores the device's open state, plays its open sound and tells the HUD; opening with showView shows the
    // device's current view.
    void (*setZeptOpen)(int32_t open, int32_t showView);
    void (*exitZeptView)();
    // The hacking game's start operation.
    void (*startHackingGame)();
    // The device movie ("flash\zept") put on screen for one of its screens: held, frozen or paused, it plays;
    // with pauseHud a playing or frozen HUD movie is paused behind it. 0 while the device movie is not loaded
    // (nothing changes).
    int32_t (*showZeptScreen)(int32_t pauseHud);

    // The HUD movie's stage width over height (16:9 without it); whether an id is a collectable of the map.
    float (*hudStageAspect)();
    bool (*isCollectable)(int32_t id);

    // --- Sound ---
    // Plays a cue by name, at a position (game units) or 2D for null; 0 when the cue is unknown or refused.
    uint32_t (*playCue)(const char* name, const Vec3* position);
    // The player died: every voice stream but the current owner's stops.
    void (*stopStreamsOnDeath)();

    // --- Events to the player's controller ---
    // An event {kind, code} at a point (game units) through the actor's controller's event slot.
    void (*controllerEvent)(CActor* actor, int32_t kind, int32_t code, const Vec3& point);
    // The HUD and device movies back in their play states after a script held the input.
    void (*resumePlayMovies)();

    // --- Placed content (the map) ---
    // The current area's content item of a uid, its uid (0 none), its item definition (-1 none) and position.
    int32_t (*contentOfUid)(uint32_t uid);
    uint32_t (*contentUid)(int32_t content);
    int32_t (*contentItem)(int32_t content);
    bool (*contentPosition)(int32_t content, Vec3& out);
    // The midpoint of the two end points of the door record of the current area's edge; false without one.
    bool (*doorMidpoint)(int32_t edge, Vec3& out);
    // Out of play (hidden, no collision) and back into play.
    void (*hideContent)(int32_t content);
    void (*showContent)(int32_t content);

    // --- The aim's tests of a person (the AI actors) ---
    // Whether her aim may take the actor's hit zone (a bone key of its character), and whether the actor is a
    // threat to her at a zone (-1: the actor as a whole). Null: every zone is taken and every living actor is one.
    int (*actorZoneTest)(const CActor* actor, int32_t zone);
    int (*actorThreatTest)(const CActor* actor, int32_t zone);

    // --- Interaction (the actors and the inventory's take) ---
    // The actor's interaction targets of this frame into out, at most max: the count.
    int32_t (*findInteractionTargets)(const CActor* actor, TargetEntry* out, int32_t max);
    // The inventory takes a placed item (the take of the gameplay systems).
    void (*takeItem)(Inventory& inventory, int32_t content);
    // A background spawn of an item definition at a point of an area; its completion calls
    // Player::PickUpSpawnedItem with the spawned content and the user word. False when refused.
    bool (*queueItemSpawn)(int32_t item, const Vec3& at, int32_t area, uint32_t userWord);
    // An area trigger's flags get these bits.

    // A body's loot: its usable entries' count, and one entry taken out (the last class-2 one when ammunition
    // only, else the first): its item, units and data word; false when there is none. Looted marks it done.
    int32_t (*lootUsableCount)(int32_t body);
    bool (*takeLootEntry)(int32_t body, bool ammunitionOnly, int32_t& item, int32_t& units, int32_t& data);
    void (*markLooted)(int32_t body);
    // Doors: the door of an edge target (null none), whether its way is clear, its operation (open 0 opens, 1
    // closes; byPlayer 0 a refusal), and the device letting go of a door it holds.
    PlayerDoorUse* (*doorOfTarget)(int32_t edge);
    bool (*isConnectionClear)(const PlayerDoorUse& door);
    void (*operateDoor)(PlayerDoorUse& door, int32_t close, CActor* actor, int32_t byPlayer);
    void (*zeptReleaseHeldDoor)();
    // Collectables: whether one is collected; collecting one answers its record's state (-1 none).
    bool (*isCollected)(int32_t id);
    int32_t (*collect)(int32_t id);
    // The player's exertion this update, 0..1: the scripted value while scripts supply it, else the smoothed one.
    float (*exertion)();
    // A tracked sound stops.
    void (*stopTrackedSound)(int32_t slot);

    // --- Particle systems and effects (lighting and effects) ---
    // Starts a system by definition name at a point; the handle stays (0, 0) when it could not start.
    void (*startParticles)(const char* name, const Vec3& at, ParticleHandle& out);
    // Whether the handle still names its system.
    bool (*particlesLive)(const ParticleHandle& h);
    // Paused (no emission, its emitted count zeroed) or resumed; a finished or dying system is left alone.
    void (*pauseParticles)(const ParticleHandle& h, bool paused);
    bool (*particlesPaused)(const ParticleHandle& h);
    // Emission point, and rate when rate >= 0; axes when given (non-null) with the size words.
    void (*moveParticles)(const ParticleHandle& h, const Vec3& at, float rate, const Vec3* axisA, const Vec3* axisB,
                          float size);
    // Released now, or put on the deferred-release list.
    void (*releaseParticles)(const ParticleHandle& h, bool deferred);
    // A registered effect spawned at a point (scale 1, direction (1, 0, 0), up (0, 1, 0)).
    void (*spawnEffect)(int32_t effect, const Vec3& at);
    // The effect registry's index of a named effect, registered when new.
    int32_t (*registerEffect)(const char* name);
    // A blast-field entry of a kind at a point with its three values.
    void (*addBlastField)(int32_t kind, const Vec3& at, float a, float b, float c);
    // The water query at a point in its mode (the water's own answer; -1e8 none), and the surface height there.
    float (*waterQuery)(const Vec3& at, int32_t mode);
    float (*waterSurface)(const Vec3& at);
    // The character's limb contact bits: 0x1 the second limb, 0x2 the splash bone.
    uint32_t (*limbContactMask)(const CActor* actor);

    // --- The pistol's and the devices' feedback ---
    // A voice a cue started: stopped; whether it still plays (0 for a voice that ended or never was); moved.
    void (*stopVoice)(uint32_t voice);
    int (*voicePlaying)(uint32_t voice);
    void (*setVoicePosition)(uint32_t voice, const Vec3& position);
    // The share of its sound a voice has played (0..1), and the running instances of a cue by name.
    float (*voiceProgress)(uint32_t voice);
    int (*cueInstances)(const char* name);
    // Stops the first playing instance of a cue.
    void (*stopCue)(const char* name);
    // A blast (gameplay's explosions): kind, game point, radius (game units), force, the attacker (null none).
    void (*addExplosion)(int32_t kind, const Vec3& position, float radius, float force, CActor* source);
    // Every shot her weapon fired, by its ammunition type, for her shot statistics.
    void (*shotFired)(int32_t ammunitionType);
    // A combo event of the score by its kind (a stuck device's ping is the sonic shot's, 23).
    void (*comboEvent)(int32_t kind);
    // A device's blast in the score: the combo meter takes the kind's multiplier (when positive) and one hit, and the
    // HUD's combo display starts when it had not.
    void (*scoreBlast)(int32_t kind);
};
extern PlayerServicesTable g_PlayerServices;

