// Script sounds, the distance culling and occlusion of Compute3DParams, the evaluation of obstacles and the
// listener's handedness against the picture.
#include "tests/audio/soundsystem/sound_system_fixture.h"

#include "audio/audio_hooks.h"
#include "audio/soundsystem/sound_debug.h"
#include "render/view.h"
#include "world/sound_queries.h"

namespace {

class Sound3D : public SoundSystemFixture {
protected:
    // Acoustic values (stored order: low gain, high gain, low corner, high corner) of an asset of the act.
    void SetAcoustics(int group, int asset, float lowGain, float highGain, float lowCorner, float highCorner) {
        uint32_t* w = ZWGetMapDataStore(*map)->assetExtras[group][size_t(asset)].words;
        const float v[4] = {lowGain, highGain, lowCorner, highCorner};
        std::memcpy(w + 4, v, sizeof v);
    }
    int DoorEdge() {
        for (int i = 0; i < map->GetEdgeCount(); ++i)
            if (map->GetEdgeDesc(map->GetEdge(i))) return i;
        return -1;
    }
    static SoundPathQuery Query(std::initializer_list<SoundPathObstacle> obstacles) {
        SoundPathQuery q = {};
        for (const SoundPathObstacle& o : obstacles) q.obstacles[q.count++] = o;
        return q;
    }
};

TEST_F(Sound3D, TheSixtyFifthScriptSoundIsRefused) {
    for (int i = 0; i < kScriptSoundSlots; ++i) {
        Sound3DParams p = At(300.0f, 200.0f, -150.0f);
        ASSERT_EQ(sys->PlayScriptSound3D(kHum, 0, 0.5f, p), i);
    }
    Sound3DParams p = At(300.0f, 200.0f, -150.0f);
    EXPECT_EQ(sys->PlayScriptSound3D(kHum, 0, 0.5f, p), -1);
    EXPECT_EQ(sys->ScriptSoundCount(), kScriptSoundSlots);
    for (int i = 0; i < kScriptSoundSlots; ++i) sys->StopScriptSound(i);
    EXPECT_EQ(sys->ScriptSoundCount(), 0);
}

TEST_F(Sound3D, ASoundOutOfRangeAnswersMinusTwoAndKeepsNoSlot) {
    Sound3DParams p = At(3000.0f, 200.0f, -150.0f, 100.0f, 500.0f);
    EXPECT_EQ(sys->PlayScriptSound3D(kHum, 0, 1.0f, p), -2);
    EXPECT_EQ(sys->ScriptSound(0).handle, 0);
    EXPECT_EQ(sys->ScriptSoundCount(), 0);
}

TEST_F(Sound3D, SmallMovesOfAScriptSoundAreNotSent) {
    Sound3DParams p = At(300.0f, 200.0f, -150.0f);
    const int slot = sys->PlayScriptSound3D(kHum, 0, 1.0f, p);
    ASSERT_GE(slot, 0);
    const struct { float move; float expectX; } rows[] = {{40.0f, 300.0f}, {60.0f, 360.0f}};
    for (const auto& r : rows) {
        Sound3DParams moved = At(300.0f + r.move, 200.0f, -150.0f);
        EXPECT_EQ(sys->UpdateScriptSound3D(slot, moved), -1);
        Sound3DParams back;
        ASSERT_EQ(sys->GetScriptSound3D(&back, slot), 1);
        EXPECT_NEAR(back.position.x, r.expectX, 1e-3f) << r.move;
    }
}

TEST_F(Sound3D, DistanceCullingNearShiftAndTheRegionRule) {
    Step();
    float out = 5.0f;
    int changed = 0, culled = 0;
    // Exactly at the outer radius is out of range.
    Sound3DParams p = At(200.0f, 200.0f + 500.0f, -150.0f, 100.0f, 500.0f);
    sys->Compute3DParams(p, &changed, &culled, 0, 0, &out, 0);
    EXPECT_EQ(culled, 1);
    EXPECT_EQ(out, 0.0f);
    // The near shift with the listener beyond the inner radius changes nothing.
    Sound3DParams q = At(200.0f, 350.0f, -150.0f, 100.0f, 500.0f);
    q.effectFlags = kSoundTransmission;
    changed = culled = 0;
    sys->Compute3DParams(q, &changed, &culled, 0, 1, &out, 0);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(culled, 0);
    EXPECT_EQ(q.effectFlags, kSoundTransmission);
    // In another region than the listener the transmission bit is set, the no-occlusion flag notwithstanding.
    Sound3DParams r = At(1000.0f, 200.0f, -150.0f, 100.0f, 2000.0f);
    ASSERT_NE(map->GetRegionAtFocus(r.position), sys->GetListenerRegion());
    sys->Compute3DParams(r, &changed, &culled, 0, 0, nullptr, 1);
    EXPECT_EQ(r.effectFlags & kSoundTransmission, kSoundTransmission);
    // In the listener's own region, with no occlusion, the bit is cleared and that counts as a change.
    Sound3DParams s = At(300.0f, 300.0f, -150.0f, 100.0f, 2000.0f);
    s.effectFlags = kSoundTransmission;
    changed = 0;
    sys->Compute3DParams(s, &changed, &culled, 0, 0, nullptr, 1);
    EXPECT_EQ(s.effectFlags & kSoundTransmission, 0u);
    EXPECT_EQ(changed, 1);
}

TEST_F(Sound3D, ObstaclesGiveTheirAssetsValuesCombinedByTheirPlaceOnThePath) {
    Step();
    SetAcoustics(1, 0, -6.0f, -12.0f, 300.0f, 4000.0f);   // the rooms' walls
    SetAcoustics(0, 2, -10.0f, -24.0f, 500.0f, 2000.0f);  // the sliding door
    const int wall = map->FindIndexByUid(kUidEdge, 1000);
    ASSERT_GE(wall, 0);
    float r[4];
    // One obstacle: exactly its asset's values (high corner, low corner, high gain, low gain).
    ASSERT_EQ(sys->EvaluateObstacles(1000.0f, r, Query({{wall, 1, 100.0f, 100.0f}}), MakeVec3(0, 0, 0)), 1);
    EXPECT_FLOAT_EQ(r[0], 4000.0f);
    EXPECT_FLOAT_EQ(r[1], 300.0f);
    EXPECT_FLOAT_EQ(r[2], -12.0f);
    EXPECT_FLOAT_EQ(r[3], -6.0f);
    const int door = DoorEdge();
    ASSERT_GE(door, 0);
    map->GetEdgeDesc(map->GetEdge(door))->flags |= kZWDoorShut;
    // A shut door (its second asset alone) behind the wall, right at the listener (d_L = 0: weight 0.5): the
    // gains rise to the larger, each corner moves by half the difference.
    ASSERT_EQ(sys->EvaluateObstacles(1000.0f, r, Query({{wall, 1, 100.0f, 100.0f}, {door, 2, 0.0f, 1000.0f}}),
                                     MakeVec3(0, 0, 0)),
              1);
    EXPECT_FLOAT_EQ(r[2], -12.0f) << "max(-12, -24)";
    EXPECT_FLOAT_EQ(r[3], -6.0f);
    EXPECT_FLOAT_EQ(r[0], 4000.0f + 0.5f * 2000.0f);
    EXPECT_FLOAT_EQ(r[1], 300.0f + 0.5f * 200.0f);
    // An obstacle at the range (R^2 = d_S) weighs 1 instead of dividing by zero.
    ASSERT_EQ(sys->EvaluateObstacles(100.0f, r, Query({{wall, 1, 0.0f, 0.0f}, {door, 2, 50.0f, 10000.0f}}), MakeVec3(0, 0, 0)), 1);
    EXPECT_FLOAT_EQ(r[0], 4000.0f + 2000.0f);
    // Both gains 0: all four values 0, and no occlusion.
    SetAcoustics(1, 0, 0.0f, 0.0f, 300.0f, 4000.0f);
    ASSERT_EQ(sys->EvaluateObstacles(1000.0f, r, Query({{wall, 1, 100.0f, 100.0f}}), MakeVec3(0, 0, 0)), 1);
    for (float v : r) EXPECT_EQ(v, 0.0f);
}

TEST_F(Sound3D, AnEdgeDescriptionAddsItsSecondAssetByAngleAndOpenness) {
    // The edge's wall loses more than the door ever does: the edge's gains are the door's, scaled by f.
    SetAcoustics(1, 0, -60.0f, -60.0f, 300.0f, 4000.0f);
    SetAcoustics(0, 2, -20.0f, -40.0f, 500.0f, 2000.0f);  // the sliding door
    const int door = DoorEdge();
    ASSERT_GE(door, 0);
    ZWEdgeDesc* d = map->GetEdgeDesc(map->GetEdge(door));
    d->flags &= ~kZWDoorShut;
    d->leafCount = 1;
    d->opening[0] = 1.0f;  // its leaf open: the openness counts as 1
    ZWEdgeDescView v;
    ASSERT_EQ(GetEdgeDescView(*map, door, &v), 1);
    ASSERT_EQ(v.state, 0);
    const struct { float angle; float f; } rows[] = {{0.0f, 0.5f}, {90.0f, 0.05f}};
    for (const auto& row : rows) {
        // The listener seen from the door along its direction (angle 0) or across it (90).
        const float rad = row.angle * 3.14159265f / 180.0f;
        const float dx = v.direction[0] * std::cos(rad) - v.direction[1] * std::sin(rad);
        const float dy = v.direction[0] * std::sin(rad) + v.direction[1] * std::cos(rad);
        Listen(v.position[0] - 300.0f * dx, v.position[1] - 300.0f * dy, -150.0f);
        sys->UpdateListener(view);
        float r[4];
        ASSERT_EQ(sys->EvaluateObstacles(1000.0f, r, Query({{door, 1, 100.0f, 100.0f}}), MakeVec3(0, 0, 0)), 1);
        EXPECT_NEAR(r[2], row.f * -40.0f, 1e-3f) << row.angle;
        EXPECT_NEAR(r[3], row.f * -20.0f, 1e-3f) << row.angle;
    }
    // A description whose list of openings is empty counts as open (no 0/0).
    d->leafCount = 0;
    d->flags &= ~kZWDoorShut;
    float r[4];
    sys->EvaluateObstacles(1000.0f, r, Query({{door, 2, 100.0f, 100.0f}}), MakeVec3(0, 0, 0));
    for (float x : r) EXPECT_TRUE(std::isfinite(x));
}

// A map whose path queries answer what the test gives them and count the calls.
class ScriptedMap : public ZWMap {
public:
    SoundPathQuery answer = {};
    int portalCalls = 0;
    int QuerySoundObstacles(SoundPathQuery& q) override {
        q.count = answer.count;
        std::memcpy(q.obstacles, answer.obstacles, sizeof q.obstacles);
        return 1;
    }
    int QuerySoundPortalPath(SoundPathQuery& q) override {
        ++portalCalls;
        QuerySoundObstacles(q);
        q.reachedRegion = answer.reachedRegion;
        return 1;
    }
};

TEST_F(Sound3D, ACrossRegionPathAtMinus42DecibelsWalksNoFurther) {
    auto* scripted = new ScriptedMap;
    const std::vector<uint8_t> act = ZWMakeDemoActFile();
    ASSERT_EQ(ZWLoadActData(*scripted, act.data(), act.size()).code, kZWMapDataOk);
    scripted->SelectArea(0);
    ZWSoundSystem s;
    s.Init(scripted);
    s.SetState(kSoundRunning);
    ZWCameraView v = view;
    s.Update(&v, 0, 0, 0);
    const int wall = scripted->FindIndexByUid(kUidEdge, 1000);
    const Vec3 source = MakeVec3(1000.0f, 200.0f, -150.0f);
    const int room1 = s.GetListenerRegion(), room3 = scripted->GetRegionAtFocus(source);
    const int room2 = scripted->GetRegionAtFocus(MakeVec3(600.0f, 200.0f, -150.0f));
    ASSERT_NE(room1, room3);
    uint32_t* w = ZWGetMapDataStore(*scripted)->assetExtras[1][0].words;
    const float values[4] = {-42.0f, -42.0f, 300.0f, 4000.0f};
    std::memcpy(w + 4, values, sizeof values);
    scripted->answer = Query({{wall, 1, 10000.0f, 10000.0f}});
    // The path stops in a region other than the sound's (room 2's, or room 1's when they share one).
    scripted->answer.reachedRegion = room2 != room3 ? room2 : room1;
    float t[4] = {};
    int changed = 0;
    EXPECT_EQ(s.OccludeAcrossRegions(t, 2000.0f, &changed, room1, source), 1);
    EXPECT_EQ(scripted->portalCalls, 1) << "no walk beyond a path that is already at -42 dB";
    EXPECT_EQ(changed, 1);
    EXPECT_FLOAT_EQ(t[2], -42.0f);
    s.Init(nullptr);
    scripted->Destroy();
    delete scripted;
}

// The listener from the picture: a sound to the right of the view is louder on the right, and the other places
// keep their sides.
TEST_F(Sound3D, ASoundToTheRightOfThePictureIsHeardOnTheRight) {
    const Vec3 eye = MakeVec3(200.0f, 200.0f, -150.0f);
    ASSERT_EQ(SetViewCamera(eye, MakeVec3(300.0f, 200.0f, -150.0f), MakeVec3(0.0f, 0.0f, -1.0f)), 1);
    ZWCameraView camera;
    ASSERT_EQ(SoundListenerView(&camera), 1);
    sys->UpdateListener(camera);
    AudioTaskList()->Wait();
    const float* rows[3] = {CurrentView.inverseView.m[0], CurrentView.inverseView.m[1], CurrentView.inverseView.m[2]};
    const Vec3 right = MakeVec3(rows[0][0], rows[0][1], rows[0][2]), up = MakeVec3(rows[1][0], rows[1][1], rows[1][2]);
    const Vec3 ahead = MakeVec3(rows[2][0], rows[2][1], rows[2][2]);
    const struct { const char* name; Vec3 dir; int side; } places[] = {
        {"right", right, 1}, {"left", Vec3Scale(right, -1.0f), -1}, {"ahead", ahead, 0},
        {"behind", Vec3Scale(ahead, -1.0f), 0}, {"above", up, 0}};
    for (const auto& place : places) {
        Sound3DParams p = {};
        p.position = Vec3Add(eye, Vec3Scale(place.dir, 300.0f));
        p.innerRadius = 100.0f;
        p.outerRadius = 2000.0f;
        const uint32_t h = PlayVoice(int32_t(map->m_soundGroups[1].bankHandle), 0, 1.0f, &p, 0, -1, 0, 0.0f, 0);
        ASSERT_NE(h, 0u);
        UpdateAllSlots();
        Render(0.05f);
        Captured c = Render(0.1f);
        const float l = c.Rms(0, 0, c.Frames()), r = c.Rms(1, 0, c.Frames());
        ASSERT_GT(l + r, 0.01f) << place.name;
        if (place.side > 0) EXPECT_GT(r, 1.5f * l) << place.name;
        else if (place.side < 0) EXPECT_GT(l, 1.5f * r) << place.name;
        else EXPECT_NEAR(l / r, 1.0f, 0.2f) << place.name;
        StopVoice(h);
        Render(0.02f);
    }
    // 20 degrees right of ahead: on the picture's right, and panned by sin 20.
    const Vec3 at = Vec3Add(eye, Vec3Scale(Vec3Add(Vec3Scale(ahead, 0.9396926f), Vec3Scale(right, 0.3420201f)), 300.0f));
    const SoundPlacement on = PlaceSound(*sys, At(at.x, at.y, at.z), 1.0f);
    EXPECT_NEAR(on.pan, 0.3420201f, 1e-3f);
    EXPECT_STREQ(on.side, "screen right");
}

}  // namespace
