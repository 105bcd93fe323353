#pragma once
// What the player code uses of the subsystems above it: the player actor and its controller (AI actors), the
// inventory operations and the act's item definitions (gameplay systems), the HUD's movie calls and the device's
// words (front end), cues (the game's sound system), all through one table the composition root fills. A null
// entry does nothing (its query answers as the comment says). Main thread.
#include <cstdint>

#include "app/core/maths.h"

class CActor;
struct ItemDef;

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
        int32_t count;  // units held (a weapon's: its rounds, mirrored from its content record)
    };

    Entry entries[kMaxEntries];
    int32_t entryCount;
    int32_t stock[kAmmoKinds];     // rounds carried per ammunition kind
    int32_t currentQuickSlot;      // 0..3, -1 none
    int32_t previousQuickSlot;
    int32_t quickSlots[kQuickSlots];  // entry index, -1 empty
    uint32_t equipFlags;           // 0x1 pistol, 0x2 hand tool, 0x4 mask
    void* owner;                   // the Player that holds it

    // Empty, no slot current, owned by owner.
    void Clear(void* owner);
    // The entry index of a new entry for the item; -1 when the list is full.
    int32_t Add(int32_t content, int32_t item);
    const Entry* At(int32_t entry) const;  // null outside the list
    Entry* At(int32_t entry);
    // The entry of a quick slot; -1 for a slot outside 0..3 or an empty one.
    int32_t QuickSlotEntry(int32_t slot) const;
};

// One argument of a movie call (the script value block's least form): an int or a text.
struct PlayerCallValue {
    int32_t isText;
    int32_t number;
    const char* text;
};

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
    // The player actor made for the player's character when the act names the player's start; null while there
    // is no player character or start.
    CActor* (*spawnPlayerActor)();
    // The actor goes when play ends.
    void (*releasePlayerActor)(CActor* actor);
    // Requests behaviour state `state` of the actor's character through its controller (the character write lock).
    void (*setCharacterState)(CActor* actor, int32_t state);
    // Depth of the actor below the water surface at its position (0 without water).
    float (*actorWaterDepth)(const CActor* actor);
    // The actor's reload operation after the weapon took rounds from the stock.
    void (*actorReload)(CActor* actor);

    // --- Inventory and item definitions ---
    // Item definition i of the act; null outside the table.
    const ItemDef* (*itemDefinition)(int32_t item);
    // The slot becomes current and its item is equipped (a slot above 3 or the current one is ignored); the
    // current item is put away first.
    void (*selectQuickSlot)(Inventory& inventory, int32_t slot);
    // The current item is put away and no slot is current; with none current the previous slot is selected again.
    void (*putAwayQuickSlot)(Inventory& inventory);
    // Moves rounds of the kind from the stock into the entry's weapon, up to the clip size.
    void (*reloadFromStock)(Inventory& inventory, int32_t ammoKind, int32_t entry);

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

    // --- The pistol's and the devices' feedback ---
    // A voice a cue started: stopped; whether it still plays (0 for a voice that ended or never was); moved.
    void (*stopVoice)(uint32_t voice);
    int (*voicePlaying)(uint32_t voice);
    void (*setVoicePosition)(uint32_t voice, const Vec3& position);
    // Stops the first playing instance of a cue.
    void (*stopCue)(const char* name);
    // A blast (gameplay's explosions): kind, game point, radius (game units), force, the attacker (null none).
    void (*addExplosion)(int32_t kind, const Vec3& position, float radius, float force, CActor* source);
};
extern PlayerServicesTable g_PlayerServices;

// The movies the player's HUD calls go to.
inline constexpr const char* kHudMovieName = "flash\\hud_fullscreen";
inline constexpr const char* kZeptMovieName = "flash\\zept";
