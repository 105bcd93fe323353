// The cover system's query: candidate passes over the region's content, connected content and edges
// (map units: physics x 100, z negated), the score, the sort, and the validation with the end probes.
#include "hkAbi/cover_system.h"

#include <algorithm>
#include <cmath>

#include "app/core/console.h"
#include "camera/camera_object.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "hkAbi/hkABIBehavUtils.h"
#include "hkAbi/node_vectors.h"
#include "models/instances/model_transforms.h"
#include "physics/body_records.h"
#include "physics/physics_lock.h"
#include "physics/physics_world.h"
#include "physics/placement.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_phantoms.h"
#include "platform/physics/phys_shapes.h"
#include "world/map.h"
#include "world/map_records.h"

using namespace hkabi;

namespace {

constexpr uint32_t kContentSkipFlags = 0x2000004u;
constexpr uint32_t kAssetGivesCover = 1u << 12;
constexpr uint32_t kAssetProbeIgnores = 0x4000000u;
constexpr uint32_t kContentHalfLowCover = 1u << 24;
constexpr float kProbeHalfExtent = 0.51f;   // the sensing box's half width with its radius
constexpr float kProbeHalfHeight = 0.81f;
constexpr float kProbeLift = 0.15f;
constexpr float kProbeGap = 0.1f;
constexpr float kHeightWindow = 40.0f;
constexpr float kEdgeExtend = 10.0f;
constexpr int kOpeningSill = 100;

float Dot2(const Vec4& a, const Vec4& b) { return a.x * b.x + a.y * b.y; }
Vec4 Flat(const Vec4& a) { return V4(a.x, a.y, 0.0f); }
Vec4 Unit2(const Vec4& a) {
    const float l = std::sqrt(Dot2(a, a));
    return l > 0.0f ? V4(a.x / l, a.y / l, 0.0f) : V4(0, 0, 0);
}
Vec4 Unit(const Vec4& a) {
    const float l = std::sqrt(Dot(a, a));
    return l > 0.0f ? Scale(a, 1.0f / l) : V4(0, 0, 0);
}

// 180 - acos(k) in degrees: 0 when the two vectors point exactly against each other.
float AngleOf(float k) { return 180.0f - std::acos(std::clamp(k, -1.0f, 1.0f)) * kRadiansToDegrees; }

Vec4 Transform(const Matrix4& m, const Vec4& p) {
    return V4(p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
             p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
             p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]);
}
Vec4 Rotate(const Matrix4& m, const Vec4& n) {
    return Unit(V4(n.x * m.m[0][0] + n.y * m.m[1][0] + n.z * m.m[2][0],
                  n.x * m.m[0][1] + n.y * m.m[1][1] + n.z * m.m[2][1],
                  n.x * m.m[0][2] + n.y * m.m[1][2] + n.z * m.m[2][2]));
}

int InstanceBox(uint32_t handle, Vec4& min, Vec4& max, Matrix4& world) {
    if (!GetModelInstanceBounds(ModelInstanceHandle(handle), max, min)) return 0;
    return GetModelInstanceMatrix(ModelInstanceHandle(handle), &world) ? 1 : 0;
}

const Vec4 kSideNormals[4] = {V4(1, 0, 0), V4(0, 1, 0), V4(-1, 0, 0), V4(0, -1, 0)};

struct Face {
    Vec4 normal;
    int p1[3], p2[3];  // 0 min, 1 max per axis
};
const Face kFaces[6] = {
    {V4(-1, 0, 0), {0, 1, 1}, {0, 0, 0}}, {V4(1, 0, 0), {1, 1, 1}, {1, 0, 0}}, {V4(0, -1, 0), {1, 0, 1}, {0, 0, 0}},
    {V4(0, 1, 0), {1, 1, 1}, {0, 1, 0}},  {V4(0, 0, -1), {1, 1, 0}, {0, 0, 0}}, {V4(0, 0, 1), {1, 1, 1}, {0, 0, 1}},
};
Vec4 Corner(const Vec4& mn, const Vec4& mx, const int (&pick)[3]) {
    return V4(pick[0] ? mx.x : mn.x, pick[1] ? mx.y : mn.y, pick[2] ? mx.z : mn.z);
}

// The closest point, distance, approach angle and score of a final segment: false when the candidate is
// dropped.
bool ScoreSegment(const CoverQuery& q, const Vec4& Q, CoverCandidate& c) {
    const Vec4 ab = Flat(Sub(c.end, c.start));
    const float len2 = Dot2(ab, ab);
    float t = len2 > 0.0f ? Dot2(Sub(Q, c.start), ab) / len2 : 0.0f;
    t = std::clamp(std::isfinite(t) ? t : 0.0f, 0.0f, 1.0f);
    c.closest = Flat(Add(c.start, Scale(ab, t)));
    const Vec4 d = Flat(Sub(c.closest, Q));
    c.distance = std::sqrt(Dot2(d, d));
    const float reach = 100.0f * q.maxDistance;
    if (!(c.distance <= reach)) return false;
    Vec4 u = Scale(c.normal, -1.0f);
    const float d2 = Dot2(d, d);
    if (std::isfinite(d2) && d2 > 1e-8f) u = Unit2(d);
    if (!q.ignoreApproachAngle) {
        const float a = AngleOf(Dot(u, c.normal));
        if (a < q.minApproachAngle || a > q.maxApproachAngle) return false;
    }
    const float base = 1.0f - c.distance / reach;
    const Vec4 p = V4(q.preferredDirection.x, q.preferredDirection.y, -q.preferredDirection.z);
    c.score = Dot(p, p) > 0.01f ? base * std::clamp(Dot(u, p), 0.0f, 1.0f) : base;
    return c.score > 0.0f;
}

struct CoverProbeCollector : PhysCdBodyPairCollector {
    ZWMap* map = nullptr;
    bool blocked = false;
    void AddCdBodyPair(const PhysCdBodyPair& pair) override {
        const PhysRigidBody* body = pair.body;
        if (!body) return;
        if (body->HasProperty(kBodyKeyRegionStatic)) {
            blocked = true;  // the region's own geometry
        } else if (body->HasProperty(kBodyKeyContent) && !body->HasProperty(kBodyKeyCharacter) &&
                   !body->HasProperty(kBodyKeyRopeSegment)) {
            const PhysicsBodyRecord* record = FindBodyRecordOfRigidBody(body);
            if (record && record->kind == kBodyRecordKindContent) {
                ZWContent* content = map ? map->GetContent(record->contentIndex) : nullptr;
                const ZWAsset* asset = content ? GetContentAssetCached(map, content) : nullptr;
                if (!asset || !(asset->flags & kAssetProbeIgnores)) blocked = true;
            } else if (!record || record->motionMode != 1) {
                blocked = true;
            }
        }
        if (blocked) m_earlyOut = true;
    }
};

}  // namespace

int CompareCoverCandidates(const CoverCandidate& a, const CoverCandidate& b) {
    return a.score > b.score ? -1 : (a.score < b.score ? 1 : 0);
}

QenCoverSystem& GameCoverSystem() {
    static QenCoverSystem system;
    return system;
}

ZWMap* QenCoverSystem::Map() const { return map ? map : GetLiveMap(); }

void QenCoverSystem::CreatePhantoms(PhysWorld* w) {
    if (startPhantom || !w) return;
    world = w;
    sensingShape = PhysCreateBox(MakeVec3(0.5f, 0.5f, 0.8f), 0.01f);
    startPhantom = PhysSimpleShapePhantom::Create(sensingShape, PhysIdentityTransform(), kFilterParked);
    endPhantom = PhysSimpleShapePhantom::Create(sensingShape, PhysIdentityTransform(), kFilterParked);
    {
        PhysicsWriteScope write;
        if (startPhantom) world->AddPhantom(startPhantom);
        if (endPhantom) world->AddPhantom(endPhantom);
    }
    sensingShape->Release();
}

void QenCoverSystem::EndGame() {
    for (PhysSimpleShapePhantom** p : {&startPhantom, &endPhantom}) {
        if (!*p) continue;
        if (PhysWorld* w = (*p)->World()) {
            PhysicsWriteScope write;
            w->RemovePhantom(*p);
        }
        (*p)->Release();
        *p = nullptr;
    }
    world = nullptr;
    sensingShape = nullptr;
    candidateCount = 0;
    badEdges = 0;
    viewTaken = false;
}

void QenCoverSystem::SetPhantomLayer(bool on) {
    for (PhysSimpleShapePhantom* p : {startPhantom, endPhantom}) {
        if (!p) continue;
        p->SetCollisionFilterInfo(on ? kFilterSensing : kFilterParked);
        if (world) world->UpdateCollisionFilterOnPhantom(p);
    }
}

// Keeps the 32 best: a further candidate replaces the worst when it scores higher.
void QenCoverSystem::Keep(const CoverCandidate& c) {
    if (candidateCount < kMaxCandidates) {
        candidates[candidateCount++] = c;
        return;
    }
    int worst = 0;
    for (int i = 1; i < kMaxCandidates; ++i)
        if (candidates[i].score < candidates[worst].score) worst = i;
    if (c.score > candidates[worst].score) candidates[worst] = c;
}

int32_t QenCoverSystem::GetEdgeContinuation(int neighbourRect, int edge) {
    ZWMap* m = Map();
    const ZWEdge* e = m ? m->GetEdge(edge) : nullptr;
    if (!e) return 0;
    Vec3 es{}, ee{}, top{};
    if (!e->GetCorner(es, 0) || !e->GetCorner(ee, 1) || !e->GetCorner(top, 0)) return 0;
    const float foot = top.z;
    int32_t bits = 0;
    const int first = m->GetNextRectEdge(-1, neighbourRect);
    for (int o = first, guard = 0; o != -1 && guard < 4096; ++guard) {
        const ZWEdge* other = m->GetEdge(o);
        if (other && o != edge && other->doorRecord != -1 && (other->side & 1) == (e->side & 1)) {
            Vec3 os{}, oe{}, ot{};
            if (other->GetCorner(os, 0) && other->GetCorner(oe, 1) && other->GetCorner(ot, 0) &&
                std::fabs(ot.z - foot) < 0.01f) {
                const auto near = [](const Vec3& a, const Vec3& b) {
                    const float dx = a.x - b.x, dy = a.y - b.y;
                    return dx * dx + dy * dy < 0.01f;
                };
                if (near(es, os) || near(es, oe)) bits |= 1;
                if (near(ee, os) || near(ee, oe)) bits |= 2;
            }
        }
        o = m->GetNextRectEdge(o, neighbourRect);
        if (o == first) break;
    }
    return bits;
}

void QenCoverSystem::FindCover(uint8_t& found, const CoverQuery& q, CoverResult& result) {
    found = 0;
    candidateCount = 0;
    ZWMap* m = Map();
    if (!m) return;
    const Vec4 Q = V4(100.0f * q.position.x, 100.0f * q.position.y, -100.0f * q.position.z);
    const Vec4 D = V4(q.direction.x, q.direction.y, -q.direction.z);
    const int rect = m->FindRectAtPoint(MakeVec3(Q.x, Q.y, Q.z), m->m_defaultRangeLow, m->m_defaultRangeHigh);
    const int regionIndex = rect == -1 ? kZWRegionMapWide : m->GetRectRegion(rect);
    ZWRegion* region = m->GetRegion(regionIndex);
    if (!region || !region->modelsCreated) return;
    const float w = 100.0f * q.halfWidth;
    const float off = 100.0f * q.standOff;

    // Content boxes (kind 5) and connected content (kind 6).
    const auto boxPass = [&](uint32_t handle, int32_t kind, int32_t index) {
        Vec4 mn{}, mx{};
        Matrix4 world{};
        if (handle < 1 || !ModelBox(handle, mn, mx, world))
            return;
        const int faces = kind == kCoverSourceContent ? 6 : 4;
        for (int f = 0; f < faces; ++f) {
            const Face& face = kFaces[f];
            const Vec4 point = Transform(world, (f & 1) ? mx : mn);
            const Vec4 N = Rotate(world, face.normal);
            if (kind == kCoverSourceContent && std::fabs(N.z) > std::fabs(N.x) && std::fabs(N.z) > std::fabs(N.y))
                continue;
            if (AngleOf(Dot(N, D)) > q.maxSurfaceAngle) continue;
            if (!q.ignoreFacingSide && Dot(Sub(Q, point), N) < 0.0f) continue;
            Vec4 p1 = Transform(world, Corner(mn, mx, face.p1));
            Vec4 p2 = Transform(world, Corner(mn, mx, face.p2));
            const Vec4 span = Flat(Sub(p2, p1));
            if (Dot2(span, span) < (2.0f * w) * (2.0f * w)) continue;
            const Vec4 shift = Scale(N, off);
            p1 = Add(p1, shift);
            p2 = Add(p2, shift);
            const Vec4 u = Unit2(span);
            CoverCandidate c;
            c.normal = Flat(N);
            c.start = Add(Flat(p1), Scale(u, w));
            c.end = Sub(Flat(p2), Scale(u, w));
            c.start.w = c.end.w = 1.0f;
            if (kind == kCoverSourceContent) {
                c.baseZ = std::max(p1.z, p2.z);
                c.topZ = std::min(p1.z, p2.z);
                if (std::fabs(c.baseZ - Q.z) > kHeightWindow) continue;
            } else {
                if (std::fabs(p1.z - Q.z) > kHeightWindow) continue;
                c.baseZ = p1.z;
                c.topZ = p2.z;
            }
            c.kind = kind;
            c.sourceIndex = index;
            if (ScoreSegment(q, Q, c)) Keep(c);
        }
    };
    for (int32_t index : region->content) {
        ZWContent* content = m->GetContent(index);
        const ZWAsset* asset = content ? GetContentAssetCached(m, content) : nullptr;
        if (!asset || !(asset->flags & kAssetGivesCover) || (content->flags & kContentSkipFlags)) continue;
        boxPass(content->modelInstance, kCoverSourceContent, index);
    }
    for (int32_t index : region->connectedContent) {
        ZWConnectedContent* cc = m->GetConnectedContent(index);
        const ZWAsset* asset = cc ? m->GetAssetOfKind(5, int32_t(cc->words1[0])) : nullptr;
        if (!asset || !(asset->flags & kAssetGivesCover) || (cc->words2[0] & kContentSkipFlags)) continue;
        boxPass(cc->modelInstance, kCoverSourceConnected, index);
    }

    // Cover edges (kind 3).
    for (int32_t entry : region->edgeRefs) {
        const int e = int(uint32_t(entry) & 0x3FFFFFFFu);
        ZWEdge* edge = m->GetEdge(e);
        if (!edge || !(edge->flags & 1u) || edge->doorRecord == -1) continue;
        if (edge->side < 0 || edge->side > 3 || edge->doorRecord < -1 || edge->doorRecord >= m->GetDoorCount()) {
            if (badEdges++ == 0)
                ConsolePrint("Cover: edge %d has side %d or description %d outside the map's tables; skipped\n", e,
                             int(edge->side), int(edge->doorRecord));
            continue;
        }
        const bool outward = edge->neighbourRect == -1 || m->GetRectRegion(edge->neighbourRect) != regionIndex;
        const Vec4 N = kSideNormals[edge->side ^ (outward ? 2 : 0)];
        if (AngleOf(Dot(N, D)) > q.maxSurfaceAngle) continue;
        Vec3 low{}, high{};
        if (!edge->GetEndpoints(low, high)) continue;
        const Vec4 u = Unit2(Sub(V4(high), V4(low)));
        Vec4 A = Add(Sub(Flat(V4(low)), Scale(u, kEdgeExtend)), Scale(N, kEdgeExtend));
        Vec4 B = Add(Add(Flat(V4(high)), Scale(u, kEdgeExtend)), Scale(N, kEdgeExtend));
        if (!q.ignoreFacingSide && Dot(Sub(Q, A), N) < 0.0f) continue;
        Vec3 corner{};
        edge->GetCorner(corner, 0);
        const float T = corner.z;
        if (std::fabs(T - Q.z) > kHeightWindow) continue;
        const int32_t cont = GetEdgeContinuation(edge->neighbourRect, e);
        const int sc = cont & 1, ec = (cont >> 1) & 1;
        A = Add(A, Scale(N, off));
        B = Add(B, Scale(N, off));
        Vec3 foot{};
        edge->GetCorner(foot, 2);
        CoverCandidate base;
        base.normal = N;
        base.kind = kCoverSourceEdge;
        base.sourceIndex = e;
        base.baseZ = T - 10.0f;
        base.topZ = foot.z;
        const auto emit = [&](CoverCandidate c, const Vec4& s, const Vec4& t) {
            c.start = s;
            c.end = t;
            c.start.w = c.end.w = 1.0f;
            if (ScoreSegment(q, Q, c)) Keep(c);
        };
        Vec3 opening[4];
        if (edge->assetRef == -1 || !m->GetEdgeAssetPlacement(e, opening)) {
            const Vec4 ab = Sub(B, A);
            const float need = w * float(sc) + w * float(ec);
            if (Dot2(ab, ab) - need * need < 0.0f) continue;
            CoverCandidate c = base;
            c.startContinues = sc;
            c.endContinues = ec;
            emit(c, sc ? A : Add(A, Scale(u, w)), ec ? B : Sub(B, Scale(u, w)));
            continue;
        }
        const Vec4 lift = Add(Scale(N, kEdgeExtend), Scale(N, off));
        const Vec4 nearCorner = Sub(Add(Flat(V4(opening[0])), lift), Scale(u, w));
        const Vec4 farCorner = Add(Add(Flat(V4(opening[1])), lift), Scale(u, w));
        const Vec4 s1 = sc ? A : Add(A, Scale(u, w));
        const Vec4 e2 = ec ? B : Sub(B, Scale(u, w));
        const float l1 = std::sqrt(Dot2(Sub(nearCorner, A), Sub(nearCorner, A)));
        const float l2 = std::sqrt(Dot2(Sub(B, farCorner), Sub(B, farCorner)));
        if (l1 >= w * float(sc) + w) {
            CoverCandidate c = base;
            c.openingAtEnd = 1;
            c.startContinues = sc;
            emit(c, s1, nearCorner);
        }
        if (l2 >= w + w * float(ec)) {
            CoverCandidate c = base;
            c.openingAtStart = 1;
            c.endContinues = ec;
            emit(c, farCorner, e2);
        }
        const int32_t sill = int32_t(edge->placement << 4) >> 20;
        if (sill >= kOpeningSill) {
            CoverCandidate c = base;
            c.spansOpening = c.startContinues = c.endContinues = 1;
            c.topZ = c.baseZ + float(sill);
            emit(c, nearCorner, farCorner);
        }
    }
    if (candidateCount == 0) return;

    std::sort(candidates, candidates + candidateCount,
              [](const CoverCandidate& a, const CoverCandidate& b) { return CompareCoverCandidates(a, b) < 0; });
    SetPhantomLayer(true);
    const CoverCandidate* passed = nullptr;
    CoverResult scratch = result;
    for (int i = 0; i < candidateCount && !passed; ++i)
        if (ValidateCandidate(q, candidates[i], scratch)) passed = &candidates[i];
    SetPhantomLayer(false);
    if (!passed) return;
    const uintptr_t valid = result.surface;
    result = scratch;
    result.surface = valid;
    result.coverNormal = V4(passed->normal.x, passed->normal.y, -passed->normal.z);
    result.coverPoint = V4(passed->closest.x / 100.0f, passed->closest.y / 100.0f, q.position.z);
    result.distance = passed->distance / 100.0f;
    result.surfaceKind = passed->kind;
    result.surfaceId = passed->sourceIndex;
    found = 1;
}

bool QenCoverSystem::ValidateCandidate(const CoverQuery& q, const CoverCandidate& c, CoverResult& r) {
    ZWMap* m = Map();
    if (q.requireOnScreen && viewTaken) {
        const Vec3 mn = MakeVec3(std::min(c.start.x, c.end.x), std::min(c.start.y, c.end.y), std::min(c.baseZ, c.topZ));
        const Vec3 mx = MakeVec3(std::max(c.start.x, c.end.x), std::max(c.start.y, c.end.y), std::max(c.baseZ, c.topZ));
        if (!view.IntersectsBox(mn, mx)) return false;
    }
    if (q.requireLineOfSight && world) {
        const Vec4 from = V4(c.closest.x / 100.0f, c.closest.y / 100.0f, q.position.z);
        float fraction = 1.0f;
        Vec4 normal{};
        if (hkABIBehavUtils::castRay(from, kLayerTripMineRay, world, q.position, fraction, normal) && fraction < 1.0f)
            return false;
    }
    if (c.kind != kCoverSourceEdge && c.kind != kCoverSourceContent && c.kind != kCoverSourceConnected) return false;
    r.start = V4(c.start.x / 100.0f, c.start.y / 100.0f, 0.0f);
    r.end = V4(c.end.x / 100.0f, c.end.y / 100.0f, 0.0f);
    r.baseHeight = -c.baseZ / 100.0f;
    r.topHeight = -c.topZ / 100.0f;
    r.edgeFlags[0] = r.edgeFlags[1] = kCoverEdgeDefault;
    const bool low = r.topHeight - r.baseHeight <= 1.2f;
    r.surfaceFlags = low ? kCoverLowFlags : 0;
    if (c.kind == kCoverSourceEdge) {
        if (c.spansOpening) {
            r.edgeFlags[0] = r.edgeFlags[1] = kCoverEdgeContinues;
        } else {
            if (c.startContinues) r.edgeFlags[0] = kCoverEdgeContinues;
            if (c.endContinues) r.edgeFlags[1] = kCoverEdgeContinues;
        }
        const ZWEdge* edge = m ? m->GetEdge(c.sourceIndex) : nullptr;
        const ZWEdgeDesc* desc = edge ? m->GetEdgeDesc(edge) : nullptr;
        if (desc && desc->kind == 1) {
            if (c.spansOpening) r.surfaceFlags &= ~0x6;
            if (c.openingAtStart) r.edgeFlags[0] &= ~0x2;
            if (c.openingAtEnd) r.edgeFlags[1] &= ~0x2;
        }
    } else if (c.kind == kCoverSourceContent && low) {
        const ZWContent* content = m ? m->GetContent(c.sourceIndex) : nullptr;
        if (content && (content->flags & kContentHalfLowCover)) r.surfaceFlags = 3;
    }

    // The probes beyond each end that does not continue.
    const float h = kProbeHalfExtent + kProbeGap;
    const Vec4 normal = V4(c.normal.x, c.normal.y, 0.0f);
    const float angle = std::atan2(normal.y, normal.x);
    const Vec4 rotation = V4(0.0f, 0.0f, std::sin(angle * 0.5f));
    const Vec4 along = Unit2(Sub(r.end, r.start));
    for (int end = 0; end < 2; ++end) {
        int32_t& flags = r.edgeFlags[end];
        if (flags & kCoverEdgeContinues) continue;
        const Vec4 u = end == 0 ? Scale(along, -1.0f) : along;
        const Vec4 at = end == 0 ? r.start : r.end;
        const Vec4 p = V4(at.x + (h + q.halfWidth) * u.x, at.y + (h + q.halfWidth) * u.y,
                         r.baseHeight + kProbeHalfHeight + kProbeLift);
        bool blocked = false;
        const int probeRect =
            m ? m->FindRectAtPoint(MakeVec3(p.x * 100.0f, p.y * 100.0f, -p.z * 100.0f), m->m_defaultRangeLow,
                                   m->m_defaultRangeHigh)
              : -1;
        if (probeRect == -1 || m->GetRectRegion(probeRect) == -1) {
            blocked = true;
        } else if (PhysSimpleShapePhantom* phantom = end == 0 ? startPhantom : endPhantom) {
            PhysTransform t;
            t.position = MakeVec3(p.x, p.y, p.z);
            t.rotation = Vec4{rotation.x, rotation.y, rotation.z, std::cos(angle * 0.5f)};
            phantom->SetTransform(t);
            CoverProbeCollector collector;
            collector.map = m;
            phantom->GetPenetrations(collector);
            blocked = collector.blocked;
        }
        if (blocked) flags = (flags & ~0x43) | kCoverEdgeBlocked;
    }
    return true;
}

void QenCoverSystem::CaptureView() { viewTaken = ViewVolume(view) != 0; }

int QenCoverSystem::ModelBox(uint32_t handle, Vec4& min, Vec4& max, Matrix4& world) {
    return InstanceBox(handle, min, max, world);
}

int QenCoverSystem::ViewVolume(ConvexVolume& out) {
    ZWMap* m = Map();
    const auto* camera = m ? static_cast<const ZWCameraObject*>(m->GetCamera(0xFFFFFFFFu)) : nullptr;
    out.Clear();
    if (!camera) return 0;
    VolumePlane planes[ConvexVolume::kMaxPlanes];
    const int n = camera->GetFrustum(planes, 0xFF);
    for (int i = 0; i < n && i < ConvexVolume::kMaxPlanes; ++i) out.AddPlane(planes[i]);
    return out.count > 0 ? 1 : 0;
}

namespace {

void CaptureViewPhase(const GameFrameContext&, void*) { GameCoverSystem().CaptureView(); }
void EndCoverSystemStep(void*) { GameCoverSystem().EndGame(); }

}  // namespace

void InstallCoverSystem() {
    g_GameCoverSystem = &GameCoverSystem();
    RegisterGamePhaseHook(kPhaseUpdateAlways, CaptureViewPhase, nullptr);
    RegisterGameFlowStep(kStepsGameShutdown, EndCoverSystemStep, nullptr);
}
