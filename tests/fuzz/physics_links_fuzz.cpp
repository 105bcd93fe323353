// Physics links: the checkpoint's link section (ReadLinkSection) on a map of a few link records, and link records
// made of the bytes built into the world (BuildLink), stepped and taken down again. The first byte picks the reader:
// even the section (the rest of the input), odd the records (then a knot count byte for the map's spline and the
// records, 160 bytes each: kind, flags, the three references as a table byte and an index byte, position, two axes,
// spin, sixteen parameter words and five times; movers' streaming bit is dropped). After the records are taken down
// the world holds what it held.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "app/core/byte_io.h"
#include "app/core/engine_heap.h"
#include "physics/body_records.h"
#include "physics/content_bodies.h"
#include "physics/links/link_checkpoint.h"
#include "physics/links/link_system.h"
#include "physics/links/ropes.h"
#include "physics/physics_lock.h"
#include "physics/physics_world.h"
#include "platform/physics/phys_world.h"
#include "tests/fuzz/fuzz_support.h"
#include "world/map.h"
#include "world/uid_table.h"

namespace {

constexpr int kMaxRecords = 6;
constexpr size_t kRecordBytes = 160;
constexpr uint32_t kFirstContentUid = 11, kSplineUid = 50, kFirstLinkUid = 70;
const int32_t kTables[8] = {0, kLinkTableContent, kLinkTableLight, kLinkTableSpline, kLinkTableSource,
                            kLinkTableParticles, kLinkTableLink, kLinkTableWorld};

std::unique_ptr<ZWMap> g_map;

float F(ByteReader& r) {
    float v = 0;
    r.F32(v);
    return v;
}
uint8_t B(ByteReader& r) {
    uint8_t v = 0;
    r.U8(v);
    return v;
}

// Two content items with bodies and a spline of 0..3 knots, on a fresh map.
void FreshMap(int knots) {
    g_QenLinkSystem.Clear();
    ClearBodyRecords();
    if (g_map) g_map->ClearContents();
    g_map.reset(new ZWMap);
    g_map->SelectArea(0);
    ResetPhysicsWorldForTests();
    StartPhysicsWorld(g_map.get());
    for (uint32_t k = 0; k < 2; ++k) {
        const Vec4 forward = {1, 0, 0, 0}, up = {0, 0, -1, 0}, at = {float(k) * 100.0f, 0, -100, 0};
        int c = g_map->AddContent(up, 0, 0, at, forward, 0);
        ZWContent* item = g_map->GetContent(c);
        item->uid = kFirstContentUid + k;
        item->modelInstance = 200 + k;
        UidTableAdd(kUidContent, item->uid, c);
        CreateBoxContentBody(c, 0.1f, 1 + int32_t(k), 1.0f);
    }
    ++g_map->m_splines.count[0];
    g_map->m_splines.GrowToCount(0, 16);
    ZWSpline* s = g_map->m_splines.At(0, 0);
    std::memset(static_cast<void*>(s), 0, sizeof *s);
    s->uid = kSplineUid;
    if (knots > 0) {
        s->knots = static_cast<ZWSplineKnot*>(EngineHeapAlloc(sizeof(ZWSplineKnot) * size_t(knots)));
        for (int k = 0; k < knots; ++k) s->knots[k].position = {float(k) * 150.0f, 20.0f * float(k), -300.0f + 50.0f * float(k), 0};
        s->knotCount = knots;
        s->tangentMode = 2;
        s->UpdateLengths();
    }
    UidTableAdd(kUidSpline, kSplineUid, 0);
}

ZWConstraint* AddRecord(uint32_t uid) {
    ++g_map->m_constraints.count[0];
    g_map->m_constraints.GrowToCount(0, 16);
    int i = g_map->m_constraints.count[0] - 1;
    ZWConstraint* c = g_map->m_constraints.At(0, i);
    std::memset(static_cast<void*>(c), 0, sizeof *c);
    c->uid = uid;
    UidTableAdd(kUidConstraint, uid, i);
    return c;
}

// The uid a reference byte names in its table: content items, the spline or another record.
uint32_t RefUid(int32_t table, uint8_t index) {
    switch (table) {
    case kLinkTableContent: return kFirstContentUid + index % 3;
    case kLinkTableSpline: return kSplineUid + index % 2;
    case kLinkTableLink: return kFirstLinkUid + index % (kMaxRecords + 1);
    default: return index;
    }
}

void RunLinks(int frames) {
    QenLinkSystem& s = g_QenLinkSystem;
    for (int f = 0; f < frames; ++f) {
        s.ProcessDeactivations();
        s.ProcessActivations();
        {
            PhysicsWriteScope write;
            s.StepMovers(0.033333335f);
            s.StepRopes();
            GetPhysicsWorld()->Step(0.033333335f);
        }
        s.SyncLinkModels();
        s.UpdateRopes(0.033333335f);
        s.StepAttachments();
    }
}

void BuildRecords(ByteReader& r) {
    FreshMap(B(r) % 4);
    const int bodies = GetPhysicsWorld()->BodyCount();
    int n = 0;
    while (n < kMaxRecords && r.Remaining() >= kRecordBytes) {
        ZWConstraint* c = AddRecord(kFirstLinkUid + uint32_t(n));
        c->kind = B(r) % 16;
        r.U32(c->flags);
        c->flags &= ~kMoverStreams;  // no model runtime here: movers keep their content
        for (int k = 0; k < 3; ++k) {
            c->refTable[k] = kTables[B(r) % 8];
            c->refUid[k] = RefUid(c->refTable[k], B(r));
        }
        for (Vec4* v : {&c->position, &c->axis1, &c->axis2}) v->x = F(r), v->y = F(r), v->z = F(r);
        for (float& f : c->spin) f = F(r);
        for (uint32_t& w : c->params) r.U32(w);
        c->moveTime = F(r), c->startDelay = F(r), c->accelTime = F(r), c->decelTime = F(r), c->elapsed = F(r);
        r.Skip(kRecordBytes - 1 - 4 - 6 - 48 - 64 - 20);
        ++n;
    }
    g_QenLinkSystem.ResetLinkRecords();
    for (int i = 0; i < n; ++i) g_QenLinkSystem.QueueActivation(i);
    RunLinks(3);
    for (int i = 0; i < n; ++i) g_QenLinkSystem.QueueDeactivation(i);
    RunLinks(1);
    g_QenLinkSystem.Clear();
    if (GetPhysicsWorld()->BodyCount() != bodies || GetPhysicsWorld()->ConstraintCount() != 0) std::abort();
}

void ReadSection(const uint8_t* data, size_t size) {
    FreshMap(2);
    for (int i = 0; i < 3; ++i) AddRecord(kFirstLinkUid + uint32_t(i))->kind = uint32_t(i == 2 ? kLinkTrackChain : kLinkRope);
    uint8_t* block = nullptr;
    uint32_t written = 0;
    if (!WriteLinkSection(&block, &written)) std::abort();
    // The writer's own section always reads back.
    if (ReadLinkSection(block, written) != 1) std::abort();
    EngineHeapFree(block);
    ReadLinkSection(data, uint32_t(size));
    RunLinks(1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    if (data[0] % 2 == 0) {
        ReadSection(data + 1, size - 1);
    } else {
        ByteReader r(data + 1, size - 1);
        BuildRecords(r);
    }
    g_QenLinkSystem.Clear();
    return 0;
}

namespace {

std::vector<uint8_t> Section(const std::vector<uint32_t>& words) {
    ByteWriter w;
    for (uint32_t v : words) w.U32(v);
    return w.Bytes();
}

// One record in the layout BuildRecords reads.
void PutRecord(ByteWriter& w, uint8_t kind, uint32_t flags, const uint8_t refs[6], const float position[3],
               const float axes[6], const std::vector<uint32_t>& params, const float times[5]) {
    const size_t start = w.Size();
    w.U8(kind);
    w.U32(flags);
    for (int k = 0; k < 6; ++k) w.U8(refs[k]);
    for (int k = 0; k < 3; ++k) w.F32(position[k]);
    for (int k = 0; k < 6; ++k) w.F32(axes[k]);
    for (int k = 0; k < 3; ++k) w.F32(0.0f);
    for (int k = 0; k < 16; ++k) w.U32(k < int(params.size()) ? params[size_t(k)] : 0xFFFFFFFFu);
    for (int k = 0; k < 5; ++k) w.F32(times[k]);
    w.Zeros(kRecordBytes - (w.Size() - start));
}

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

}  // namespace

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    seeds.Add("section_empty", {0}, Section({0}));
    seeds.Add("section_two", {0}, Section({2, kFirstLinkUid, 0x4043u, 150, 2, 3, kFirstLinkUid + 2, 0x30000u, 75, 1, 0}));
    seeds.Add("section_huge_count", {0}, Section({0x0CCCCCCDu, kFirstLinkUid, 0, 0, 0, 0}));
    const float at[3] = {0, 0, -250}, axes[6] = {0, 1, 0, 0, 0, -1}, times[5] = {1, 0, 0.2f, 0.2f, 0};
    ByteWriter joints;
    joints.U8(3);
    const uint8_t contentA[6] = {1, 0, 0, 0, 0, 0}, contentAB[6] = {1, 0, 1, 1, 0, 0}, pathA[6] = {1, 0, 3, 0, 0, 0};
    PutRecord(joints, kLinkBallSocket, 0, contentA, at, axes, {}, times);
    PutRecord(joints, kLinkHinge, 0, contentAB, at, axes, {0, 0, Bits(-30), Bits(30)}, times);
    PutRecord(joints, kLinkPathFollow, 1u << 9, pathA, at, axes, {}, times);
    PutRecord(joints, kLinkSpring, 0, contentA, at, axes, {0, 0, Bits(50), Bits(1)}, times);
    seeds.Add("joints", {1}, joints.Bytes());
    ByteWriter ropes;
    ropes.U8(2);
    const uint8_t ropeRefs[6] = {3, 0, 1, 0, 0, 0}, oneKnot[6] = {3, 0, 0, 0, 0, 0};
    PutRecord(ropes, kLinkRope, 0x900u, ropeRefs, at, axes, {0, 0, 6, 3, Bits(1), 0, Bits(1), 0, 1, Bits(0.5f)}, times);
    PutRecord(ropes, kLinkRope, 0x200u, oneKnot, at, axes, {0, 0, 1, 7, Bits(1)}, times);
    seeds.Add("ropes", {1}, ropes.Bytes());
    ByteWriter movers;
    movers.U8(3);
    const uint8_t mover[6] = {1, 1, 0, 0, 6, 1}, track[6] = {0, 0, 0, 0, 6, 2}, spline[6] = {0, 0, 3, 0, 6, 1};
    PutRecord(movers, kLinkTrackChain, 0x300u, mover, at, axes, {}, times);
    PutRecord(movers, kLinkTrack, 0, track, at, axes, {0, 0, Bits(0), Bits(120)}, times);
    PutRecord(movers, kLinkSplineTrack, 0x800u, spline, at, axes, {}, times);
    const uint8_t attach[6] = {1, 0, 1, 1, 0, 0}, force[6] = {1, 0, 7, 0, 0, 0};
    PutRecord(movers, kLinkAttachFollow, 0x100u, attach, at, axes, {}, times);
    PutRecord(movers, kLinkContentForce, 0, force, at, axes, {0, 0, Bits(10), Bits(300), 0, Bits(5)}, times);
    seeds.Add("movers_and_attachments", {1}, movers.Bytes());
}
