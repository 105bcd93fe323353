#pragma once
// The cover record that the surface-clamp modifiers of the behaviour graph fill while they sense
// walls, as far as the controller's cover tests read it.
#include <cstdint>

#include "app/core/maths.h"

class CharacterController;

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

// End bits the cover system writes: the default pair, an end that continues into more cover (or lies
// across an opening; not probed), and an end whose probe found an obstacle or left the map.
constexpr int32_t kCoverEdgeDefault = 0x3;
constexpr int32_t kCoverEdgeContinues = 0x4;
constexpr int32_t kCoverEdgeBlocked = 0x40;
// Low cover (up to 1.2 m) as the cover system writes it.
constexpr int32_t kCoverLowFlags = 0x7;

// Where cover is wanted (physics units, angles in degrees).
struct CoverQuery {
    Vec4 position{};
    Vec4 direction{};           // a surface qualifies when its normal opposes it
    Vec4 preferredDirection{};  // weights the candidates; ignored at a squared length of 0.01 or less
    float maxSurfaceAngle = 0.0f;
    float maxDistance = 0.0f;  // horizontal, query point to cover point
    uint8_t requireOnScreen = 0;
    uint8_t requireLineOfSight = 0;
    uint8_t ignoreFacingSide = 0;
    uint8_t ignoreApproachAngle = 0;
    float minApproachAngle = 0.0f, maxApproachAngle = 0.0f;
    float standOff = 0.0f;   // the segment is moved this far off the surface
    float halfWidth = 0.0f;  // half the free length a character needs; the probe offset beyond an end
    int32_t mode = 0;        // CoverSenseMode of the builder; the cover system does not read it
};

// One sensing mode's answer (physics units). The cover system writes everything but the valid word.
struct CoverResult {
    uintptr_t surface = 0;  // the valid word: non-zero when this mode accepted a result; cleared before each pass
    int32_t edgeFlags[2] = {};  // the end flags of the segment's start and end
    int32_t surfaceFlags = 0;   // low-cover flags: 7 low, 0 high
    int32_t surfaceKind = 0;    // CoverSourceKind of what the surface belongs to
    int32_t surfaceId = 0;      // its edge or content index
    Vec4 start{}, end{};        // the segment (x, y)
    float baseHeight = 0.0f, topHeight = 0.0f;
    Vec4 coverPoint{};   // closest point of the segment, at the query's height
    Vec4 coverNormal{};  // out of the surface
    float distance = 0.0f;
};
using CoverSenseResult = CoverResult;

// Where a cover segment comes from.
enum CoverSourceKind : int32_t { kCoverSourceEdge = 3, kCoverSourceContent = 5, kCoverSourceConnected = 6 };

// The cover system's one operation: found is 1 with the result's segment fields filled, else 0 with the
// result untouched.
class HKABICoverSystem {
public:
    virtual ~HKABICoverSystem() = default;
    virtual void FindCover(uint8_t& found, const CoverQuery& query, CoverResult& result) = 0;
};
using CoverSystem = HKABICoverSystem;

// The game's one cover system, set at start-up by the cover subsystem (null until then: characters
// find no cover). The loaders hand it to the characters of the graph sets that take cover.
extern CoverSystem* g_GameCoverSystem;

struct CoverBlock {
    CharacterController* owner = nullptr;
    CoverSystem* coverSystem = nullptr;  // graph sets 0 and 1 only
    uintptr_t reserved[2] = {};          // kept by the modifiers
    CoverSenseResult senseResults[kCoverSenseModeCount];
    // While byte k is set the clamp follows result k: modes 0, 2 and 3 do not sense again, and the
    // tests read result k where they say so.
    uint8_t resultInUse[kCoverSenseModeCount] = {};
    float clampDistances[2] = {};  // standOff and halfWidth of every query, set by the cover set-up
    // The reach of a cover entry (metres) and the cover-lost byte the continual clamp sets. The cover
    // input word is the controller's coverSenseMode.
    float entryReach = 4.0f;
    uint8_t coverLost = 0;
};
using CharacterCoverState = CoverBlock;

// The player's recoil request: the weapon code posts a kind (1-4), the controller hands it to its graph
// ("Recoil_Flag") before the next behaviour step.
constexpr int32_t kVarRecoilKind = 194;  // "Recoil_Flag"
struct RecoilRequest {
    bool pending = false;
    int32_t recoilKind = 0;
    void post(int32_t kind) {
        recoilKind = kind;
        pending = true;
    }
    // Written only where the graph defines the variable; the request is taken either way.
    void deliver(CharacterController& controller);
};
