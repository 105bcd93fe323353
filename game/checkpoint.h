#pragma once
// Checkpoint blobs: the game's state saved at a checkpoint.
//
// Image, little-endian:
//   u32 hash        FNV-1a of every byte after this word
//   u32 format      72
//   u32 map-data version
//   u64 map-data file time
//   u32 section count (24)
//   24 x { u32 offset, u32 size }   sections in index order, back to back after the table
//   section bytes
// A blob is applied only when everything checks out; then every section's check runs before
// any section is applied, so a refused blob leaves the game state as it was.
#include "app/core/byte_io.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kCheckpointFormat = 72;
constexpr int kCheckpointSectionCount = 24;
constexpr uint32_t kCheckpointHeaderSize = 4 + 4 + 4 + 8 + 4 + kCheckpointSectionCount * 8;
constexpr uint32_t kCheckpointMaxSize = 64u * 1024u * 1024u;

constexpr const char* kCheckpointCurrentName = "CurrentCheckpoint";
constexpr const char* kCheckpointAct2Name = "Act2Start";
constexpr const char* kCheckpointAct3Name = "Act3Start";

// Section indices the game systems own.
enum CheckpointSection {
    kSectionGameFlow = 0,
    kSectionPlayer,
    kSectionInventory,
    kSectionMapState,
    kSectionContent,
    kSectionScanners,
    kSectionLinks,
    kSectionScripts,
    kSectionGraphVariables,
    kSectionStats,
    kSectionObjectives,
    kSectionCollectables,
    kSectionAI,
    kSectionWater,
    kSectionFire,
    kSectionSequences,
    kSectionCameras,
    kSectionAudio,
    kSectionHud,
    kSectionDoors,
    kSectionPhysics,
    kSectionCharacters,
    kSectionEditorTable,
    kSectionSpare,
};

struct CheckpointSectionHandlers {
    // Appends the section's bytes; 0 fails the save.
    int (*write)(ByteWriter& out, void* user);
    // Whether the bytes can be applied; 0 refuses the whole blob. Null accepts any bytes.
    int (*check)(const uint8_t* data, uint32_t size, void* user);
    // Applies checked bytes; cannot fail.
    void (*apply)(const uint8_t* data, uint32_t size, void* user);
    void* user;
};

// 1, or 0 with a message for a bad index or a handler set without write or apply.
int RegisterCheckpointSection(int index, const CheckpointSectionHandlers& handlers);
void UnregisterCheckpointSection(int index);
void ClearCheckpointSections();

// The map data a blob belongs to; set by the act's load. A blob written while it is (0, 0), before any act was
// loaded, is read under any identity; every other blob only under its own.
void SetCheckpointMapIdentity(uint32_t mapDataVersion, uint64_t mapDataFileTime);

// Builds a blob from the registered writers; 1, or 0 (out emptied) when a writer fails.
int WriteCheckpointBlob(std::vector<uint8_t>& out);
// Checks and applies a blob; 1, or 0 with a message and nothing applied.
int ReadCheckpointBlob(const uint8_t* data, uint32_t size);
uint32_t CheckpointBlobHash(const uint8_t* data, uint32_t size);
// Every section a blob carries, by name with its size and the hash of its bytes ("player 388 1a2b3c4d, links 40
// ..."), so that the blocks a save wrote can be compared with what the game holds after they are read back. Empty
// for bytes whose section table does not fit them.
std::string CheckpointBlockDigest(const std::vector<uint8_t>& blob);
// The hash a section's digest entry shows: by default FNV-1a of all its bytes. A section whose bytes also carry what
// its read does not give back (a clock's readings, state its owner builds again afterwards) hashes what it does.
using CheckpointSectionDigest = uint32_t (*)(const uint8_t* data, uint32_t size);
void SetCheckpointSectionDigest(int index, CheckpointSectionDigest digest);
// FNV-1a of bytes, continuing from hash (2166136261 to start).
uint32_t CheckpointBytesHash(const uint8_t* data, uint32_t size, uint32_t hash = 2166136261u);
// How many blobs have been applied since the program started.
uint32_t CheckpointApplyCount();

// Act and checkpoint as a decimal number (1.2 and above past the first checkpoints).
extern float CurrentCheckpointNumber;

struct PendingCheckpointImage {
    std::vector<uint8_t> startBlock;  // made at game initialisation
    std::vector<uint8_t> pending;     // read by the checkpoint loader
    char name[64];
};
extern PendingCheckpointImage PendingCheckpoint;

// Shows a status line on the HUD; installed by the HUD.
using StatusMessageHook = void (*)(const char* text);
void SetStatusMessageHook(StatusMessageHook hook);

// Saves a blob under a remote-storage name ("CurrentCheckpoint", "Act2Start", "Act3Start");
// the previous save stays readable until the new one is complete. 1, or 0 after showing
// "Checkpoint save failed!".
int SaveCheckpoint(const char* name);
// Reads a saved blob into PendingCheckpoint.pending: 1, -1 when there is none, 0 when it
// cannot be read.
int LoadCheckpointImage(const char* name);
// Applies PendingCheckpoint.pending; 1, or 0 with nothing applied.
int ApplyPendingCheckpoint();

// The save point a graph sets: where the player stands again after a death (game units), the facing angle
// (degrees) and the value handed to its setup, with the words a save request is tested against. The player's
// update serves the request: it saves under "CurrentCheckpoint" with the save point as its respawn point.
struct SavePointWords {
    float position[3];
    float direction;
    float value;
    int32_t busy;     // a save is being written
    int32_t enabled;  // 0: requests are not taken
    int32_t request;  // 1: a save is asked for
};
extern SavePointWords g_SavePoint;
// Stores the save point.
void SetSavePoint(float value, const float position[3], float direction);
// Sets the request word unless the front end is restarting from a checkpoint (55) or leaving to the main menu
// (43), a save is being written or saves are off. 1 when it was set.
int RequestSave();
