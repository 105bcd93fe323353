#pragma once
// A live physics world on a fresh map with content bodies and link records made by hand, the
// link runtime cleared around each test and its step hooks in place.
#include <gtest/gtest.h>

#include <cstring>

#include "app/core/engine_heap.h"
#include "audio/game/sound_requests.h"
#include "physics/content_bodies.h"
#include "physics/links/link_services.h"
#include "physics/links/link_system.h"
#include "physics/links/ropes.h"
#include "platform/physics/phys_body.h"
#include "tests/physics/physics_fixture.h"
#include "world/uid_table.h"

class LinkFixture : public PhysicsFixture {
protected:
    void SetUp() override {
        PhysicsFixture::SetUp();
        g_QenLinkSystem.Clear();
        ResetCollectionCounts();
        // The links' tracked sounds are the game sound system's slots, as in the game.
        m_soundHooks = g_LinkSoundHooks;
        InstallLinkTrackedSounds();
        GameSound::FreeAllTrackedSounds();
        ClearSoundRequests();
        g_PhysicsStepHooks.stepMovers = [](float dt) { g_QenLinkSystem.StepMovers(dt); };
        g_PhysicsStepHooks.stepRopes = [](float) { g_QenLinkSystem.StepRopes(); };
        g_PhysicsStepHooks.hitRope = [](PhysRigidBody* b, float s, const Vec4& v) { HitRope(b, s, v); };
        map->m_constraints.count[0] = 0;
    }
    void TearDown() override {
        g_QenLinkSystem.Clear();
        GameSound::FreeAllTrackedSounds();
        ClearSoundRequests();
        g_LinkSoundHooks = m_soundHooks;
        ClearBodyRecords();
        ClearContentShapeCache();
        PhysicsFixture::TearDown();
    }
    // A content item with a 20 cm box body (motion 1 dynamic, 2 keyframed) at a game point.
    int Content(uint32_t uid, const Vec3& at, int32_t motion = 1) {
        const Vec4 forward = {1, 0, 0, 0}, up = {0, 0, -1, 0}, p = {at.x, at.y, at.z, 0};
        int c = map->AddContent(up, 0, 0, p, forward, 0);
        ZWContent* item = map->GetContent(c);
        item->uid = uid;
        item->modelInstance = ++m_handle;
        item->region = -1;
        UidTableAdd(kUidContent, uid, c);
        EXPECT_NE(CreateBoxContentBody(c, 0.1f, motion, 1.0f), nullptr);
        return c;
    }
    void Hide(int content) { map->GetContent(content)->attributes |= 0x4u; }
    ZWConstraint* Link(uint32_t uid, uint32_t kind, const Vec3& at) {
        int a = 0;
        ++map->m_constraints.count[a];
        map->m_constraints.GrowToCount(a, 16);
        int i = map->m_constraints.count[a] - 1;
        ZWConstraint* c = map->m_constraints.At(a, i);
        std::memset(static_cast<void*>(c), 0, sizeof *c);
        c->uid = uid, c->kind = kind;
        c->position = {at.x, at.y, at.z, 0};
        for (int k = 0; k < 3; ++k) c->refUid[k] = 0xFFFFFFFFu;
        c->params[3] = 0xFFFFFFFFu;  // param2: no rope cut
        for (int k = 4; k < 7; ++k) c->params[k] = 0xFFFFFFFFu;
        UidTableAdd(kUidConstraint, uid, i);
        return c;
    }
    static void Ref(ZWConstraint* c, int n, int32_t table, uint32_t uid) { c->refTable[n] = table, c->refUid[n] = uid; }
    static void Param(ZWConstraint* c, int n, float v) { SetLinkParamFloat(*c, n, v); }
    static void ParamInt(ZWConstraint* c, int n, int32_t v) { SetLinkParamInt(*c, n, v); }
    int Index(const ZWConstraint* c) { return map->FindIndexByUid(kUidConstraint, c->uid); }
    ZWConstraint* Record(uint32_t uid) { return map->m_constraints.At(0, map->FindIndexByUid(kUidConstraint, uid)); }
    void Spline(uint32_t uid, const Vec3* points, int n, bool closed = false) {
        int a = 0;
        ++map->m_splines.count[a];
        map->m_splines.GrowToCount(a, 16);
        ZWSpline* s = map->m_splines.At(a, map->m_splines.count[a] - 1);
        std::memset(static_cast<void*>(s), 0, sizeof *s);
        s->uid = uid;
        s->knots = static_cast<ZWSplineKnot*>(EngineHeapAlloc(sizeof(ZWSplineKnot) * size_t(n)));
        for (int k = 0; k < n; ++k) s->knots[k].position = {points[k].x, points[k].y, points[k].z, 0};
        s->knotCount = n;
        s->tangentMode = 2;
        if (closed) s->flags |= kZWSplineClosed;
        s->UpdateLengths();
        UidTableAdd(kUidSpline, uid, map->m_splines.count[a] - 1);
    }
    // The records' placements captured and the activation queue run once.
    void Activate(ZWConstraint* c) {
        g_QenLinkSystem.QueueActivation(Index(c));
        Process();
    }
    void Process() {
        g_QenLinkSystem.ProcessDeactivations();
        g_QenLinkSystem.ProcessActivations();
    }
    int WorldBodies() { return GetPhysicsWorld()->BodyCount(); }
    int WorldConstraints() { return GetPhysicsWorld()->ConstraintCount(); }
    int32_t m_handle = 100;
    LinkSoundHooks m_soundHooks = {};
};
