#include "physics/links/movers.h"

#include <cmath>

#include "models/content_models.h"
#include "models/instances/model_instance_table.h"
#include "physics/body_records.h"
#include "physics/content_bodies.h"
#include "physics/links/joint_links.h"
#include "physics/links/link_frames.h"
#include "physics/links/link_services.h"
#include "physics/physics_lock.h"
#include "world/streaming/bg_content_queue.h"
#include "world/map.h"
#include "world/uid_table.h"

namespace {

constexpr float kQuarterTurn = 1.5707964f;

ZWContent* MoverContent(ZWMap* map, const QenMover& m) { return map ? map->GetContent(m.contentIndex) : nullptr; }
Vec4 V4(const Vec3& v, float w = 0.0f) { return Vec4{v.x, v.y, v.z, w}; }

// The eased move of Part's profile over total T with ease-in ta, cruise tc and ease-out td.
float Profile(float t, float ta, float tc, float td, float total, float a, float b) {
    if (t >= total) return b;
    if (t < 0.0f) return a;
    const float span = (ta + td) * 0.5f + tc;
    // Ease times beyond the total leave no cruise to speak of: the move is then linear.
    if (!(span > 0.0f) || tc < 0.0f) return total > 0.0f ? a + (b - a) * (t / total) : b;
    const float v = 100.0f * (b - a) / span;
    if (t < ta) {
        float g = t / ta;
        return a + v * std::sin(g * kQuarterTurn) * (g * g * 0.5f) * (ta * 0.01f);
    }
    if (t < ta + tc) return a + v * ta * 0.005f + v * (t - ta) * 0.01f;
    float h = (t - ta - tc) / td;
    float w = v * std::cos(h * kQuarterTurn);
    return b - w * td * 0.005f + w * (h - h * h * 0.5f) * (td * 0.01f);
}

ZWPhysicsLink* Segment(ZWMap* map, const QenMover& m, int entry) {
    const MoverPathEntry* e = m.path.At(entry);
    return e ? GetLinkRecord(map, e->segment) : nullptr;
}

bool IsSegmentKind(const ZWPhysicsLink* l) {
    return l && (int32_t(l->kind) == kLinkTrack || int32_t(l->kind) == kLinkSplineTrack);
}

// The segment a record's C names (uid table 32), -1 none.
int NextSegment(ZWMap* map, const ZWPhysicsLink& l) {
    if (l.refTable[2] != kLinkTableLink) return -1;
    int i = ResolveLinkRef(map, kLinkTableLink, l.refUid[2]);
    return IsSegmentKind(GetLinkRecord(map, i)) ? i : -1;
}

Vec3 TrackAxis(const ZWPhysicsLink& s) { return Vec3Cross(Vec3FromVec4(s.axis2), Vec3FromVec4(s.axis1)); }

const ZWSpline* SegmentSpline(ZWMap* map, const ZWPhysicsLink& s) {
    return s.refTable[1] == kLinkTableSpline ? GetLinkSpline(map, ResolveLinkPart(map, s, 1)) : nullptr;
}

// The spline's frame at f: its forward and side, and the up that completes them.
LinkFrame SplineFrame(const ZWSpline& s, float f) {
    Vec3 side, forward;
    s.GetFrameAtFraction(f, side, forward);
    return {{forward, Vec3Cross(side, forward), side}};
}

bool Reversed(const ZWPhysicsLink& record, const QenMover& m) {
    const MoverPathEntry* e = m.path.At(m.current);
    bool running = (record.flags & kMoverReverse) != 0;
    return e && e->reversed ? !running : running;
}

// The time on the current segment as a profile time: 0 .. total, from its end when run backwards.
float ProfileTime(const ZWPhysicsLink& record, const QenMover& m) {
    bool reversed = Reversed(record, m);
    if (m.time < m.delay) return reversed ? float(m.total) : 0.0f;
    float u = float(m.time - m.delay);
    return reversed ? float(m.total) - u : u;
}

void SetupSegment(QenMover& m, PhysRigidBody* body) {
    ZWMap* map = LinkMap();
    ZWPhysicsLink* record = GetLinkRecord(map, m.recordIndex);
    ZWPhysicsLink* s = Segment(map, m, m.current);
    if (!record || !s) return;
    m.splineIndex = int32_t(s->kind) == kLinkSplineTrack && s->refTable[1] == kLinkTableSpline ? ResolveLinkPart(map, *s, 1) : -1;
    const int32_t saved = int32_t(record->elapsed * 100.0f);
    if (m.splineIndex >= 0 && saved > 0) s->elapsed = s->startDelay + float(saved) * 0.01f;
    m.time = int32_t(s->elapsed * 100.0f);
    m.total = int32_t(s->moveTime * 100.0f);
    m.accel = int32_t(s->accelTime * 100.0f);
    m.decel = int32_t(s->decelTime * 100.0f);
    m.cruise = m.total - m.accel - m.decel;
    m.delay = int32_t(s->startDelay * 100.0f);
    if (body) {
        ZWContent* c = MoverContent(map, m);
        PhysicsBodyRecord* holder = FindBodyRecordOfRigidBody(body);
        PhysicsBodyRecord* own = c ? GetPhysicsBodyByHandle(c->modelInstance) : nullptr;
        if (!holder) m.body = nullptr;
        else if (own && own->kind == kBodyRecordKindContent && own->motionMode != 2) SetContentBodyMotion(own->modelHandle, 2);
    }
    // The content keeps its rotation against the spline's frame as it was at the segment's start.
    const ZWSpline* spline = GetLinkSpline(map, m.splineIndex);
    if (spline && (s->flags & kLinkOption800)) {
        ZWContent* c = MoverContent(map, m);
        LinkFrame content = c ? FrameOfAxes(Vec3FromVec4(c->orientationA), Vec3FromVec4(c->orientationB)) : IdentityFrame();
        float f = MoveProfile(ProfileTime(*record, m), m, 0.0f, 1.0f);
        StoreFrame(MultiplyFrames(content, TransposeFrame(SplineFrame(*spline, f))), m.splineFrame);
    }
}

void SwitchPath(QenMover& m, ZWPhysicsLink& record, bool clearPause) {
    record.arrivals = 0;
    m.time = (record.flags & kLinkOption100) ? 0 : m.delay + m.total;
    int next = m.nextRecord;
    m.nextRecord = -1;
    StartMover(next, m, m.body, 1);
    if (clearPause) {
        record.flags &= ~kMoverPaused;
        if (m.switchMode == 1) record.flags &= ~kMoverReverse;
    }
}

void EnterEntry(QenMover& m, int next) {
    ZWMap* map = LinkMap();
    const int32_t span = m.delay + m.total;
    const int32_t t = span > 0 ? m.time % span : 0;
    if (ZWPhysicsLink* old = Segment(map, m, m.current)) old->elapsed = float(t) * 0.01f;
    m.current = next;
    SetupSegment(m, m.body);
    m.time = t;
}

void AdvanceMover(QenMover& m, ZWPhysicsLink& record, bool loop) {
    ZWMap* map = LinkMap();
    const bool reversed = (record.flags & kMoverReverse) != 0;
    int next = reversed ? m.current - 1 : m.current + 1;
    if (next >= 0 && next < m.path.Count()) {
        EnterEntry(m, next);
        return;
    }
    record.arrivals += 1;
    record.flags |= kMoverArrived;
    const int32_t span = m.delay + m.total;
    if (!loop) {
        record.flags |= kMoverPaused;
        if (record.flags & kLinkOption100) record.flags ^= kMoverReverse, m.time = 0;
        else m.time = span;
        return;
    }
    if (record.flags & kLinkOption100) {
        record.flags ^= kMoverReverse;
        m.time = span > 0 ? m.time % span : 0;
        return;
    }
    next = reversed ? m.path.Count() - 1 : 0;
    if (ZWContent* c = MoverContent(map, m)) {
        Vec3 at = LinkPlacedPosition(record, 0);
        if (next != m.start)
            if (const ZWPhysicsLink* s = Segment(map, m, next)) SegmentEnds(*s, &at, nullptr);
        c->position = V4(at, c->position.w);
    }
    EnterEntry(m, next);
}

}  // namespace

float MoveProfile(float t, const QenMover& m, float a, float b) {
    return Profile(t, float(m.accel), float(m.cruise), float(m.decel), float(m.total), a, b);
}

Vec3 MoveProfilePoint(float t, const QenMover& m, const Vec3& a, const Vec3& b) {
    if (t < 0.0f) return a;
    return MakeVec3(MoveProfile(t, m, a.x, b.x), MoveProfile(t, m, a.y, b.y), MoveProfile(t, m, a.z, b.z));
}

int32_t TimeAtFraction(const ZWPhysicsLink& r, float f) {
    const int32_t total = int32_t(r.moveTime * 100.0f), ta = int32_t(r.accelTime * 100.0f), td = int32_t(r.decelTime * 100.0f);
    const int32_t tc = total - ta - td;
    int32_t lo = 0, hi = total;
    while (hi - lo > 1) {
        int32_t mid = lo + (hi - lo) / 2;
        float v = Profile(float(mid), float(ta), float(tc), float(td), float(total), 0.0f, 1.0f);
        if (v == f) return mid;
        if (f < v) hi = mid;
        else lo = mid;
    }
    return lo;
}

void SegmentEnds(const ZWPhysicsLink& s, Vec3* start, Vec3* end) {
    Vec3 a = Vec3FromVec4(s.position), b = a;
    if (int32_t(s.kind) == kLinkSplineTrack) {
        if (const ZWSpline* spline = SegmentSpline(LinkMap(), s)) a = SplinePointAt(*spline, 0.0f), b = SplinePointAt(*spline, 1.0f);
    } else {
        b = Vec3Add(a, Vec3Scale(TrackAxis(s), LinkParamFloat(s, 2) - LinkParamFloat(s, 1)));
    }
    if (start) *start = a;
    if (end) *end = b;
}

Vec3 NearestTrackPoint(const ZWPhysicsLink& s, const Vec3& point) {
    if (s.flags & kLinkOption400)
        if (const ZWSpline* spline = SegmentSpline(LinkMap(), s)) return SplinePointAt(*spline, NearestSplineFraction(*spline, point));
    Vec3 n = TrackAxis(s);
    Vec3 start = Vec3Add(Vec3FromVec4(s.position), Vec3Scale(n, LinkParamFloat(s, 1)));
    float along = Vec3Dot(Vec3Sub(point, start), n);
    float length = LinkParamFloat(s, 2) - LinkParamFloat(s, 1);
    along = along < 0.0f ? 0.0f : (along > length ? length : along);
    if (!(along == along)) along = 0.0f;
    return Vec3Add(start, Vec3Scale(n, along));
}

int StartMover(int r, QenMover& m, PhysRigidBody* body, int restart) {
    ZWMap* map = LinkMap();
    ZWPhysicsLink* l = GetLinkRecord(map, r);
    if (!l) return 0;
    const int records = GetLinkRecordCount(map);
    int from = IsSegmentKind(l) ? r : (int32_t(l->kind) == kLinkTrackChain ? NextSegment(map, *l) : -1);
    if (from < 0) return 0;
    // Back to the first segment: the segment whose C names the current one, until none does or the
    // walk comes round again.
    int first = from;
    for (int steps = 0; steps < records; ++steps) {
        const ZWPhysicsLink* cur = GetLinkRecord(map, first);
        int before = -1;
        for (int k = 0; k < records && before < 0; ++k) {
            const ZWPhysicsLink* p = GetLinkRecord(map, k);
            if (IsSegmentKind(p) && p->refTable[2] == kLinkTableLink && p->refUid[2] == cur->uid) before = k;
        }
        if (before < 0 || before == from) break;
        first = before;
    }
    m.path.Clear();
    m.path.PushBack(MoverPathEntry{first, 0});
    // Forward along the C references; a segment met again ends the path (the ring is walked once).
    for (int guard = 0; guard < records; ++guard) {
        const MoverPathEntry last = *m.path.At(m.path.Count() - 1);
        const ZWPhysicsLink* p = GetLinkRecord(map, last.segment);
        int n = NextSegment(map, *p);
        bool seen = n < 0;
        for (const MoverPathEntry& e : m.path) seen = seen || e.segment == n;
        if (seen) break;
        Vec3 ps, pe, ns, ne;
        SegmentEnds(*p, &ps, &pe);
        SegmentEnds(*GetLinkRecord(map, n), &ns, &ne);
        const Vec3 end = last.reversed ? ps : pe;
        m.path.PushBack(MoverPathEntry{n, Vec3DistanceSquared(ns, end) > Vec3DistanceSquared(ne, end) ? 1 : 0});
    }
    const int named = restart ? r : (int32_t(l->kind) == kLinkTrackChain ? NextSegment(map, *l) : r);
    m.start = 0;
    for (int k = 0; k < m.path.Count(); ++k)
        if (m.path.At(k)->segment == named) m.start = k;
    m.current = m.start;
    m.body = body;
    SetupSegment(m, body);
    return 1;
}

int CreateMover(int recordIndex, int contentIndex, PhysRigidBody* body) {
    ZWMap* map = LinkMap();
    ZWPhysicsLink* l = GetLinkRecord(map, recordIndex);
    ZWContent* c = map ? map->GetContent(contentIndex) : nullptr;
    if (!l || !c) return 0;
    QenMover fresh = {};
    fresh.path.Init();
    fresh.recordIndex = recordIndex;
    fresh.body = body;
    fresh.contentIndex = contentIndex;
    fresh.time = int32_t(l->elapsed * 100.0f);
    fresh.splineIndex = -1;
    fresh.nextRecord = -1;
    int k = g_QenLinkSystem.movers.PushBack(fresh);
    QenMover* m = g_QenLinkSystem.movers.At(k);
    if (!m) {
        fresh.path.Free();
        return 0;
    }
    if (!StartMover(recordIndex, *m, body, 0)) {
        m->path.Free();
        g_QenLinkSystem.movers.RemoveAt(k);
        return 0;
    }
    if (const ZWPhysicsLink* s = Segment(map, *m, m->current)) {
        Vec3 stored = LinkPlacedPosition(*l, 0);
        Vec3 d = Vec3Sub(stored, NearestTrackPoint(*s, stored));
        Vec3 forward = Vec3FromVec4(c->orientationA), up = Vec3FromVec4(c->orientationB);
        m->offset[0] = Vec3Dot(d, forward);
        m->offset[1] = Vec3Dot(d, up);
        m->offset[2] = Vec3Dot(d, Vec3Cross(forward, up));
    }
    m->time = int32_t(l->elapsed * 100.0f);
    return 1;
}

void QenLinkSystem::StepMovers(float dt) {
    ZWMap* map = LinkMap();
    for (int k = 0; k < movers.Count(); ++k) {
        QenMover& m = *movers.At(k);
        ZWPhysicsLink* record = GetLinkRecord(map, m.recordIndex);
        if (!record || (record->flags & kLinkDisabled) || m.total == 0) continue;
        ZWContent* c = MoverContent(map, m);
        const uint32_t* sounds = record->params + 4;
        if (record->flags & kMoverPaused) {
            if (m.soundOn) StopLinkSound(m.recordIndex), m.soundOn = 0;
        } else {
            // Whole hundredths advance the time; the rest is carried, so that short steps add up.
            float hundredths = dt * 100.0f + m.timeCarry;
            int32_t whole = int32_t(hundredths);
            m.timeCarry = hundredths - float(whole);
            m.time += whole;
            record->flags &= ~kMoverArrived;
            if (m.time >= m.delay && !m.soundOn && c) StartLinkSound(m.recordIndex, Vec3FromVec4(c->position), sounds), m.soundOn = 1;
            if (m.time >= m.delay + m.total) {
                bool reversed = (record->flags & kMoverReverse) != 0;
                AdvanceMover(m, *record, (record->flags & kLinkOption200) || ((record->flags & kMoverLoopForward) && !reversed));
            }
            if (m.nextRecord >= 0 && (record->flags & kMoverArrived)) {
                bool reversed = (record->flags & kMoverReverse) != 0;
                if ((m.switchMode == 0 && !reversed) || (m.switchMode == 1 && reversed)) SwitchPath(m, *record, true);
            }
        }
        const ZWPhysicsLink* p = Segment(map, m, m.current);
        if (!p || !c) continue;
        Vec3 start, end;
        SegmentEnds(*p, &start, &end);
        if (!(p->flags & kLinkOption400)) {
            Vec3 n = TrackAxis(*p);
            start = Vec3Add(Vec3FromVec4(p->position), Vec3Scale(n, LinkParamFloat(*p, 1)));
            end = Vec3Add(Vec3FromVec4(p->position), Vec3Scale(n, LinkParamFloat(*p, 2)));
        }
        Vec3 forward = LinkPlacedAxis(*record, 0, 0), up = LinkPlacedAxis(*record, 0, 1);
        const float u = ProfileTime(*record, m);
        if (m.time < m.delay) {
            if (m.soundOn) StopLinkSound(m.recordIndex), m.soundOn = 0;
            record->elapsed = float(m.time) * 0.01f;
        } else {
            record->elapsed = float(m.time - m.delay) * 0.01f;
        }
        Vec3 point;
        bool follows = false;
        const ZWSpline* spline = GetLinkSpline(map, m.splineIndex);
        if ((p->flags & kLinkOption400) && spline) {
            float f = MoveProfile(u, m, 0.0f, 1.0f);
            point = SplinePointAt(*spline, f);
            if (p->flags & kLinkOption800) {
                LinkFrame axes = MultiplyFrames(LoadFrame(m.splineFrame), SplineFrame(*spline, f));
                forward = axes.r[0], up = axes.r[1];
                follows = true;
            }
        } else {
            point = MoveProfilePoint(u, m, start, end);
        }
        if (!follows) {
            float f = MoveProfile(u, m, 0.0f, 1.0f);
            const Vec3 axes[3] = {MakeVec3(1, 0, 0), MakeVec3(0, 1, 0), MakeVec3(0, 0, 1)};
            for (int axis : {2, 0, 1}) {
                forward = RotateAbout(forward, axes[axis], p->spin[axis] * f);
                up = RotateAbout(up, axes[axis], p->spin[axis] * f);
            }
        }
        Vec3 side = Vec3Cross(forward, up);
        Vec3 position = Vec3Add(point, Vec3Add(Vec3Add(Vec3Scale(forward, m.offset[0]), Vec3Scale(up, m.offset[1])),
                                                Vec3Scale(side, m.offset[2])));
        c->position = V4(position, c->position.w);
        c->orientationA = V4(forward);
        c->orientationB = V4(up);
        if (!m.body) m.modelDirty = 1;
        if (m.soundOn) MoveLinkSound(m.recordIndex, position);
        if (m.nextRecord >= 0 && m.switchMode == 2) SwitchPath(m, *record, false);
    }
}

QenMover* FindMoverOf(int recordIndex) {
    for (QenMover& m : g_QenLinkSystem.movers)
        if (m.recordIndex == recordIndex) return &m;
    return nullptr;
}

void DropMoversOf(int recordIndex) {
    KLTArrayOf<QenMover>& list = g_QenLinkSystem.movers;
    for (int k = list.Count() - 1; k >= 0; --k) {
        QenMover* m = list.At(k);
        if (m->recordIndex != recordIndex) continue;
        StopLinkSound(m->recordIndex);
        m->path.Free();
        list.RemoveAt(k);
    }
}

void DropAllMovers() {
    for (QenMover& m : g_QenLinkSystem.movers) {
        StopLinkSound(m.recordIndex);
        m.path.Free();
    }
    g_QenLinkSystem.movers.Clear();
}

void RefreshMoverTiming(int recordIndex) {
    const ZWPhysicsLink* l = GetLinkRecord(LinkMap(), recordIndex);
    QenMover* m = FindMoverOf(recordIndex);
    if (!l || !m) return;
    m->time = int32_t(l->elapsed * 100.0f);
    m->total = int32_t(l->moveTime * 100.0f);
    m->accel = int32_t(l->accelTime * 100.0f);
    m->decel = int32_t(l->decelTime * 100.0f);
    m->cruise = m->total - m->accel - m->decel;
    m->delay = int32_t(l->startDelay * 100.0f);
}

namespace {

// The owner of the queue's requests for streamed movers' content.
constexpr int32_t kMoverOwnerKey = 0x4D4F5645;  // "MOVE"

// The background queue placed a streamed mover's content: its body follows the path keyframed.
void MoverBodyPlaced(BGContentRequest* request) {
    if (!request || request->state != kBGPlaced) return;
    QenMover* m = FindMoverOf(int(request->callbackData));
    ZWMap* map = LinkMap();
    const ZWContent* c = m && map ? map->GetContent(m->contentIndex) : nullptr;
    const PhysicsBodyRecord* record = c && c->modelInstance ? GetPhysicsBodyByHandle(c->modelInstance) : nullptr;
    if (!record || !record->body) return;
    SetContentBodyMotion(record->modelHandle, 2);
    m->body = record->body;
}

}  // namespace

void StreamMoverContent(QenMover& m) {
    ZWMap* map = LinkMap();
    ZWContent* c = MoverContent(map, m);
    if (!c) return;
    int region = map->GetRegionAtFocus(Vec3FromVec4(c->position));
    ZWRegion* r = map->GetRegion(region);
    bool loaded = region < 0 || (r && r->loaded);
    if (!c->modelInstance) {
        if (!loaded || !CreateContentModel(*map, m.contentIndex)) return;
        // Its body comes from the background content queue, made keyframed once placed.
        GetBGContentQueue().AddForContent(*map, kMoverOwnerKey, m.contentIndex, MoverBodyPlaced,
                                          uint32_t(m.recordIndex));
        return;
    }
    if (loaded) return;
    RetireBodyRecordByHandle(c->modelInstance);
    DeleteModelInstance(ModelInstanceHandle(c->modelInstance));
    c->modelInstance = 0;
    m.body = nullptr;
}
