#pragma once
// The map's link records (`ZWPhysicsLink`, the map's ZWConstraint records of the current area) as the
// link runtime reads them: kinds, status and option bits, the kind-dependent parameters, and the
// look-ups of the things a record links.
#include <cstdint>
#include <cstring>

#include "app/core/maths.h"
#include "world/map_records.h"

class ZWMap;
struct ZWSpline;

using ZWPhysicsLink = ZWConstraint;

enum LinkKind : int32_t {
    kLinkBallSocket = 0,
    kLinkPrismatic = 1,
    kLinkHinge = 2,
    kLinkPathFollow = 3,
    kLinkTrack = 4,
    kLinkSplineTrack = 5,
    kLinkRope = 6,
    kLinkAttachLight = 7,
    kLinkAttachParticles = 8,
    kLinkSpring = 9,
    kLinkTrackChain = 10,
    kLinkAttachSource = 11,
    kLinkContentForce = 12,
    kLinkAttachFollow = 13,
};

// Status bits of a record's flags.
constexpr uint32_t kLinkBroken = 0x1u;
constexpr uint32_t kLinkGoneA = 0x2u;
constexpr uint32_t kLinkGoneB = 0x4u;
constexpr uint32_t kLinkGoneC = 0x8u;
constexpr uint32_t kLinkStatusBits = 0x1Fu;  // broken, A, B, C and 0x10, cleared at activation
constexpr uint32_t kLinkBuilt = 0x40u;
constexpr uint32_t kLinkDisabled = 0x80u;
constexpr uint32_t kLinkRestoredMover = 0x40000000u;
constexpr uint32_t kLinkAlwaysActive = 0x80000000u;
// Option bits the kinds read.
constexpr uint32_t kLinkOption100 = 0x100u;  // ropes: fixed start; movers: ping-pong; attachments: switch B off
constexpr uint32_t kLinkOption200 = 0x200u;  // ropes: fixed end; movers: loop; forces: reversed falloff
constexpr uint32_t kLinkOption400 = 0x400u;  // ropes: unbreakable; segments: spline path
constexpr uint32_t kLinkOption800 = 0x800u;  // ropes: sound on; segments: orientation follows the spline
constexpr uint32_t kLinkRopeDamaged = 0x4000u;
constexpr uint32_t kMoverInitialReverse = 0x1000u;
constexpr uint32_t kMoverInitialPause = 0x2000u;
constexpr uint32_t kMoverLoopForward = 0x8000u;
constexpr uint32_t kMoverReverse = 0x10000u;
constexpr uint32_t kMoverPaused = 0x20000u;
constexpr uint32_t kMoverArrived = 0x40000u;
constexpr uint32_t kMoverRunningBits = 0xF0000u;
constexpr uint32_t kMoverStreams = 0x80000000u;

// Uid tables a record links through.
constexpr int32_t kLinkTableContent = 5;
constexpr int32_t kLinkTableLight = 7;
constexpr int32_t kLinkTableSpline = 11;
constexpr int32_t kLinkTableSource = 12;
constexpr int32_t kLinkTableParticles = 14;
constexpr int32_t kLinkTableLink = 32;
constexpr int32_t kLinkTableWorld = 38;

// The parameter words: modelAsset[0], modelAsset[1], then param1 .. param14.
inline uint32_t LinkModelAsset(const ZWPhysicsLink& l, int k) { return l.params[k & 1]; }
inline uint32_t LinkParamWord(const ZWPhysicsLink& l, int n) { return n >= 1 && n <= 14 ? l.params[n + 1] : 0u; }
inline int32_t LinkParamInt(const ZWPhysicsLink& l, int n) { return int32_t(LinkParamWord(l, n)); }
inline float LinkParamFloat(const ZWPhysicsLink& l, int n) {
    uint32_t w = LinkParamWord(l, n);
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}
inline void SetLinkParamWord(ZWPhysicsLink& l, int n, uint32_t w) {
    if (n >= 1 && n <= 14) l.params[n + 1] = w;
}
inline void SetLinkParamInt(ZWPhysicsLink& l, int n, int32_t v) { SetLinkParamWord(l, n, uint32_t(v)); }
inline void SetLinkParamFloat(ZWPhysicsLink& l, int n, float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    SetLinkParamWord(l, n, w);
}

// The stored placement of A, B or C (placements of the record).
inline Vec3 LinkPlacedPosition(const ZWPhysicsLink& l, int n) {
    const Vec4& p = l.placements.position[n];
    return MakeVec3(p.x, p.y, p.z);
}
inline Vec3 LinkPlacedAxis(const ZWPhysicsLink& l, int n, int axis) {
    const float* w = l.placements.words[n] + 4 * axis;
    return MakeVec3(w[0], w[1], w[2]);
}

// Record i of the map's current area; null out of range.
ZWPhysicsLink* GetLinkRecord(ZWMap* map, int i);
int GetLinkRecordCount(ZWMap* map);
// The index of the record of a thing in its table (-1 unresolved: none, uid 0 or all bits set, an
// unknown table).
int ResolveLinkRef(ZWMap* map, int32_t table, uint32_t uid);
// A record's reference n (0 A, 1 B, 2 C) resolved.
int ResolveLinkPart(ZWMap* map, const ZWPhysicsLink& l, int n);
// A content item counts as gone while hidden (destroyed or collected).
bool IsContentHidden(ZWMap* map, int content);
ZWSpline* GetLinkSpline(ZWMap* map, int index);
// A spline's point at a fraction of its length (game units).
Vec3 SplinePointAt(const ZWSpline& spline, float fraction);
// The region of the record's rectangle, else of the rectangle at its position, else -1.
int LinkRegion(ZWMap* map, const ZWPhysicsLink& l);
