#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "placed_object_fixture.h"
#include "script/classes/placed_objects.h"
#include "script/game_func_registry.h"
#include "world/map.h"
#include "world/regions/particle_starts.h"
#include "world/water_surface.h"

namespace {

float F(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}
uint32_t W(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

class LightClass : public PlacedObjectFixture {
protected:
    void SetUp() override {
        PlacedObjectFixture::SetUp();
        light = Append(map->m_lights);
        light->uid = 0x3002;
        light->kind = 2;
        light->position = {100, 200, -300, 0};
        const float colour[4] = {0.5f, 0.25f, 1.0f, 1.0f};
        light->SetColour(colour);
        light->SetVectorPair({1, 0, 0, 0}, {0, 1, 0, 0});
        light->innerRadius = 100.0f, light->radius = 200.0f;
        light->values[1] = W(1.0f);
        light->values[4] = W(0.5f);
        ZWLight* other = Append(map->m_lights);
        other->kind = 5;
        other->valueE = 2;
        Handle("light", kScriptObjectLight, 0);
        Handle("odd", kScriptObjectLight, 1);
        Handle("none", kScriptObjectLight, 2);
        Handle("trigger", kScriptObjectAreaTrigger, 0);
    }
    ZWLight* light = nullptr;
};

TEST_F(LightClass, MethodsReadAndWriteTheLiveWords) {
    RunCases({
        {"", "1,2,3", "light:GetPosition()"},
        {"light:SetPosition({-1, 0.5, 2})", "-1,0.5,2", "light:GetPosition()"},
        {"", "0.5,0.25,1 1", "light:GetColour(), light:GetIntensity()"},
        {"light:SetColour({2, 3, 4}) light:SetIntensity(7)", "2,3,4 7", "light:GetColour(), light:GetIntensity()"},
        {"", "nil nil nil", "light:GetBleed(0), light:GetBleed(3), light:GetBleed()"},
        {"light:SetBleed(2, 0.4) light:SetBleed(3, 9)", "0 0.4 0.5", "light:GetBleed(1), light:GetBleed(2), light:GetDensity()"},
        {"light:SetDistanceFalloff(1, 2.5) light:SetDistanceFalloff(0, 9)", "2.5 2",
         "light:GetDistanceFalloff(1), light:GetDistanceFalloff(2)"},
        {"light:SetAngleFalloff(2, 45)", "0 45", "light:GetAngleFalloff(1), light:GetAngleFalloff(2)"},
        {"", "0", "light:GetShadowIntensity()"},
        {"light:SetShadowIntensity(0.25)", "0.25", "light:GetShadowIntensity()"},
        {"", "Omni Normal <Unknown> Volumetric", "light:GetType(), light:GetEffect(), odd:GetType(), odd:GetEffect()"},
        {"light:SetSlices(12) light:SetDensity(3)", "12 3", "light:GetSlices(), light:GetDensity()"},
        {"", "Light_u3002", "tostring(light)"},
        {"", "0,0,-1", "light:GetDirection()"},
        {"light:SetOrientation({1, 2, 3}, {4, 5, 6})", "1,2,-3 4,5,-6", "light:GetOrientation()"},
    });
    EXPECT_EQ(light->radius, 200.0f);
    EXPECT_EQ(light->innerRadius, 250.0f);
    EXPECT_EQ(F(light->values[1]), 0.75f);
    EXPECT_EQ(light->position.z, -200.0f);
    EXPECT_EQ(light->savedColour[0], 0.5f);  // the placed copy is never touched
}

TEST_F(LightClass, DirectionIsRebuiltFromAVectorAndAZeroVectorChangesNothing) {
    Run("light:SetDirection({0, 0, 0})");
    EXPECT_EQ(light->values5[0], W(1.0f));
    Run("light:SetDirection({0, 0, -2})");
    EXPECT_EQ(Eval("light:GetOrientation()"), "0,-1,0 1,0,0");
    // u x a = -n: the light reads back as (-n.x, -n.y, n.z).
    EXPECT_EQ(Eval("light:GetDirection()"), "0,0,-1");
    Run("light:SetDirection({3, 0, 0})");
    EXPECT_EQ(Eval("light:GetDirection()"), "-1,0,0");
}

TEST_F(LightClass, GetAllFillsTheTableAndUpdateRaisesTheChangedBit) {
    Run("light:SetShadowIntensity(0.25) t = {falloff = {9, 9, 9, 9, 9, 9, 9}} light:GetAll(t) "
        "r = V(t.falloff[1], t.falloff[2], t.falloff[6], t.falloff[7], t.bleed[1], t.vPosition, t.vColour, "
        "t.vDirection, t.intensity)");
    EXPECT_EQ(Global("r"), "1 2 0.75 9 0 1,2,3 0.5,0.25,1 0,0,1 1");
    EXPECT_EQ(Eval("light:GetAll(5)"), "none");
    light->state = 0;
    Run("light:Update()");
    EXPECT_EQ(light->state, 1u);
}

TEST_F(LightClass, HandlesOfAnotherClassUnresolvedHandlesAndNonFiniteNumbersChangeNothing) {
    const ZWLight before = *light;
    RunCases({
        {"", "nil nil nil", "none:GetIntensity(), none:GetType(), LightObject.GetType(trigger)"},
        {"", "nil", "LightObject.GetIntensity()"},
        {"light:SetIntensity(0/0) light:SetColour({1/0, 0, 0}) light:SetPosition({0, 0/0, 0}) "
         "light:SetDistanceFalloff(1, 1/0) light:SetDirection({0/0, 1, 0}) light:SetOrientation({1, 2, 3}, {0/0, 0, 0}) "
         "light:SetShadowIntensity(-1/0) light:SetBleed(1, 0/0) light:SetDensity(0/0) light:SetAngleFalloff(1, 1/0) "
         "LightObject.SetIntensity(trigger, 5) none:SetIntensity(5) light.SetIntensity('x', 5)",
         "1", "light:GetIntensity()"},
    });
    EXPECT_EQ(std::memcmp(&before, light, sizeof before), 0);
}

class TriggerClass : public PlacedObjectFixture {
protected:
    void SetUp() override {
        PlacedObjectFixture::SetUp();
        for (int k = 0; k < 3; ++k) t[k] = Append(map->m_triggers);
        std::memset(t[0]->name, 'A', sizeof t[0]->name);  // no terminator in the field
        t[0]->flags = 0;
        t[0]->SetFlags(kTriggerCheckpoint);
        std::strcpy(t[1]->name, "Door4001");
        Handle("a", kScriptObjectAreaTrigger, 0);
        Handle("b", kScriptObjectAreaTrigger, 1);
        Handle("c", kScriptObjectAreaTrigger, 2);
    }
    AreaTrigger* t[3];
};

TEST_F(TriggerClass, EnteredAndExitedAreNeverBothTrue) {
    const struct {
        uint32_t flags;
        const char* expected;
    } cases[] = {
        {0x1 | 0x80000000u, "true true nil"}, {0x1, "true false nil"},
        {0x80000000u, "false nil true"},      {0, "false nil false"},
    };
    for (const auto& c : cases) {
        t[1]->flags = c.flags;
        EXPECT_EQ(Eval("b:IsMarraInside(), b:Entered(), b:Exited()"), c.expected) << c.flags;
    }
}

TEST_F(TriggerClass, CheckpointsContextMessagesAndNames) {
    ASSERT_TRUE(t[0]->extraBlock);
    RunCases({
        {"", "true false", "a:IsCheckpoint(), a:IsCheckpointSaved()"},
        {"", std::string(32, 'A').c_str(), "tostring(a)"},
        {"", "Door4001", "b:ToString()"},
        {"b:SetAsCheckpoint(true)", "true", "b:IsCheckpoint()"},
        {"", "false false", "c:IsContextActive(), c:IsContextHit()"},
    });
    t[2]->flags = 0x40000000u;
    EXPECT_EQ(Eval("c:IsCheckpointSaved()"), "false");
    t[2]->flags = 0x40000000u | kTriggerCheckpoint;
    EXPECT_EQ(Eval("c:IsCheckpointSaved()"), "true");
    // A context message on a checkpoint frees its centre block and leaves only the context bit.
    t[0]->flags |= 0x1;
    Run("a:SetContextMsg(5)");
    EXPECT_EQ(t[0]->flags, 0x8u);
    EXPECT_EQ(t[0]->extraBlock, nullptr);
    EXPECT_EQ(int32_t(t[0]->word2), 5);
    EXPECT_EQ(Eval("a:IsCheckpoint(), a:IsMarraInside()"), "false false");
    t[1]->flags = 0x8 | 0x40;
    Run("b:SetContextMsg(-1)");
    EXPECT_EQ(t[1]->flags, 0x40u);
    EXPECT_EQ(int32_t(t[1]->word2), -1);
    Run("b:SetAsCheckpoint()");
    EXPECT_EQ(Eval("b:IsCheckpoint(), AreaTrigger.IsCheckpoint(light)"), "false nil");
}

// The particle table's least form holds the running systems the instances name.
class PSysClass : public PlacedObjectFixture {
protected:
    void SetUp() override {
        PlacedObjectFixture::SetUp();
        ZWResetParticleSystems();
        for (int k = 0; k < 3; ++k) {
            p[k] = Append(map->m_particleSystems);
            p[k]->uid = 0x6000u + uint32_t(k);
            p[k]->position = {100, 0, -100, 0};
        }
        for (int k = 0; k < 2; ++k) {
            ZWParticleSystemDesc d = {};
            ZWParticleSystemHandle h;
            ASSERT_EQ(ZWCreateParticleSystem(d, h), 1);
            p[k]->systemId = h.id, p[k]->systemSlot = h.slot;
            s[k] = ZWGetParticleSystem(h);
            s[k]->state = 2;
            s[k]->control[0] = 30.0f;
            s[k]->control[1] = 12.0f;
        }
        s[0]->flags = kZWParticleEnabled;      // a running stream
        s[1]->flags2 = kZWParticleLocked;      // a burst system
        p[2]->systemId = 77, p[2]->systemSlot = 5;  // its system ended
        Handle("stream", kScriptObjectPSys, 0);
        Handle("burst", kScriptObjectPSys, 1);
        Handle("ended", kScriptObjectPSys, 2);
    }
    void TearDown() override {
        ZWResetParticleSystems();
        PlacedObjectFixture::TearDown();
    }
    ZWParticleSystemInstance* p[3];
    ZWParticleSystemRecord* s[2];
};

TEST_F(PSysClass, BurstsAndStreamsActOnTheirOwnKindOnly) {
    const uint32_t burstFlags = s[1]->flags;
    Run("stream:TriggerBurst() burst:ToggleStream()");
    EXPECT_EQ(s[0]->state, 2u);
    EXPECT_EQ(s[1]->flags, burstFlags);
    EXPECT_EQ(s[1]->control[1], 12.0f);
    Run("burst:TriggerBurst()");
    EXPECT_EQ(s[1]->state, 0u);
    EXPECT_EQ(s[1]->control[1], 30.0f);
    Run("stream:ToggleStream()");
    EXPECT_EQ(s[0]->flags & kZWParticleEnabled, 0u);
    EXPECT_EQ(s[0]->control[1], 0.0f);
    Run("stream:ToggleStream()");
    EXPECT_EQ(s[0]->flags & kZWParticleEnabled, kZWParticleEnabled);
    EXPECT_EQ(s[0]->control[1], 30.0f);
    // A burst system that is running (state 1) is not rewound.
    s[1]->state = 1, s[1]->control[1] = 4.0f;
    Run("burst:TriggerBurst()");
    EXPECT_EQ(s[1]->control[1], 4.0f);
}

TEST_F(PSysClass, PositionsMoveTheInstanceAndItsSystem) {
    RunCases({
        {"", "1,0,1 PSys_u6002", "ended:GetPosition(), tostring(ended)"},
        {"ended:SetPosition({2, 3, 4}) stream:SetPosition({1, 1, 1}) ended:TriggerBurst() ended:ToggleStream()",
         "2,3,4", "ended:GetPosition()"},
        {"stream:SetPosition({0/0, 1, 1})", "1,1,1", "stream:GetPosition()"},
    });
    EXPECT_EQ(p[2]->position.z, -400.0f);
    EXPECT_EQ(s[0]->desc.position.x, 100.0f);
    EXPECT_EQ(s[0]->desc.position.z, -100.0f);
}

class SourceSinkClass : public PlacedObjectFixture {
protected:
    void SetUp() override {
        PlacedObjectFixture::SetUp();
        w = Append(map->m_waterSources);
        w->uid = 0x9001;
        w->position = {0, 100, -50, 0};
        w->fileValue2 = W(300.0f);
        SetWaterSourceFlags(*w, 0x2);
        Handle("src", kScriptObjectSourceSink, 0);
    }
    ZWWaterSource* w = nullptr;
};

TEST_F(SourceSinkClass, FlagsAndScaledValues) {
    RunCases({
        {"", "0,1,0.5 3 true true false", "src:GetPosition(), src:GetRadius(), src:IsSource(), src:IsEnabled(), src:IsMotor()"},
        {"src:SetRadius(1.5)", "1.5", "src:GetRadius()"},
        {"src:SetAsSource(false) src:SetEnabled() src:SetAsMotor(true)", "false false true",
         "src:IsSource(), src:IsEnabled(), src:IsMotor()"},
        {"src:SetHeadHeight(2) src:SetMaxFlowRate(0.5)", "2 0.5", "src:GetHeadHeight(), src:GetMaxFlowRate()"},
        {"src:SetVelocity({1, 2, 3}) src:SetPosition({4, 5, 6})", "1,2,3 4,5,6", "src:GetVelocity(), src:GetPosition()"},
        {"src:SetRadius(0/0) src:SetVelocity({0/0, 0, 0})", "1.5", "src:GetRadius()"},
        {"", "Source_u9001", "tostring(src)"},
    });
    EXPECT_EQ(F(w->fileValue2), 150.0f);
    EXPECT_EQ(WaterSourceFlags(*w), 0x10001u);
    EXPECT_EQ(w->vector.z, -300.0f);
    EXPECT_EQ(w->runtimeScale, 50.0f);
    Run("src:SetRadius()");
    EXPECT_EQ(F(w->fileValue2), 0.0f);
}

class SplineAndCurveClasses : public PlacedObjectFixture {
protected:
    void SetUp() override {
        PlacedObjectFixture::SetUp();
        spline = Append(map->m_splines);
        std::strcpy(spline->name, "PatrolRoute");
        for (int k = 0; k < 3; ++k) knots[k].position = {float(k) * 100.0f, 0, -100, 0};
        spline->knots = knots;
        spline->knotCount = 3;
        spline->tangentMode = 1;
        spline->UpdateLengths();
        curve = Append(map->m_beziers);
        std::strcpy(curve->name, "LightFade");
        // One timed segment from (0, 1) to (1, 0), straight.
        points[0] = {0, 1, 0, 0}, points[1] = {1.0f / 3, 2.0f / 3, 0, 0}, points[2] = {2.0f / 3, 1.0f / 3, 0, 0},
        points[3] = {1, 0, 0, 0};
        curve->points = points;
        curve->pointCount = 4;
        shortCurve = Append(map->m_beziers);
        shortCurve->points = points + 1;
        shortCurve->pointCount = 2;  // fewer than four knots: its first knot
        Handle("route", kScriptObjectSpline, 0);
        Handle("fade", kScriptObjectCurve, 0);
        Handle("short", kScriptObjectCurve, 1);
    }
    void TearDown() override {
        spline->knots = nullptr, spline->knotCount = 0;
        curve->points = shortCurve->points = nullptr, curve->pointCount = shortCurve->pointCount = 0;
        PlacedObjectFixture::TearDown();
    }
    ZWSpline* spline = nullptr;
    ZWBezier* curve = nullptr;
    ZWBezier* shortCurve = nullptr;
    ZWSplineKnot knots[3] = {};
    Vec4 points[4];
};

TEST_F(SplineAndCurveClasses, FractionsAndTimesAreClampedToTheRecords) {
    Vec3 limit, middle;
    spline->GetPointAtFraction(1.0f, limit);
    spline->GetPointAtFraction(0.5f, middle);
    ASSERT_GT(spline->totalLength, 0.0f);
    RunCases({
        {"", "0,0,1 PatrolRoute", "route:GetPoint(-1), tostring(route)"},
        {"", "1 0.5 0", "fade:GetTValue(0), fade:GetTValue(0.5), fade:GetTValue(7)"},
        {"", "0 1 1", "fade:GetTFromTime(3, 2), fade:GetTFromTime(1, 0), fade:GetTFromTime(-1, 2)"},
        {"", "0.75", "fade:GetTFromTime(1, 4)"},
        {"", "0.66667 0.66667 LightFade", "short:GetTValue(0.5), short:GetTFromTime(9, 1), fade:ToString()"},
        {"", "nil nil", "CurveObject.ToString(route), CurveObject.GetTValue(route, 0.5)"},
    });
    auto script = [](const Vec3& p) {
        return "{" + std::to_string(p.x * 0.01f) + ", " + std::to_string(p.y * 0.01f) + ", " + std::to_string(-p.z * 0.01f) + "}";
    };
    EXPECT_EQ(Eval("route:GetPoint(0.5)"), Eval(script(middle)));
    EXPECT_EQ(Eval("route:GetPoint(2)"), Eval(script(limit)));
    EXPECT_NE(Eval("route:GetPoint(2)"), Eval("route:GetPoint(0.5)"));
}

TEST_F(PlacedObjectFixture, EveryClassFunctionIsReachableByItsRegistryName) {
    for (const char* name : {"Light_SetIntensity", "Light_ToString", "AreaTrigger_IsChecked", "PSys_ToggleStream",
                             "SourceSink_ToString", "Spline_GetPoint", "Curve_GetTFromTime", "Door_SetTraversal",
                             "Script_SetCallback", "Sound_Play3D", "Stream_OverrideMusic", "DirtMap_BlendMaps"})
        EXPECT_TRUE(FindGameFunc(name)) << name;
}

}  // namespace
