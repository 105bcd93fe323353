#pragma once
// A live physics world on a fresh map for each test, with the character hooks cleared; the world,
// its region collision, death fields and body records are taken down afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "game/game_update.h"
#include "physics/body_records.h"
#include "physics/death_fields.h"
#include "physics/physics_characters.h"
#include "physics/physics_lock.h"
#include "physics/physics_step.h"
#include "physics/physics_world.h"
#include "physics/region_collision.h"
#include "platform/physics/phys_world.h"
#include "world/map.h"
#include "world/water_surface.h"

class PhysicsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ResetPhysicsWorldForTests();
        g_PhysicsCharacterHooks = {};
        g_PhysicsStepHooks = {};
        map.reset(NewMap());
        map->SelectArea(0);
        StartPhysicsWorld(map.get());
        ASSERT_NE(GetPhysicsWorld(), nullptr);
    }
    // The map the world starts on: a plain map, or a game map where a test reads the act's game records.
    virtual ZWMap* NewMap() { return new ZWMap; }
    void TearDown() override {
        ResetPhysicsWorldForTests();
        g_PhysicsCharacterHooks = {};
        g_PhysicsStepHooks = {};
        // What a test's InstallPhysicsHooks filled goes back to the map's own collision and no game hooks.
        SetRegionPieceSource(FillRegionPiecesFromRects);
        ClearGamePhaseHooks();
        map->ClearContents();
        map.reset();
        EXPECT_EQ(PhysLiveBodyCount(), 0);
    }
    int AddRect(float x1, float y1, float x2, float y2, float base, float top, uint32_t uid) {
        int i = map->AddRect();
        ZWRect* r = map->GetRect(i);
        r->x1 = x1, r->y1 = y1, r->x2 = x2, r->y2 = y2, r->base = base, r->top = top;
        r->uid = uid;
        return i;
    }
    // The region's one water source: an enabled jet at (0, 0, 1) m along +x at the speed (none for a speed of 0 with
    // `on` false), its radius and head in game units.
    void SetOneJet(int region, float speed, float radius = 100, float head = 400, bool on = true) {
        ZWAreaColumn<ZWWaterSource>& column = map->m_waterSources;
        column.count[0] = 0;
        map->GetRegionWaterSources(region)->Clear();
        if (!on) return;
        ++column.count[0];
        ASSERT_EQ(column.GrowToCount(0, 16), 1);
        ZWWaterSource* s = column.At(0, 0);
        *s = ZWWaterSource{};
        s->position = {0, 0, -100, 0};
        std::memcpy(&s->fileValue2, &radius, 4);
        std::memcpy(&s->fileValues3[0], &head, 4);
        SetWaterSourceFlags(*s, (10u << 16) | 2u);
        s->vector = {speed, 0, 0, 0};
        map->GetRegionWaterSources(region)->PushBack(0);
    }
    // Runs one step request of the given ticks on the calling thread.
    void Step(float ticks = 1.0f) {
        RequestPhysicsStep(ticks);
        WaitPhysicsStep();
    }
    PhysRigidBody* AddBody(PhysShape* shape, int32_t motion, const Vec3& at, uint32_t info) {
        PhysBodyDesc d;
        d.shape = shape;
        d.motion = motion;
        d.position = at;
        d.filterInfo = info;
        PhysRigidBody* b = PhysRigidBody::Create(d);
        shape->Release();
        {
            PhysicsWriteScope write;
            GetPhysicsWorld()->AddBody(b);
        }
        b->Release();
        return b;
    }
    std::unique_ptr<ZWMap> map;
};
