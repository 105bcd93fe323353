#pragma once
// Door scanner beams: when the door logic asks a door for a scan, the security unit on the player's side sweeps
// the player with a volumetric beam that grows, follows and sweeps, and ends when access is granted (the region
// behind the door is clear of actors) or, red, after one sweep of a refusal. Main thread, once per game update.
#include <cstdint>

#include "app/core/maths.h"
#include "render/handle_pools.h"

class ZWMap;
struct ZWEdgeDesc;

constexpr int kScannerBeamPool = 8;
constexpr uint32_t kScannerRed = 0xFFFF0000u;
constexpr uint32_t kScannerScanning = 0xFF7EF6DBu;
constexpr float kScannerRange = 250.0f;
constexpr uint32_t kScannerUnitFlagMask = 0x0C010000u;
constexpr uint32_t kScannerUnitFlags = 0x08000000u;

// A beam's placement as the scanner works it; written into its shaft record after every update.
struct VolumetricBeamParams {
    Vec4 position;
    Vec4 target;
    float width, length, radius;  // length 0: the shaft reaches the target
    uint32_t colour;
};

struct ScannerBeam {
    VolumetricLightHandle lightA, lightB;
    int32_t state;  // 0 growing, 1 sweeping, 2 shrinking
    int32_t mode;   // 1 access check, 2 refusal
    int32_t edge;
    int32_t region;
    int32_t regionBeyond;
    uint32_t sweepDown;
    uint32_t colour;
    Vec4 origin;
    Vec4 direction;
    VolumetricBeamParams paramsA, paramsB;
};

// The placement of the live beam that holds the shaft, null when none does or the record was taken since.
VolumetricBeamParams* GetVolumetricBeamParams(const VolumetricLightHandle& handle);

struct ScannerBeamPool {
    uint32_t generations[kScannerBeamPool];
    ScannerBeam beams[kScannerBeamPool];
    int32_t inUse[kScannerBeamPool];  // in creation order
    int32_t inUseCount;
};
extern ScannerBeamPool g_ScannerBeams;

// The door words the scanner reads: the scan request (0 none, 1 access check, 2 refusal; cleared when read),
// the opening amount and the state word; a door whose region word is -1 is not scanned.
int32_t& DoorScanRequest(ZWEdgeDesc& door);

// The game's actor test of a region; null counts every region as clear.
extern int (*g_RegionClearOfActors)(int region);

void UpdateDoorScanners(ZWMap& map, int playerRegion, const Vec3& player, const Vec3& eye, const Vec3& glow);
// True with the index of the first beam in use whose mode is 1 (an access check under way).
bool FindFirstActiveContentEntry(int32_t* index);
void SetScannerBeamHandle(uint32_t generation, int32_t index);
// Frees every beam (a new play or a map reset).
void ClearScannerBeams();

// The module's checkpoint block: five words, 20 bytes.
extern uint32_t g_ScannerBlock[5];
extern uint32_t g_ScannerBlockExtra[2];
void InitScannerBlock();
// A new 20-byte copy on the engine heap (the caller frees it); 0 when no memory.
int SaveScannerBlock(void** block, uint32_t* size);
int LoadScannerBlock(const void* block, uint32_t size);
// Saves and restores the block as the checkpoint's scanner section (start-up); 1 when registered.
int RegisterScannerCheckpointSection();
