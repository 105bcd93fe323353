#pragma once
// The game's map: the live map object of the game. It adds to ZWMap the game's records (teams,
// player and enemy settings, debris groups, presets, text entries, item definitions, NPC
// definitions, inventories and flash lights), reads and writes them as the game sections of the
// map data, and runs the game's side of the map's virtual operations.
#include <cstdint>
#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "world/fires.h"
#include "world/map.h"
#include "world/presets.h"

class ZWWordReader;
class ZWWordWriter;

constexpr uint32_t kQenMapDataVersion = 0xD60034u;
constexpr int kQenMaxTextPages = 16;
constexpr int kQenMaxTextChildren = 64;
constexpr int kQenMaxItemTextChildren = 32;
constexpr int kQenItemTextCount = 7;
constexpr int kQenItemTextBytes = 128;
constexpr uint32_t kUidTeam = 21;
constexpr uint32_t kUidDebrisGroup = 53;
// Words of an item definition (472 bytes): word 0 the packed asset reference (-1 unset), its name (32 bytes from
// word 1; a leading '<' marks a placeholder that searches skip), its description (256 bytes from word 9), the large
// and small inventory icons (words 73, 74) and the icon key (75; the icons are runtime only), the four core values
// (76-79, carried but given no behaviour), its item class, its pick-up sound reference (-1 none), the component
// array's header (82-85; the indices themselves live in `ItemDef::list`), and the 128-byte class-specific block
// from word 86.
constexpr int kItemDefNameWord = 1;
constexpr int kItemDefDescriptionWord = 9;
constexpr int kItemDefLargeIconWord = 73;
constexpr int kItemDefSmallIconWord = 74;
constexpr int kItemDefCoreWord = 76;
constexpr int kItemDefClassWord = 80;
// Word of an item definition after its two inventory texture handles: its inventory reference.
constexpr int kItemDefInventoryRefWord = 75;
constexpr int kItemDefSoundWord = 81;
constexpr int kItemDefSpecificWord = 86;
constexpr int kItemDefWords = 118;
// A weapon's (class 1) ammunition kind, weapon kind (7 the player's) and magazine capacity.
constexpr int kItemDefAmmoKindWord = kItemDefSpecificWord + 0;
constexpr int kItemDefWeaponKindWord = kItemDefSpecificWord + 1;
constexpr int kItemDefClipSizeWord = kItemDefSpecificWord + 7;
// The reload time in seconds (a float) of a weapon.
constexpr int kItemDefReloadTimeWord = kItemDefSpecificWord + 5;
// A weapon's aim range in metres (a float; 0 for the aim's default).
constexpr int kItemDefRangeWord = kItemDefSpecificWord + 10;
// A weapon's pellets per shot (0 or 1: one bullet) and the reserve of its ammunition its owner may carry.
constexpr int kItemDefPelletWord = kItemDefSpecificWord + 9;
constexpr int kItemDefMaxReserveWord = kItemDefSpecificWord + 12;
// Ammunition (class 2): cartridges in one pick-up, the value handed to each bullet's set-up (a float) and the
// ammunition type (0..8, the inventory's reserve counter).
constexpr int kItemDefPickUpAmountWord = kItemDefSpecificWord + 1;
constexpr int kItemDefBulletValueWord = kItemDefSpecificWord + 2;
constexpr int kItemDefAmmoTypeWord = kItemDefSpecificWord + 3;

// Services of the systems above the map that the game sections reach; null entries do nothing.
struct QenMapGameServicesTable {
    void (*aiShutdown)();
    void (*createTeamManager)(int32_t teamKind, int teamIndex);
    // Loads a texture by name for a flash light; the handle (0 none).
    uint32_t (*loadTexture)(const char* name);
    // An already loaded texture by name, no reference taken; 0 none.
    uint32_t (*findLoadedTexture)(const char* name);
};
extern QenMapGameServicesTable g_QenMapGameServices;

// Team (uid table 21), one array per area.
struct QenTeamRecord {
    uint32_t uid = 0;
    char name[kZWNameLength] = {};
    std::vector<uint32_t> npcs, patrolZones, attackZones;
    int32_t value1 = 0;
    int32_t kind = 0;  // value 2
    uint32_t values[4] = {};  // values 3..6
};

// Player settings: fixed records of 16 words (floats kept as their words).
struct QenPlayerSettings {
    uint32_t drown[16] = {};
    uint32_t fear[16] = {};
    uint32_t generic[16] = {};
    uint32_t waterPowersConfig[16] = {};
    uint32_t waterPowers[5][3][40] = {};
    uint32_t weapons[4][16] = {};
    uint32_t difficulty[3][16] = {};
};

struct QenDebrisEntry {
    uint32_t e[7] = {};
};

// Debris group (uid table 53).
struct QenDebrisGroup {
    uint32_t uid = 0;
    uint8_t name[64] = {};  // as the file holds it
    uint32_t a = 1, b = 1;
    std::vector<QenDebrisEntry> entries;
    uint32_t status = 0;
};

// Per-area text entry (uid table 36).
struct QenTextEntry {
    uint32_t uid = 0;
    char name[kZWNameLength] = {};
    char titleKey[128] = {};
    char bodyKey[128] = {};
    uint32_t valueA = 0;
    uint32_t values[4] = {};
    uint32_t valueB = 0;
    uint32_t pages[kQenMaxTextPages][7] = {};  // value A, four values, value B, order key
    int32_t pageCount = 0;
    uint32_t words3[3] = {};
    uint32_t ownerUid = 0;
    int32_t owner = -1;
    int32_t depth = 0;
    int32_t type = 0;  // 2: a page of its owner
    int32_t orderKey = 0;
    uint32_t word = 0;
    int32_t children[kQenMaxTextChildren] = {};
    int32_t childCount = 0;
};

// Per-area item text entry (uid table 37).
struct QenItemTextEntry {
    uint32_t uid = 0;
    uint32_t valueA = 0;
    uint32_t valueB = 0;
    uint32_t halves[2] = {};  // the two 16-bit values
    char texts[kQenItemTextCount][kQenItemTextBytes] = {};
    uint32_t ownerUid = 0;
    int32_t owner = -1;
    int32_t children[kQenMaxItemTextChildren] = {};
    int32_t childCount = 0;
    uint32_t words2[2] = {0, 0xFFFFFFFFu};
};

// Keyed sound record of an area, read by the sound system.
struct QenKeyedSound {
    uint32_t head = 0;  // not stored
    uint32_t words[3] = {0xFFFFFFFFu, 0, 0x3F800000u};
    uint32_t tail = 0;  // not stored
    std::vector<uint32_t> keys;
};

// The game records of one area.
// A game record kept by the map for the game's systems: an inner list and two flag words (1 after a clear).
struct QenGameRecord {
    uint8_t flag = 0;
    std::vector<uint32_t> entries;
    uint32_t flags[2] = {1, 1};
    uint32_t word = 0;
};

// A record of the game's camera list: zero except word 9 (1) and its last five words (45.0, 500.0 and 2200.0 as
// floats, -1 and 1).
struct QenCameraListRecord {
    uint32_t words[16] = {};
    QenCameraListRecord();
};

// A per-area game entry: an inner list of values and three words, -1, 0 and 1.0 after a clear.
struct QenAreaGameEntry {
    std::vector<uint32_t> values;
    int32_t index = -1;
    uint32_t word = 0;
    float scale = 1.0f;
};

// One of the water system's volumes; the map constructs them empty and the water system owns what they hold.
struct QenWaterVolume {
    void* volume = nullptr;
    uint32_t inUse = 0;
};
constexpr int kQenWaterVolumes = 64;

struct QenAreaGameData {
    std::vector<QenTeamRecord> teams;
    std::vector<QenAreaGameEntry> gameEntries;
    std::vector<QenDebrisGroup> debris;
    std::vector<QenTextEntry> texts;
    std::vector<QenItemTextEntry> itemTexts;
    std::vector<QenKeyedSound> keyedSounds;
    // The instance link lists of the area's preset instances: (uid-table number, uid) pairs.
    std::vector<std::vector<uint32_t>> presetLinks;
};

// Item definition: 118 words and a list of values.
struct ItemDef {
    uint32_t words[kItemDefWords] = {};  // laid out as the kItemDef* words say
    std::vector<uint32_t> list;          // the component item indices
};
static_assert(sizeof(ItemDef::words) == 472, "an item definition is 472 bytes");

struct QenSplineKnotRuntime {
    Vec4 position, tangent1, tangent2;
};

// NPC definition (uid table 38); the name is at record words 2..9.
// Word of an NPC definition that the sound system reads as the character's speech set (-1 none). The act file's
// record does not carry it: a record read without one speaks the speech set named like it, else like its template.
constexpr int kQenNpcSpeechSetWord = 107;
// The fields the editor's game-data commits write, by record word and in record order: the spawn words (A is the
// template uid, 1 for none), the appearance block (15 words, the model variant its word 6), the state block (9 words
// from word 38, byte 152: state values 1-6, 8 and 7, then the state flags, word 46), the four inventory-set slots
// (-1 empty), the flash-light preset (-1 none), the nature block (31 words from word 52, byte 208) and the collision
// sounds (5 words from word 102). The act file's record and the AI's settings read put the blocks there; words 26..37
// and 83..101 are the commits' untouched fields. The rename marker is `nameStatus`.
constexpr int kQenNpcSpawnAWord = 1;
constexpr int kQenNpcNameWord = 2;
constexpr int kQenNpcSpawnBWord = 10;
constexpr int kQenNpcAppearanceWord = 11;
// The appearance block's first word, the sub-kind: the character class takes it by team kind (a passenger's 0-4
// male, 5-9 female; an incidental's 0-3), and a passenger's behaviour variable 148 says whether it is not 0. Only
// passengers write 148, so a soldier's sub-kind sets nothing there.
constexpr int kQenNpcSubKindWord = kQenNpcAppearanceWord;
constexpr int kQenNpcStateWord = 38;
// State value 6: the health the pawn starts with (0..1; a record of health 0 makes a dead pawn).
constexpr int kQenNpcHealthWord = kQenNpcStateWord + 5;
// The state flags: bit 0 marks the record absent, bit 1 forbids drowning; the level sets bits 28 and 29 while the
// "Initial" and "Script" lists name the record.
constexpr int kQenNpcStateFlagsWord = 46;
constexpr int kQenNpcInventoryWord = 47;
constexpr int kQenNpcFlashLightWord = 51;
constexpr int kQenNpcNatureWord = 52;
constexpr int kQenNpcCollisionSoundWord = 102;
// The team tactic kinds of a definition, nature words 19 and 20: the tactic its team takes when it leads, and the
// team's default (0 none: the first kind). A kind outside the tactic factory's reads as none.
constexpr int kQenNpcTacticWord = 70;
constexpr int kQenNpcSecondTacticWord = 71;
// The shoe material of the character's steps, an impact surface index (-1 none); a run-time word in the untouched
// fields: the act's records carry none.
constexpr int kQenNpcShoeWord = 84;

struct QenCharacterDef {
    uint32_t words[108] = {};
    int32_t index = -1;
    int32_t teamIndex = -1;  // the current area's team that lists the definition (-1 none)
    uint32_t nameStatus = 0;
    // The record's model: the character loader's torso model handle while the character is built, her model for
    // the player's record while she has an actor (0 none); never stored.
    uint32_t torsoModel = 0;
    // The runtime path of the definition and its current knot.
    std::vector<QenSplineKnotRuntime> path;
    int32_t currentKnot = 0;
    uint32_t pathWords[3] = {};

    const char* Name() const { return reinterpret_cast<const char*>(words + 2); }
    uint32_t Uid() const { return words[0]; }
    uint32_t TemplateUid() const { return words[1]; }
};

struct QenInventory {
    char name[kZWNameLength] = {};
    std::vector<std::array<uint32_t, 3>> items;
};

// Flash light an NPC carries, chosen by name.
struct QenFlashLightDef {
    char name[kZWNameLength] = {};
    std::string texture;  // empty: "<Default>"
    int32_t mode = 1;
    float f0 = 45.0f, f1 = 500.0f, f2 = 2200.0f;
    uint32_t colour = 0xFFFFFFFFu;
    int32_t flag = 1;
    uint32_t textureHandle = 0;
};

// What the game's map asks of the physics world and the water simulation (filled at start-up by
// those subsystems; a null entry falls back to the rectangle map or does nothing).
constexpr int kQenPhysicsJobThreads = 16;
struct QenMapPhysicsHooks {
    int (*pickRayHits)(ZWMap& map, ZWRayHitRequest& request);
    int (*collectRayHits)(ZWMap& map, ZWRayHitRequest& request);
    void (*initThreadMemory)(int slot);
    void (*buildRegionPhysics)(ZWMap& map, int region);
    void (*createWaterGrid)();
    int (*deviceViewActive)();
    // What the map's release hooks hand to the physics layer: a released model's phantom and body
    // (its collision suspended), a released game item's rope, the ropes' curve of a constraint.
    void (*releasePhantom)(uint32_t handle);
    void (*suspendBodyCollision)(uint32_t handle);
    void (*removeRope)(uint32_t handle);
    void (*ropeCurve)(ZWMap& map, int constraint);
    void (*releaseConstraintCurve)(ZWMap& map, int constraint);
};
extern QenMapPhysicsHooks g_QenMapPhysicsHooks;

// The device view's tags in the game material extension of a model's materials (the model
// runtime fills them at start-up).
struct QenDeviceTagHooks {
    void (*setUid)(uint32_t handle, uint32_t uid);
    void (*setItemIndex)(uint32_t handle, int32_t item);
    void (*setContentIndex)(uint32_t handle, int32_t content);
    void (*setConnectedIndex)(uint32_t handle, int32_t connected);
    void (*setRegionTag)(uint32_t handle, const void* record);
    void (*setContentKind)(int32_t kind, uint32_t handle, int32_t content);
    void (*setDamageKind)(uint32_t handle, int32_t kind);
    uint32_t (*extensionValue)(uint32_t handle);  // the uid in the extension of the model's first part
    // Whether the texture of the model's first part has the flag: -1 when it has no texture.
    int (*firstPartTextureFlagged)(uint32_t handle, uint32_t flag);
};
extern QenDeviceTagHooks g_QenDeviceTagHooks;

// The damage material of an asset, as the gameplay systems define it.
struct QenDamageMaterial {
    uint32_t flags;
    int32_t damageClass;
    int32_t kind;
};
// What the map asks of the gameplay systems' damageable objects (null entries: no damageable objects).
struct QenDamageableHooks {
    int (*findIndex)(int content);  // the damageable object of a content item, -1 none
    int (*blockingKind)(int content);  // -1 when the item is no damageable object
    int (*partCount)(int damageable);
    int (*damageWordSet)(int damageable);
    // 0 when the asset has no damage material.
    int (*assetDamageMaterial)(const ZWAsset& asset, QenDamageMaterial& out);
};
extern QenDamageableHooks g_QenDamageableHooks;
// The preset runtime's answers about a content item (filled when it is installed).
struct QenContentStateHooks {
    int (*hasPresetEvents)(QenMap& map, int content);
    void (*setTrackedSound)(QenMap& map, int content, float strength);
};
extern QenContentStateHooks g_QenContentStateHooks;

class QenMap : public ZWMap {
public:
    QenMap();
    ~QenMap() override;

    // Virtual operations of the game.
    void Destroy() override;
    void ResolveGameLinks() override;
    void SetupObjectFromAsset(const ZWAsset* asset, void* description) override;
    // The object description of a set-up door's leaf (regions/door_leaves.cpp).
    int DescribeDoorLeaf(const ZWEdgeDesc* door, int leaf, void* description) override;
    // The map's sound marking, also counting the item definitions' sound references.
    void MarkUnusedSounds(uint32_t groupMask, int area) override;
    void MarkAreaSoundUse(const uint32_t mask[kZWSoundGroups / 32], int area);
    int GameQuery() override { return -1; }
    void Reset() override;
    void ClearContents() override;
    uint32_t GetDataVersion() override { return kQenMapDataVersion; }
    void LinkListEntries() override;
    void RemoveIndexedEntry(uint32_t value, int entry, uint32_t handle) override;
    int IsContentItemInUse(int item) override;
    // The two inventory textures of an asset's item record, found among the loaded textures.
    void LoadAssetItemTextures(int group, int asset) override;
    int ReadGameAreaSections(ZWWordReader& r, bool apply) override;
    void WriteGameAreaSections(ZWWordWriter& w) override;
    int ReadGameGlobalSections(ZWWordReader& r, bool apply) override;
    void WriteGameGlobalSections(ZWWordWriter& w) override;

    // Editor ray requests: with the map data loaded and the device view off, the physics world
    // answers them; otherwise the rectangle map does. The walk form reads the object lists.
    int PickRayHits(ZWRayHitRequest& request) override;
    int CollectRayHits(ZWRayHitRequest& request) override;
    void CreateWaterGrid() override;
    // The assets the level's actors keep loaded (their asset lists, gathered each frame by the character loader
    // from the actors of the active regions) join every wanted-asset set.
    void AddGameWantedAssets(IdBitSet& set) override;
    std::vector<uint32_t> m_actorAssets;
    // Device-view tags: the first non-zero of uid, item, content and connected-content index that
    // names an existing object tags the model; a content item's model gets its index and tag kind.
    void TagModelByIdentity(int32_t item, uint32_t uid, int32_t content, int32_t connected, uint32_t handle);
    void TagRegionModels(int region, int first, int count, uint32_t flags, const void* record);
    void TagContentModel(int content, uint32_t handle);
    // Recomputes a content item's damage flags from its asset and refreshes what follows from them.
    void RefreshContentState(int content, uint32_t handle);
    // A built region model is tagged with the object it shows.
    void OnRegionModelAdded(uint32_t item, uint32_t uid, uint32_t content, uint32_t connected, uint32_t flag,
                            uint32_t handle) override;
    // The uid the game's material extension of the model holds.
    uint32_t GetMaterialValue(uint32_t handle) override;
    // A content item's model: its refreshed state, its tag and kind, then its identity.
    void OnGameRegionModelAdded(uint32_t content, uint32_t value, uint32_t handle) override;
    // A door leaf's description, or a kind-3 object's uid in its uid table; else the physics answers.
    int FindObjectByUid(const ZWObjectDescription& description) override;
    // Released models and items: phantoms, ropes and bodies go with them; an unloaded region steps
    // the play reset.
    void ReleaseModelHandle(uint32_t handle) override;
    void ReleaseRegionItem(int recordIndex, uint32_t handle) override;
    void ReleaseDoorItem(ZWEdgeDesc* door, uint32_t handle) override;
    void OnRegionUnloaded(int region) override;
    void RopeCurveA(int constraint) override;
    void ReleaseConstraint(int constraint) override;
    void ConsoleOperationA(uint32_t a, uint32_t b) override;
    void ConsoleOperationB(uint32_t a, uint32_t b) override;
    // Queues the movie's "SetSign" with the sign's display-type name and label text.
    void SendSign(int32_t signId, void* movie);

    // Fires. Particle-system instances of the current area, fire-aware: starting a fire instance
    // with a light makes its map fire; every instance with a light gets a particle light record,
    // every other one a particle sound.
    void StartParticleSystemInstance(int i) override;
    void StopParticleSystemInstance(int i) override;
    void EnableParticleSystem(int i, int on) override;
    // The switch; restoring (applying a saved state) also switches a light slot off.
    void SwitchParticleSystem(int i, int on, int restoring);
    int IsFireOut(int i) override;
    int IsInstanceOn(int i);
    void StartFreeFire(const Vec4& position, float size, float burnTime, uint32_t flags, int32_t source = -1);
    // An actor (character >= 0, target its handle) or a content item (character -1, target its uid).
    // source: the handle of the actor credited with the fire, -1 none.
    void SetOnFire(const Vec4& position, const uint32_t link[3], int32_t target, int32_t character, uint32_t flags,
                   int32_t source = -1);
    void UpdateFires(float seconds);
    void ResetFireLists();
    void RemoveAttachedFires(uint32_t key);
    void RemoveAllAttachedFires();
    void RemoveMapFires(int region, int position);
    void MoveMapFire(int region, int position, const Vec4& p);
    QenFire* GetFire(int i);
    int GetFireCount() const { return int(m_fireLists.fires.size()); }
    // "qenta.debugfiresystems": each fire's place, kind and time left, and its burning particles, as debug lines.
    void DrawFireSystemsDebug() const;
    void ScatterAllFires();
    QenFireLists m_fireLists;
    // Thread memory of the physics kit is set up the first time a task thread runs a job.
    void RunRegionPhysicsJob(int thread, int region) override;

    // Collision layer of an object from its record flags and asset name.
    static int CollisionLayer(uint32_t recordFlags, const char* assetName);
    // Class code of NPC definition i for the current area's teams; -1 for a bad index.
    int GetCharacterClass(int ignored, int definition);
    // The map data is loaded and r is a region of the map.
    int IsRegionDataLoaded(int r) const;
    // The definition's path words, and its current knot (zero vectors past the last knot).
    void GetSplineKnot(int definition, Vec4& position, Vec4& tangent1, Vec4& tangent2, uint32_t words[3]);
    // Class word of content item i's item record; -1 when a link is missing.
    int GetContentItemClass(int i);

    // Link passes of the current area.
    void LinkTextEntryOwners();
    void LinkItemTextEntries();
    void LinkItemsToAssets();
    void ResetGameRecords();

    // Rebuilds the current area's preset instance link lists from the regions.
    void RebuildPresetLinks();

    // Writer filter of the NPC definitions (both set: only the initial ones).
    void SetGlobalWriteFilter(int applyFilter, int initialOnly) {
        m_filterNpcs = applyFilter;
        m_filterInitialOnly = initialOnly;
    }
    // Whether NPC definition i is written under the current filter.
    bool IsNpcWritten(int i);

    // Game records of an area (created on first use; null for a bad area).
    QenAreaGameData* Area(int area);
    QenAreaGameData* CurrentGameArea() { return Area(m_currentArea); }

    // Map-wide game records.
    QenPlayerSettings m_player;
    std::vector<ZWPreset> m_presets;
    uint32_t m_bossPhases[5][28] = {};
    uint32_t m_bossDamage[16] = {};
    uint32_t m_turret[48] = {};
    uint32_t m_bossHead[6][32] = {};
    uint32_t m_cameraSettings[9][32] = {};
    float m_waterSpray[52] = {};
    uint32_t m_score[34] = {};
    std::vector<ItemDef> m_items;
    // Records the map keeps for other systems: the water volumes, the game's second array, its record lists
    // and its camera list (constructed empty, emptied with the map).
    QenWaterVolume m_waterVolumes[kQenWaterVolumes];
    std::vector<uint32_t> m_gameArray;
    std::vector<QenGameRecord> m_gameRecords, m_furtherGameRecords;
    std::vector<QenCameraListRecord> m_cameraList;
    QenCameraListRecord& AddCameraListRecord() { return m_cameraList.emplace_back(); }
    std::vector<QenCharacterDef> m_npcs;
    std::vector<QenInventory> m_inventories;
    std::vector<QenFlashLightDef> m_flashLights;
    float m_npcSettings[7] = {};

    // Item record index of each asset (by packed asset id), set by the item link pass.
    std::vector<std::pair<uint32_t, int32_t>> m_assetItems;
    int AssetItemIndex(const ZWAsset* asset) const;
    // The asset (group << 16 | index in its group) whose item index is item, the first in the map's list; -1 none.
    int32_t ItemAssetOf(int32_t item) const;

private:
    void SetGameDefaults();
    std::atomic<uint8_t> m_threadMemoryMade[kQenPhysicsJobThreads] = {};
    std::unique_ptr<QenAreaGameData> m_areas[kZWMaxAreas];
    int m_filterNpcs = 0, m_filterInitialOnly = 0;
};

// Default values of the water spray settings and of the NPC settings.
void QenDefaultWaterSpray(float out[52]);
void QenDefaultNpcSettings(float out[7]);

// The act's player start: the spawn point that the current area's (area 0's before one is chosen) "Initial" list
// gives the NPC record "Marra" (words 1 to 3 of the list's second entry list, entry j placing the j-th uid of its
// first word list). The list is outside input: an entry past its list or a point that is not finite is no start.
// True and the point (game units) when the act places the player.
bool FindActPlayerStart(const QenMap& map, Vec3& position);
