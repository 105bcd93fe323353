#pragma once
// The one object that turns the map's NPC records into visible characters and back: the loaded-character table
// (one row per NPC queued for creation), the shared base model sets and the variant textures of the parts, the
// pools of behaviour characters lent to the actors near the player, and the cut-scene clip slots of the pooled
// characters. The frame streams characters in and out with the active regions; the background model thread
// "CreateModelThread" builds each character's part models in the job "CreateCharacter".
#include <atomic>
#include <cstdint>

#include "app/core/engine_array.h"
#include "app/core/sync.h"
#include "app/core/maths.h"
#include "character/character_groups.h"
#include "models/characters/cutscene_clips.h"

class CActor;
class CharacterController;
class QenMap;
class ZWMap;
struct ZWListSet;

// Part slots of a character, in the columns' order after the NPC column.
enum CharacterPartSlot : int32_t {
    kPartTorso = 0,
    kPartHead,
    kPartFace,
    kPartArms,
    kPartPants,
    kPartFeet,
    kPartEyes,
    kCharacterPartSlots,
};

// Texture slots of a model part.
enum PartTextureSlot : int32_t { kTextureDiffuse = 0, kTextureNormal, kTextureSpecular, kTextureSlots };

constexpr int32_t kModelKinds = 11;
constexpr int32_t kModelVariants = 12;
constexpr int32_t kPoolKinds = 14;
constexpr int32_t kNoPool = 14;
constexpr int32_t kPoolCapacity = 16;
constexpr int32_t kMaxActiveRegions = 47;

// The NPC record's words this code reads and writes (the map's NPC definitions, uid table 38).
constexpr int32_t kNpcTextureVariantWord = 17;  // head, body, trousers, boots
constexpr int32_t kNpcActorTypeWord = 21;
constexpr int32_t kNpcHoldValueWord = 38;
constexpr int32_t kNpcHoldFlagWord = 39;
constexpr int32_t kNpcDelayWord = 40;  // a float
constexpr int32_t kNpcStateFlagsWord = 46;
constexpr uint32_t kNpcCharacterFlags = 0x30000000u;
constexpr uint32_t kNpcAbsentFlag = 0x1u;
constexpr uint32_t kNpcViewCheckFlag = 0x2u;

// A shared base model set: the seven handles in slot order and the number of characters built from it.
struct ModelSetEntry {
    KLTArrayOf<int32_t> handles;
    int32_t references;
};

// One pooled behaviour character: the character, whether it is lent, the NPC record of its owner (-1 none) and
// whether it lies in its ragdoll.
struct PoolMember {
    CharacterController* character;
    int32_t inUse;
    int32_t owner;
    int32_t ragdoll;
};

// The files one pool's characters are made from.
struct PoolFileSet {
    int32_t poolKind;
    int32_t size;
    const char* folder;
    const char* behaviour;
    const char* skeleton;
    const char* ragdoll;
    int32_t coverSystem;  // 1: given the cover system
    int32_t animationPool;
    Vec3 offset;
};
extern const PoolFileSet kPoolFileSets[kPoolKinds];

// What the loader asks of models, textures, behaviour characters and the map. Start-up fills it with the
// engine's own (InstallCharacterLoading); tests fill it with their own. A null entry does nothing (or fails).
struct CharacterLoaderServices {
    // Models: a new instance of a model file (options 1 or 0x1001), 0 on failure; the current model folder.
    int32_t (*loadModel)(const char* name, uint32_t options);
    void (*setModelFolder)(const char* folder);
    int32_t (*cloneModel)(int32_t handle, uint32_t options);
    void (*deleteModel)(int32_t handle);       // its animation state released first
    int32_t (*partCount)(int32_t handle);
    int32_t (*partTexture)(int32_t handle, int32_t part, int32_t slot);
    void (*setPartTexture)(int32_t handle, int32_t part, int32_t slot, int32_t texture);
    void (*setPartMaterialOptions)(int32_t handle, int32_t optionA, int32_t optionB);  // -1 leaves one
    void (*showModel)(int32_t handle);           // flag 0x400 set, 0x100 cleared
    void (*hideModel)(int32_t handle);           // never drawn (a base model the characters' parts are cloned from)
    int (*attachModel)(int32_t child, int32_t parent);
    void (*setLoadScale)(float scale);
    // Textures: a loaded texture (options 0 or 0x1000), 0 on failure; one reference released; whether the texture
    // table still holds the handle.
    int32_t (*loadTexture)(const char* name, uint32_t options);
    void (*releaseTexture)(int32_t handle);
    int (*textureHeld)(int32_t handle);
    // Behaviour characters: made from a pool's files (null or not set up on failure); released; ragdoll on and off
    // (the proxy leaves and rejoins the world); constraints removed; pending requests cleared; the global state;
    // the collision-sound listeners; the actor's start settings; the part models bound to and unbound from the
    // character's skeleton; the character placed at the actor's saved place.
    CharacterController* (*createCharacter)(const PoolFileSet& set, int32_t characterId);
    int (*characterSetUp)(CharacterController* c);
    void (*destroyCharacter)(CharacterController* c);
    void (*startRagdoll)(CharacterController* c);
    void (*stopRagdoll)(CharacterController* c);
    void (*removeConstraints)(CharacterController* c);
    void (*clearRequests)(CharacterController* c);
    int32_t (*globalState)(const CharacterController* c);
    void (*installSoundListeners)(CharacterController* c);
    void (*clearSoundListeners)();
    void (*applyStartSettings)(CharacterController* c, int32_t flag, int32_t value);
    void (*placeCharacter)(CharacterController* c, const Vec3& position, const Vec3& facing);
    // A dead body moved to another pool's character: the new character's bodies laid where the old one's lie.
    void (*carryBodyPose)(const CharacterController* from, CharacterController* to);
    // The actor's body once its character is lent and placed: grips, hit zones, inventory and weapon.
    void (*setUpActorBody)(CActor* actor);
    void (*bindModel)(CharacterController* c, int32_t handle);
    void (*unbindModel)(CharacterController* c, int32_t handle);
    void (*setPlayerCharacter)(CharacterController* c);
    void (*setUpCharacterData)();
    void (*indexBodyClips)(const char* const* names, int32_t count);  // the behaviour side's cut-scene list  // the animation-state names and the event-to-state routine
    // The behaviour side's extra facial event names: records of 48 bytes, each a zero-terminated name.
    void (*indexFacialClips)(const char* records, int32_t count);
    void (*setAnimationPoolFolder)(const char* folder, int32_t slot, int facial);
    void (*createCoverPhantoms)();
    // Whether the actor's region has been streamed and built.
    int (*regionReady)(int32_t region);
    // Whether the background content queue still holds a request of the actor's running id.
    int (*pendingContentRequest)(int32_t runningId);
    // The view volume of the camera bound to the default camera id; 0 without one.
    int (*viewVolume)(ConvexVolume& out);
    // The textures and model instances the game holds, for the release line (-1 unknown).
    int32_t (*heldTextureCount)();
    int32_t (*liveModelCount)();
};
extern CharacterLoaderServices g_CharacterLoaderServices;

struct CharacterLoader {
    QenMap* map = nullptr;
    // NPC record index, the seven part handles, the lent behaviour character.
    ParallelTable loaded;
    KLTArrayOf<int32_t> variantTextures[kTextureSlots];
    ModelSetEntry modelSets[kModelKinds][kModelVariants] = {};
    std::atomic<int32_t> pendingJobs{0};
    // The loaded-character lock: a creation job holds it; the frame only tries it.
    CriticalSection loadedLock;
    // The creation jobs' own generator (the shared one is the main thread's); seeded once at start-up.
    uint32_t jobRandomState = 0;

    int32_t poolsBuilt = 0;
    int32_t poolExhausted = 0;
    int32_t poolSizes[kPoolKinds] = {};
    PoolMember pools[kPoolKinds][kPoolCapacity] = {};
    int32_t nextCharacterId = 0;

    CutsceneClipState cutscenes;
    // What the creation jobs added to the game's textures and model instances, and what the releases took away,
    // since the table was last empty (the release that empties it shows both).
    int32_t texturesAdded = 0, modelsAdded = 0;
    int32_t texturesDropped = 0, modelsDropped = 0;
};

CharacterLoader& GetCharacterLoader();

// A state block of the map places the characters it names (its first word list) at its points (entry i of its
// second entry list, words 1 to 3): those not in play are made there, those alive in play moved there; a block
// named "Respawn" only makes the missing ones. The characters made.
int ApplyStateBlock(QenMap& map, const ZWListSet& block);
// The current area's block of that name (case ignored): the characters made, -1 when there is no such block.
int ApplyStateBlockByName(QenMap& map, const char* name);
// The NPC column's column index and the behaviour character's.
constexpr int kLoadedNpcColumn = 0;
constexpr int kLoadedCharacterColumn = 8;

bool IsValidModelVariant(int32_t kind, int32_t variant);

// The frame's step (6.221) and the cut-scene clips' after it (6.224); nothing while no actor manager exists.
void UpdateCharacterLoading(CharacterLoader& loader, float elapsedTicks, int regionCount, const int32_t* regions);
void UpdateCharacterStreaming(CharacterLoader& loader, float elapsedTicks, int regionCount, const int32_t* regions);
void RequestCharacterCreation(CharacterLoader& loader, int32_t npc);
int CreateCharacterJob(const char* name, uint32_t npc);
void ReleaseCharacter(int32_t npc, CharacterLoader& loader);
void UpdateUnseenTime(float seconds, CActor& actor, const ConvexVolume& view);
// The characters of the level's NPCs released (their rows, parts and lent pool characters), with the actors gone
// or made again without them; the pools, the cut-scene clips and the texture variants stay.
void ReleaseLevelCharacters(CharacterLoader& loader);
void ShutdownCharacterLoading(CharacterLoader& loader);
// The row of the NPC in the loaded-character table, -1 when none; whether the record is a character record.
int FindLoadedCharacterRow(int32_t npc);
int IsCharacterNpcRecord(int32_t npc);

// The NPC record words (0 outside the table); the record's name ("" outside).
uint32_t NpcRecordWord(const CharacterLoader& loader, int32_t npc, int32_t word);
void SetNpcRecordWord(CharacterLoader& loader, int32_t npc, int32_t word, uint32_t value);
// The record's torso model handle, kept beside its words (0 outside the records).
uint32_t NpcTorsoModel(const CharacterLoader& loader, int32_t npc);
void SetNpcTorsoModel(CharacterLoader& loader, int32_t npc, uint32_t handle);
const char* NpcRecordName(const CharacterLoader& loader, int32_t npc);
// The first record of exactly that name, -1 when none (or no map).
int32_t FindNamedCharacterRecord(const CharacterLoader& loader, const char* name);
int32_t NpcRecordCount(const CharacterLoader& loader);

// Model sets and texture variants (6.222).
void LoadModelSet(int32_t kind, CharacterLoader& loader, int32_t variant);
void ReleaseModelSet(int32_t kind, int32_t variant, CharacterLoader& loader);
void CloneCharacterParts(CharacterLoader& loader, int32_t kind, int32_t npc, int32_t variant, int32_t out[kCharacterPartSlots]);
int32_t SwapPartTexture(CharacterLoader& loader, int32_t handle, int32_t part, const char* format, int32_t number,
                        int32_t slot);
void ReleaseSwappedTextures(int32_t handle, CharacterLoader& loader);
void ApplyTextureVariants(CharacterLoader& loader, int32_t kind, int32_t variant, int32_t npc,
                          const int32_t parts[kCharacterPartSlots]);
void ShowCharacterModels(CharacterLoader& loader, int row);
// The creation jobs' draw: 0 to n-1 by the shared generator's stepping rule, from the job's own state.
int32_t JobRandomInt(CharacterLoader& loader, int32_t n);
uint32_t ModelLoadOptions();
uint32_t TextureLoadOptions();

// Behaviour character pools (6.223).
int BuildCharacterPools(CharacterLoader& loader);
void ResetCharacterLoading(CharacterLoader& loader);
CharacterController* AttachPooledCharacter(CharacterLoader& loader, CActor* actor);
void DetachPooledCharacter(CharacterLoader& loader, CActor* actor);
int FreePoolCharacterOfKind(CharacterLoader& loader, int32_t kind);
void BindCharacterModels(CharacterLoader& loader, int row);
void UnbindCharacterModels(CharacterLoader& loader, int row);
int32_t GetCharacterPoolKind(int32_t npc);
int32_t GetDeadPoolKind(int32_t kind);
// The pool member holding the character, null when none.
PoolMember* FindPoolMember(CharacterLoader& loader, const CharacterController* c);

// The row's word (0 outside the table).
ParallelTableWord LoadedWord(const CharacterLoader& loader, int row, int column);
void SetLoadedWord(CharacterLoader& loader, int row, int column, ParallelTableWord value);

// Start-up: the engine's services, the frame's phase and the job generator's seed.
int InstallCharacterLoading();
// The pooled behaviour characters destroyed (the player's left to the character loader's end) and the pools marked
// unbuilt, so that the next start of play builds them on its own physics world: the game's end, and the level's
// end that takes the world down.
void ReleaseCharacterPools();
// The cut-scene clips' services of the pooled characters (body clips into the graph's "_Cutscene" state, facial
// clips into the face's); part of InstallCharacterLoading.
void InstallCutsceneClipServices();
// The physics step's input of a character an NPC's actor holds is built by its AI (a sequence's facing turn first);
// the player's character and one no AI drives keep the loader's. Part of InstallCharacterLoading.
void InstallCharacterStepInput();
// Tests: the loader emptied (nothing released) and given the map.
void ResetCharacterLoaderForTests(QenMap* map);
