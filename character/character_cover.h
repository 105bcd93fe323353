#pragma once
// The cover record that the surface-clamp modifiers of the behaviour graph fill while they sense
// walls, as far as the controller's cover tests read it.
#include <cstdint>

class CharacterController;
class CoverSystem;  // the game's cover system; its first virtual operation fills one sense result

// Sensing modes of the sensing modifiers: one sense result and one in-use byte each.
enum CoverSenseMode : int32_t {
    kCoverSenseInitial = 0,
    kCoverSenseContinual = 1,
    kCoverSenseCoverToCover = 2,
    kCoverSenseExternalCorner = 3,
};
constexpr int32_t kCoverSenseModeCount = 4;

// Bits of an edge word.
constexpr int32_t kCoverEdgeCamera = 0x1;      // with kCoverEdgePresent, or with kCoverEdgeInitial in result 0
constexpr int32_t kCoverEdgeStrict = 0x2;
constexpr int32_t kCoverEdgePresent = 0x8;     // every edge test of the continual result needs it
constexpr int32_t kCoverEdgeLateralA = 0x10;
constexpr int32_t kCoverEdgeLateralB = 0x20;
constexpr int32_t kCoverEdgeInitial = 0x80;
constexpr int32_t kCoverEdgeShimmyA = 0x100;
constexpr int32_t kCoverEdgeShimmyB = 0x200;

// Bits of surfaceFlags; the last two only with kCoverSurfaceLow.
constexpr int32_t kCoverSurfaceLow = 0x1;
constexpr int32_t kCoverSurfaceOpen = 0x2;   // low cover for which the camera keeps no yaw limits
constexpr int32_t kCoverSurfaceVault = 0x4;

struct CoverSenseResult {
    uintptr_t surface = 0;  // non-zero when this mode found a wall; cleared before each pass
    int32_t edgeFlags[2] = {};  // first and second edge of the found cover
    int32_t surfaceFlags = 0;
    int32_t surfaceKind = 0;  // what the surface belongs to, as the cover system reports it
    int32_t surfaceId = 0;
};

struct CoverBlock {
    CharacterController* owner = nullptr;
    CoverSystem* coverSystem = nullptr;  // graph sets 0 and 1 only
    uintptr_t reserved[2] = {};          // kept by the modifiers
    CoverSenseResult senseResults[kCoverSenseModeCount];
    // While byte k is set the clamp follows result k: modes 0, 2 and 3 do not sense again, and the
    // tests read result k where they say so.
    uint8_t resultInUse[kCoverSenseModeCount] = {};
    float clampDistances[2] = {};  // set by the cover set-up, read by the modifiers
};
