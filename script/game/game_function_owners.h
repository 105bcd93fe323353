#pragma once
// What the global game functions need of the subsystems that own the data they read and change:
// one block of function pointers per owner, filled by the owner (or the composition root) at
// start-up. A null entry gives the function its least answer (health and oxygen 1.0, counts 0,
// texts "", flags false, positions 0 = none, actions do nothing), never a message per call.
#include <cstdint>

struct ScriptValueBlock;

// The player actor ("Marra") as the status functions read it.
struct ScriptPlayerActor {
    float health;      // 0..1
    float oxygen;
    float maskOxygen;
    float waterDepth;  // below -0.05 is underwater
    bool invincible;   // a player actor while the actors' invincibility switch is on
    bool flashlightOn;
    int32_t maskUid;   // the breathing mask's uid, 0 or -1 none
    int32_t ammoKind;  // current ammunition kind
};

// The player record's values the functions read.
struct ScriptPlayerRecord {
    uint32_t modeFlags;  // bit 5 water-powers mode
    bool targetInWeaponRange;
    float countdownDuration, countdownElapsed;
    bool countdownActive;
    int32_t zeptSecurityLevel;
    int32_t radialMenuMode;  // 1 ammunition, 3 water powers
    int32_t waterPower;
    int32_t lootableCount;
    int32_t nearestSelection;  // -1 none
    bool canUseZept;
    bool hasZept;  // an inventory item of kind 10
};

// The hacking mini-game.
struct ScriptHackState {
    int32_t status;
    float timeLeft, maxTime, waveLength, amplitude, sweetSpot;
    int32_t completedWaves, maxWaves, remainingWaves;
    float difficulty;
};

// A door's record (the edge description of a door edge).
struct ScriptDoorRecord {
    int32_t type;
    uint32_t flags;
    int32_t openState;
    int32_t securityLevel;
    int32_t cypherId;  // 0 not encrypted
};

// The ZEPT device's focus and values.
struct ScriptZeptFocus {
    bool valid;
    int32_t kind;    // 1 door, 2 camera, 3 scannable, 4 cypher, 5 faction collectable, 6 trip mine, 7 character
    int32_t target;  // index of the kind's record
};

// A message box as the HUD shows it: a title and up to three entries of 256 UTF-16 units each.
struct ScriptMessageBox {
    uint16_t title[256];
    uint16_t entries[3][256];
    int32_t entryCount;
    int32_t owner;  // the slot of the movie whose ActionScript is running, -1 none
    int32_t choice;
    int32_t flag;
};

struct ScriptMiniMapState {
    bool valid, open;
    float cursor[3], offset[3];
    int32_t regionIndex;  // -1 none
    const char* regionName;
    int32_t regionUid;
    float objectiveVerticalOffset;
    int32_t texture;  // 0 none
};

// One act's score record.
struct ScriptActScore {
    int32_t combat, takedowns, interaction, destruction, bonus, total;
};

struct ScriptGameOwners {
    struct Player {
        // False without a player actor.
        bool (*actor)(ScriptPlayerActor* out);
        bool (*record)(ScriptPlayerRecord* out);
        // The ammunition definition of a kind: false when the kind has none.
        bool (*ammoDefinition)(int kind, int32_t* clipSize, int32_t* maxCount);
        // Cartridges of a kind in the weapon's clip; -1 without a weapon item.
        int (*ammoInClip)(int kind);
        bool (*hacking)(ScriptHackState* out);
        // The player actor's position and facing direction (game units); false without a player actor.
        bool (*placement)(float position[3], float facing[3]);
        // The second position vector the player record keeps for the feedback report.
        bool (*feedbackVector)(float out[3]);
    } player;
    struct Inventory {
        int (*entryCount)();
        // False when entry (0-based) has no content object.
        bool (*hasContent)(int entry);
        int (*entryStack)(int entry);
        const char* (*description)(int entry);
        const char* (*name)(int entry);
        // The yes/no and integer attributes by inventory attribute code (the item's definition).
        bool (*flag)(int entry, int code);
        int (*value)(int entry, int code);
        int (*selected)();  // -1 none
        void (*setSelected)(int entry);
        int (*quickSlot)(int slot);  // entry index, -1 empty
        void (*assignQuickSlot)(int entry, int slot);
        bool (*canCombine)(int a, int b);
        bool (*combine)(int a, int b);
        void (*use)(int entry);
        void (*breakApart)(int entry);
        // Drops the entry at the point (game units): the asset's content item spawned there, the item's own
        // content record moved there and back in play, one count released.
        void (*drop)(int entry, const float point[3]);
        void (*openScreen)();
        int (*totalAmmo)(int kind);
        int (*componentIcon)(int entry, int component);
        // The modify panel's definitions of an entry (kind and sub-kind; false without one): its trigger, its
        // explosive, and the item's own definition.
        bool (*triggerDef)(int entry, int32_t* kind, int32_t* subKind);
        bool (*explosiveDef)(int entry, int32_t* kind, int32_t* subKind);
        bool (*itemDef)(int entry, int32_t* kind, int32_t* subKind);
        // The float and the list position kept in the entry's content records; setListPosition is false when
        // the entry's content index is outside the current map's content table.
        float (*recordValue)(int entry);
        void (*setRecordValue)(int entry, float value);
        int (*listPosition)(int entry);
        bool (*setListPosition)(int entry, int position);
    } inventory;
    struct Nearest {
        int (*count)();
        // The entry at position (0-based): kind and index; false outside the list.
        bool (*entry)(int position, int32_t* kind, int32_t* index);
        bool (*canStore)(int position);
        int (*icon)(int position);
        int (*contextMessageId)();
        bool (*contentFlag)(int position, int code);
        int (*contentValue)(int position, int code);
        // The item-th stocked item of the character at position: definition kind, sub-kind, ammunition kind, count.
        bool (*externalItem)(int position, int item, int32_t* kind, int32_t* subKind, int32_t* ammoKind,
                             int32_t* count);
        int (*contextIcon)(int id);  // the interaction icon of context id 64..72
    } nearest;
    struct Doors {
        bool (*record)(int edge, ScriptDoorRecord* out);
        float (*waterPercent)(int edge);  // 0..100
    } doors;
    struct Zept {
        bool (*focus)(ScriptZeptFocus* out);
        bool (*cypherFlag)(int content);
        bool (*tripMineHackable)();
        bool (*doorUnlocked)(int edge);
        bool (*cameraUsable)(int content);
        int (*cameraSecurity)(int content);
        float (*signalStrength)();
        void (*setControl)(bool enabled);
        int (*cameraCount)();
        bool (*scannable)(int content);
        int (*targetIcon)(int content);
        const char* (*targetName)(int content);
        const char* (*characterName)(int record);  // null without the record
        bool (*closeScreen)();
    } zept;
    struct Objectives {
        void (*sort)();
        // Integer and text answers by key (-1 and null for none).
        int (*value)(int index, const char* key, int sub);
        const char* (*text)(int index, const char* key);
        void (*setRead)(int index);
        bool (*canSetWaypoint)(int index);
        void (*setWaypoint)(int index);
        void (*setActiveWaypoint)(int n);
        bool (*activeWaypointEnabled)(int n);
    } objectives;
    struct Collectables {
        bool (*isCollected)(int id);
        void (*sort)(int selection, const char* owner, bool medal);
        void (*setRead)(int index);
        void (*panelClosed)();
        int (*value)(const char* key, int index, int sub);
        const char* (*text)(const char* key, int index);
    } collectables;
    struct Movies {
        // An immediate call of an ActionScript function of the movie named name: 1 when the movie is loaded
        // (resultTypes then holds the result letters, results the values).
        int (*call)(const char* name, const char* targetPath, const char* function, const char* argumentTypes,
                    const ScriptValueBlock* arguments, char* resultTypes, int resultTypesSize,
                    ScriptValueBlock* results);
        // A queued call; dropped when the movie is not loaded.
        void (*queue)(const char* name, const char* targetPath, const char* function, const char* argumentTypes,
                      const ScriptValueBlock* arguments);
        // The slot whose ActionScript is running, -1 none.
        int (*runningSlot)();
    } movies;
    struct Sound {
        // Category 0..3 gain, and the music stream's.
        void (*setCategoryGain)(int category, float gain);
        void (*setMusicGain)(float gain);
        float (*categoryGain)(int category);
        int (*playMusic)(const char* path, int flag);  // voice slot
        void (*stopOverrideMusic)();
        uint32_t (*playInterfaceSound)(int sound);  // 0 none
        void (*setPauseMusic)(const char* path);    // "" clears
    } sound;
    struct Flow {
        // The front end's two roads back to the main menu: at once (the menu page again at the menus, else the
        // game leaves play), and with the HUD and device movies suspended and the menu's own function queued.
        void (*leaveToMainMenu)();
        void (*returnToMainMenuDelayed)();
        void (*resumeAfterAchieveWarning)();
        // Clears the HUD map's cypher rectangle uid, freq-key rectangle uid and prompt-shown flag.
        void (*clearHudMapPrompt)();
        // Loading progress: the pending work count.
        uint32_t (*pendingLoads)();
        void (*flushDataTracking)();
    } flow;
    // The player's character controller beyond its cover flags: false without a controller or while it is
    // disabled.
    struct Character {
        bool (*climbFlags)(uint32_t words[2]);  // bit 0 ladder, bit 1 climb
        bool (*cornerTurnAvailable)();
    } character;
    // The HUD's button bar, its texture list and the message box.
    struct Hud {
        void (*setButtonLabel)(int button, const uint16_t* label);  // null label: the button's own
        int (*buttonTextureCount)();
        int (*buttonTexture)(int position);
        void (*showMessageBox)(const ScriptMessageBox& box);
        void (*cancelMessageBox)();
        void (*setMessageBoxChoice)(int choice);
        // The visible flag of a loaded movie ("flash\hud_fullscreen", "flash\LoadSave"); nothing when not loaded.
        void (*setMovieVisible)(const char* name, bool visible);
        // Suspends the HUD movie (slot state 5 or 6 becomes 7).
        void (*suspendHud)();
        // The radial menu's mode (read in front-end state 31).
        int (*radialMenuMode)();
    } hud;
    struct MiniMap {
        bool (*state)(ScriptMiniMapState* out);
        void (*open)(int mode, const float position[3], const float direction[3]);
        void (*requestClose)();
        void (*setControlsEnabled)(bool on);  // the map's pan, zoom and view keys
    } minimap;
    struct Scoring {
        bool (*actScores)(int act, ScriptActScore* out);
        int (*currentAct)();
        float (*actTime)();  // seconds
        int (*totalActScore)();
        float (*rollingScore)();
        void (*setRollingScoreTimes)(float a, float b);
        float (*comboMax)();  // the largest of the seven combo values
        bool (*newComboActive)();
        int (*newComboMultiplier)(int i);  // 0..4
        bool (*chainCombo)();
        void (*collectAll)();          // every collectable of the map collected
        void (*completeObjectives)();  // every objective of the map status 2
    } scoring;
    struct ModelPreview {
        // Texture handle of the started preview, 0 without one.
        int (*startCollectible)(int index);
        int (*startAsset)(const char* group, const char* name);
        bool (*loaded)();
        void (*stop)();
    } preview;
    // The player's ammunition and tools.
    struct Equipment {
        int (*currentTool)();  // 0 none, 1 breathing mask, 2 the ZEPT
        void (*removeMask)();
        bool (*canEquipMask)();
        void (*equipMask)();
        // Behaviour control bits gained, then the player state machine looks for its next state.
        void (*addBehaviourBits)(uint32_t bits);
        bool (*everPickedUpAmmo)(int kind);
    } equipment;
    // Cut-scene state of the current area's sequence.
    struct Sequences {
        bool (*fading)();  // the movie table's fade flag
    } sequences;
    // Cut-scene movies, the voice lines with subtitles and the video textures.
    struct Video {
        bool (*moviePlaying)();
        const char* (*movieSubtitleLine)();  // null when none
        int (*subtitleCount)();
        const char* (*subtitleName)(int i);  // null when none
        const char* (*subtitleId)(int i);
        float (*subtitleCompletion)(int i);
        // Stops the video of a key and the sound voice of its playback slot.
        void (*stopKey)(uint32_t key);
        int32_t (*flashVideoTexture)();
        void (*clearFlashVideoTexture)();
    } video;
    // The water on the lens: the score ripple in the water's own ripple layer, (x, y) 0..1 from the left and the top.
    struct ScreenWater {
        void (*startScoreRipple)(float x, float y);
    } screenWater;
};
extern ScriptGameOwners g_ScriptGameOwners;

class ZWMap;
// The door record of a map edge: its edge description's door kind, flags, state and access level (no cypher
// id: 0). False for an edge without a door.
bool ReadMapDoorRecord(ZWMap* map, int edge, ScriptDoorRecord* out);
// The water at a map edge in percent of its height: the surface over the door's middle, a unit inside its
// rectangle (the simulated grids there, else its region's level), above the door's bottom; 0 for an edge without a
// rectangle or region, or with no water there. Not clamped.
float MapDoorWaterPercent(ZWMap* map, int edge);
// The drop point of an item: 30 units along the facing from the position, 65 up the z axis.
void DropPointInFront(const float position[3], const float facing[3], float out[3]);
// The player's clearance for doors and cameras: the record's level, else the world's player access level.
int PlayerZeptSecurityLevel();

// The game-function state the rows keep beside their owners (kept with the game options).
struct ScriptGameFunctionState {
    float categoryGain[4];
    bool categoryChanged[4];
    float musicGain;
    float sensitiveLevel;
    int32_t startMode;
    bool loadProcessing;
    uint32_t loadPeak;
    int32_t trackingState;
    uint32_t trackingFlags;
    char pauseMusic[128];
    // The menus' own values beside their owners.
    uint32_t buttonMask;
    int32_t buttonBarState;  // 1 shown, 3 hidden
    int32_t lastChapterSelect;
    int32_t zeptScreenSelection;  // 1 map, 2 database
    int32_t toolChangePending;
    int32_t leaderboardRange[3];  // the rows and friends flag last asked for
};
extern ScriptGameFunctionState g_ScriptGameFunctionState;
void ResetScriptGameFunctionState();
// The game's end (a shut-down step): every value back to its start but the player's settings (the category and
// music gains, the sensitivity), which the next game in the process keeps, as the sound system keeps its gains.
void EndScriptGameFunctionGame();

// The loading bar: the share of the peak pending work done, full at 80 percent; a pending count more
// than ten above the peak becomes the peak. 0..100.
int LoadingPercent(uint32_t& peak, uint32_t pending);
