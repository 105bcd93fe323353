#pragma once
// Cut-scene clips of the pooled characters: the clips the active regions' sequences and graph scripts need are
// counted in 64 slots, loaded into every pooled character of their pool kind by the background job
// "LoadCutSceneHKX", and unloaded once no region needs them and no member of the pool kind plays a cut-scene.
#include <cstddef>
#include <cstdint>

#include "app/core/sync.h"

class CharacterController;
struct CharacterLoader;

constexpr int kCutsceneSlots = 64;
constexpr int kClipNameLength = 48;
constexpr int kClipNameCapacity = 256;
constexpr int32_t kBodyClipFirstRequest = 724;
constexpr int32_t kFacialClipFirstId = 55;
constexpr uint32_t kClipSlotFacial = 0x1u;
constexpr uint32_t kClipSlotLoaded = 0x2u;
constexpr int32_t kClipJobKeys = 16;
constexpr int32_t kClipNoJob = 0x7FFFFFFF;

struct CutsceneClipSlot {
    int32_t poolKind;
    int32_t clipId;  // -1 free
    uint32_t flags;
    int32_t references;
    int32_t jobKey;
};

// A list of clip names read from a text file, one a line.
struct ClipNameTable {
    char names[kClipNameCapacity][kClipNameLength];
    int32_t count;
};

struct CutsceneClipEntry {
    int32_t poolKind;
    int32_t clipId;
    int32_t facial;
};

struct CutsceneClipState {
    CutsceneClipSlot slots[kCutsceneSlots];
    int32_t nextJobKey = 0;
    int32_t previousCount = 0;
    int32_t previousRegions[48] = {};
    // The slot lock: the load job holds it; the frame only tries it.
    CriticalSection slotLock;
    CutsceneClipState();
    void Clear();
};

// What the clip code asks of the behaviour characters and the map's regions; tests fill it with their own.
struct CutsceneClipServices {
    // Loads a clip into one character (body or facial), or lets it go.
    void (*loadClip)(CharacterController* c, int32_t clipId, int facial);
    void (*unloadClip)(CharacterController* c, int32_t clipId, int facial);
    // Whether the character plays its "_Cutscene" state (body) or facial cut-scene item (facial).
    int (*playsCutscene)(const CharacterController* c, int facial);
    // The clip entries of a region's sequences and graph scripts (at most max), the count.
    int (*collectRegion)(CharacterLoader& loader, int32_t region, CutsceneClipEntry* out, int max);
    // Whether the game is played (the play switch).
    int (*playing)();
};
extern CutsceneClipServices g_CutsceneClipServices;

// Fills a name table from a text file's bytes: lines end at a line feed or carriage return, empty lines, lines
// with a slash and lines of 48 characters or more are skipped, at most 256 names. A NUL byte ends a line too.
void ParseClipNameList(const uint8_t* bytes, size_t size, ClipNameTable& table);
// The same from a file of the engine's file layer; a missing file leaves the table empty.
void ReadClipNameList(const char* fileName, ClipNameTable& table);
const ClipNameTable& BodyClipNames();
const ClipNameTable& FacialClipNames();
// Reads both lists ("CutsceneAnimations.txt", "CutsceneFacialAnimations.txt") and indexes them.
void ReadCutsceneClipLists();
// The clip id of a name hash: 724 + i for the body clip at i, 55 + i for the facial clip at i; -1 when absent.
int32_t FindBodyClipByHash(uint32_t hash);
int32_t FindFacialClipByHash(uint32_t hash);

int CollectRegionCutsceneClips(CharacterLoader& loader, int32_t region, CutsceneClipEntry* out, int max);
void UpdateCutsceneCharacters(CharacterLoader& loader, int regionCount, const int32_t* regions);
// The same step whatever the play switch says (the shutdown's).
void StepCutsceneSlots(CharacterLoader& loader, int regionCount, const int32_t* regions);
int LoadCutsceneCharactersJob(const char* name, uint32_t jobKey);
int AreRegionCutsceneClipsLoaded(CharacterLoader& loader, int32_t region);
// The shutdown's part: queued jobs cancelled, their slots freed, the rest unloaded.
void ShutdownCutsceneClips(CharacterLoader& loader);
