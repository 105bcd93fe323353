// The key families over the demo act: a table per family of key, parameters and the effect on the
// camera, light, door, content and sound records, the faults the handlers mend and the skip input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/core/byte_io.h"
#include "app/engine_frame.h"
#include "camera/camera_shake.h"
#include "camera/camera_slots.h"
#include "camera/game_cameras.h"
#include "camera/sequence/family_handlers.h"
#include "camera/sequence/game_keys.h"
#include "camera/sequence/object_keys.h"
#include "camera/sequence/sequence_game_services.h"
#include "camera/sequence/sequence_keys.h"
#include "camera/sequence/sequence_player.h"
#include "camera/sequence/sound_keys.h"
#include "game/checkpoint.h"
#include "game/game_flow.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_parts.h"
#include "tests/camera/sequence/sequence_test_support.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"
#include "world/uid_table.h"

namespace {

std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}

void PutF(ZWSequenceKey* k, int at, float f) { std::memcpy(k->data + at, &f, 4); }
void PutI(ZWSequenceKey* k, int at, int32_t v) { StoreLE32(k->data + at, uint32_t(v)); }
void PutText(ZWSequenceKey* k, int at, const char* text, size_t n) { std::memcpy(k->data + at, text, n); }

// The game's registration over the demo act, with the sequence cameras of the game bound to the
// bookkeeping's entry 0 and the services recorded.
class KeyFamilies : public SequenceFixture {
protected:
    void SetUp() override {
        SequenceFixture::SetUp();
        InstallCameraServices();
        const std::vector<uint8_t> act = ZWMakeDemoActFile();
        ASSERT_EQ(ZWLoadActData(*map, act.data(), act.size()).code, kZWMapDataOk);
        map->RebuildEdges();
        RegisterSequenceHandlers();
        g_GameCameraSlots = {};
        g_GameCameraSlots.sequence1 = CreateSequenceCamera(*map, "SequenceCam1");
        g_GameCameraSlots.thirdPerson = CreateSequenceCamera(*map, "Game");
        GetCameraObject(*map, g_GameCameraSlots.sequence1)->AddFragment(new QenCamShake);
        map->AssignCameraId(g_GameCameraSlots.thirdPerson, map->m_defaultCameraId);
        SetUpSequenceCameraEntries(*map);
        Calls().clear();
        g_SequenceKeyRecords = {};
        g_ContentInventories.Clear();
        SequenceGameServicesTable& g = g_SequenceGameServices;
        g = {};
        g.playCue2D = [](int32_t id, float, int) {
            static uint32_t next = 100;
            Calls().push_back("play " + std::to_string(id));
            return ++next;
        };
        g.stopSound2D = [](uint32_t h) { Calls().push_back("stop handle " + std::to_string(h)); };
        g.addNamedVoice = [](const char* name, uint32_t, uint32_t, int kind) {
            Calls().push_back(std::string("list ") + name + " " + std::to_string(kind));
        };
        g.stopNamedSounds = [](const char* name, int stream) {
            Calls().push_back(std::string("stop ") + name + " " + std::to_string(stream));
        };
        g.setContentPhysicsState = [](ZWMap*, int c, int state) {
            Calls().push_back("physics " + std::to_string(c) + " " + std::to_string(state));
        };
        g.setScriptVariable = [](void*, const char* name, int type, const float* v, const char*) {
            Calls().push_back(std::string("var ") + name + " " + std::to_string(type) + " " + std::to_string(v[0]));
        };
        g.playFullScreenVideo = [](const char* file) { Calls().push_back(std::string("movie ") + file); };
        g.skipInputDown = [](int32_t code) { return code == 44 && s_keyDown ? 1 : 0; };
        s_keyDown = false;
    }
    void TearDown() override {
        g_SequenceGameServices = {};
        SequenceFixture::TearDown();
    }
    ZWCameraObject* SequenceCam() { return GetCameraObject(*map, g_GameCameraSlots.sequence1); }
    ZWLight* Light(uint32_t uid) {
        return map->m_lights.At(0, map->FindIndexByUid(kUidLight, uid));
    }
    // A one-key track of the test sequence, prepared.
    ZWSequenceKey* OneKey(uint32_t type, int kind, float start, float end, uint32_t targetUid = 0, uint32_t qualifier = 0) {
        track = seq.Track(type);
        track->targetUid = targetUid;
        track->qualifier = qualifier;
        ZWSequenceKey* k = TestSequence::Key(track, start, end, kind);
        return k;
    }
    void Prepare() { PrepareSequence(map.get(), &seq.s); }
    void Send(ZWSequenceKey* k, uint32_t event, float time) {
        SequenceKeyDispatch(track, k->kind, event, map.get(), &seq.s, k, time);
    }
    TestSequence seq;
    ZWSequenceTrack* track = nullptr;
    static bool s_keyDown;
};
bool KeyFamilies::s_keyDown = false;

// --- Camera keys --------------------------------------------------------------------------------------------

TEST_F(KeyFamilies, CameraPositionKeysJumpAndEaseByTheirMarker) {
    struct Case {
        float duration, marker, time;
        float wantX;  // from x 0 towards the key's 100
    };
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f, 100.0f},           // zero length: at the key on the first update
        {4.0f, 1234.5f, 1.0f, 25.0f},         // linear
        {4.0f, 7.0f, 1.0f, 15.625f},          // unknown marker: smoothstep of 0.25
        {4.0f, 1235.5f, 1.0f, 100.0f * ((0.25f - 0.15625f) * 0.25f + 0.15625f)},  // ease in
    };
    for (const Case& c : cases) {
        TestSequence s;
        seq.s.FreeTracks();
        seq.s.tracks = {};
        ZWSequenceKey* k = OneKey(kTrackCamera, 5, 0.0f, c.duration);
        PutF(k, 0, 100.0f);
        PutF(k, 12, c.marker);
        Prepare();
        SequenceCam()->SetPosition(MakeVec3(0, 0, -100));
        map->AssignCameraId(g_GameCameraSlots.sequence1, g_SequenceCameraIds[0]);
        Send(k, kKeyStart, c.time);
        Send(k, kKeyUpdate, c.time);
        EXPECT_NEAR(SequenceCam()->GetPosition().x, c.wantX, 1e-3f) << "duration " << c.duration << " marker " << c.marker;
        EXPECT_TRUE(seq.s.state.stepCameraFlags & kStepCameraPosition);
    }
}

TEST_F(KeyFamilies, DollyZoomKeepsTheTargetsFramingAndAnEyeOnItsTargetOnlyZooms) {
    ZWSequenceKey* k = OneKey(kTrackCamera, 11, 0.0f, 2.0f);
    PutF(k, 0, 30.0f);
    Prepare();
    ZWCameraObject* c = SequenceCam();
    c->SetTarget(MakeVec3(0, 0, 0));
    c->SetPosition(MakeVec3(500, 0, 0));
    c->SetFov(60.0f * 0.017453292f);
    const float before = std::tan(c->GetFov() * 0.5f) * 500.0f;
    Send(k, kKeyStart, 0.0f);
    for (float t : {0.5f, 1.0f, 2.0f}) {
        Send(k, kKeyUpdate, t);
        EXPECT_NEAR(std::tan(c->GetFov() * 0.5f) * Vec3Length(c->GetPosition()), before, 0.05f) << t;
    }
    EXPECT_NEAR(c->GetFov(), 30.0f * 0.017453292f, 1e-5f);
    // Start distance 0: the field of view changes, the eye stays, nothing divides by zero.
    c->SetPosition(MakeVec3(0, 0, 0));
    c->SetFov(1.0f);
    Send(k, kKeyStart, 0.0f);
    Send(k, kKeyUpdate, 1.0f);
    EXPECT_TRUE(std::isfinite(c->GetPosition().x));
    EXPECT_EQ(c->GetPosition().x, 0.0f);
}

// "Set FOV" starts from the requested view's field of view (a modifier may have changed the current one),
// blends by the smooth step of the clamped fraction and sets a zero-length key's target at once.
TEST_F(KeyFamilies, SetFovBlendsFromTheRequestedView) {
    constexpr float kRad = 0.017453292f;
    const struct {
        float length, time, want;
    } kCases[] = {
        {2.0f, 0.0f, 0.5f},
        {2.0f, 1.0f, 0.5f * 0.5f + 0.5f * 40.0f * kRad},
        {2.0f, 3.0f, 40.0f * kRad},
        {0.0f, 0.0f, 40.0f * kRad},
    };
    for (const auto& c : kCases) {
        seq.s.FreeTracks();
        seq.s.tracks = {};
        ZWSequenceKey* k = OneKey(kTrackCamera, 7, 0.0f, c.length);
        PutF(k, 0, 40.0f);
        Prepare();
        ZWCameraObject* cam = SequenceCam();
        ASSERT_NE(cam, nullptr);
        cam->SetFov(0.5f);
        cam->current.fov = 0.9f;  // as a modifier fragment leaves it
        Send(k, kKeyStart, 0.0f);
        Send(k, kKeyUpdate, c.time);
        EXPECT_NEAR(cam->requested.fov, c.want, 1e-5f) << c.length << " " << c.time;
        EXPECT_NEAR(cam->current.fov, c.want, 1e-5f) << c.length << " " << c.time;
    }
}

TEST_F(KeyFamilies, PositionSplineTravelsOncePerPeriodAndStaysWithoutOne) {
    const ZWSpline* spline = map->m_splines.At(0, map->FindIndexByUid(kUidSpline, 5003));
    ASSERT_NE(spline, nullptr);
    Vec3 start, middle;
    spline->GetPointAtFraction(0.0f, start);
    spline->GetPointAtFraction(0.5f, middle);
    struct Case {
        float period, time, fromFraction;
        Vec3 want;
    };
    const Case cases[] = {{4.0f, 0.0f, 0.0f, start}, {4.0f, 2.0f, 0.0f, middle}, {4.0f, 4.0f, 0.0f, start},
                          {0.0f, 3.0f, 0.5f, middle}};
    for (const Case& c : cases) {
        seq.s.FreeTracks();
        seq.s.tracks = {};
        ZWSequenceKey* k = OneKey(kTrackCamera, 2, 0.0f, 8.0f);
        PutI(k, 0, 5003);
        PutF(k, 8, c.period);
        PutF(k, 12, c.fromFraction);
        PutF(k, 16, 1.0f);
        Prepare();
        Send(k, kKeyUpdate, c.time);
        EXPECT_NEAR(SequenceCam()->GetPosition().x, c.want.x, 0.01f) << c.period << " at " << c.time;
        EXPECT_NEAR(SequenceCam()->GetPosition().y, c.want.y, 0.01f) << c.period << " at " << c.time;
    }
}

TEST_F(KeyFamilies, FollowObjectHalvesTheDistanceEachStep) {
    ZWSequenceKey* k = OneKey(kTrackCamera, 12, 0.0f, 5.0f);
    PutI(k, 0, 2001);
    PutF(k, 16, 0.5f);
    Prepare();
    const ZWContent* crate = map->GetContent(map->FindIndexByUid(kUidContent, 2001));
    ASSERT_NE(crate, nullptr);
    const Vec3 object = MakeVec3(crate->position.x, crate->position.y, crate->position.z);
    SequenceCam()->SetPosition(MakeVec3(0, 0, -500));
    SequenceCam()->SetTarget(Vec3Add(object, MakeVec3(800, 0, 0)));
    Send(k, kKeyStart, 0.0f);
    for (float want : {400.0f, 200.0f, 100.0f}) {
        Send(k, kKeyUpdate, 0.1f);
        EXPECT_NEAR(Vec3Length(Vec3Sub(SequenceCam()->GetTarget(), object)), want, 0.01f);
    }
}

TEST_F(KeyFamilies, ShakeActivateAndADeletedCamera) {
    // A late shake does not shake; one within the key does.
    map->AssignCameraId(g_GameCameraSlots.sequence1, map->m_defaultCameraId);
    auto* shake = static_cast<QenCamShake*>(SequenceCam()->FindFragment(QenCamShake::kFragmentId));
    ASSERT_NE(shake, nullptr);
    ZWSequenceKey* k = OneKey(kTrackCamera, 4, 0.0f, 1.0f);
    PutF(k, 0, 2.0f);
    Prepare();
    Send(k, kKeyStart, 1.5f);
    EXPECT_FALSE(shake->active);
    Send(k, kKeyStart, 0.25f);
    EXPECT_TRUE(shake->active);
    EXPECT_FLOAT_EQ(shake->duration, 0.75f);

    // "Activate" without a camera record still binds the entry's id to its camera.
    map->AssignCameraId(g_GameCameraSlots.thirdPerson, map->m_defaultCameraId);
    ZWSequenceKey* a = OneKey(kTrackCamera, 0, 0.0f, 0.0f);
    Prepare();
    EXPECT_EQ(track->target, -1);
    Send(a, kKeyStart, 0.0f);
    EXPECT_EQ(map->GetCameraSlot(map->m_defaultCameraId), g_GameCameraSlots.sequence1);
    EXPECT_TRUE(seq.s.state.stepCameraFlags & kStepCameraActivated);

    // The camera deleted: every kind that drives the track's camera does nothing through every event ("First
    // Person" switches the game's own cameras).
    map->DeleteCamera(g_GameCameraSlots.sequence1);
    for (int kind = 0; kind < 17; ++kind) {
        if (kind == 14) continue;
        ZWSequenceKey* d = OneKey(kTrackCamera, kind, 0.0f, 1.0f, 8003);
        Prepare();
        for (uint32_t e : {kKeyStart, kKeyUpdate, kKeyEnd}) Send(d, e, 0.5f);
    }
    EXPECT_EQ(map->GetCamera(map->m_defaultCameraId), nullptr);
}

// --- Light keys -------------------------------------------------------------------------------------------------

TEST_F(KeyFamilies, LightBlendsEndWhereTheirKeysSay) {
    ZWLight* lamp = Light(3002);
    ASSERT_NE(lamp, nullptr);
    lamp->kind = 2;
    lamp->savedRadii[0] = 100.0f, lamp->savedRadii[1] = 200.0f;
    lamp->innerRadius = 100.0f, lamp->radius = 200.0f;
    struct Case {
        int kind;
        float value;
        float (*read)(ZWLight*);
        float want;
    };
    const Case cases[] = {
        {10, 0.25f, [](ZWLight* l) { float f; std::memcpy(&f, &l->values[0], 4); return f; }, 0.75f},  // shadow level
        {9, 300.0f, [](ZWLight* l) { return l->radius; }, 300.0f},
        {9, 300.0f, [](ZWLight* l) { return l->innerRadius; }, 150.0f},  // the authored half
        {8, 3.0f, [](ZWLight* l) { return reinterpret_cast<float*>(l->values5 + 8)[3]; }, 3.0f},
    };
    for (const Case& c : cases) {
        ZWSequenceKey* k = OneKey(kTrackLight, c.kind, 0.0f, 2.0f, 3002);
        PutF(k, 0, c.value);
        Prepare();
        Send(k, kKeyStart, 0.0f);
        Send(k, kKeyUpdate, 1.0f);
        Send(k, kKeyUpdate, 2.0f);
        EXPECT_NEAR(c.read(lamp), c.want, 1e-4f) << "kind " << c.kind;
        EXPECT_TRUE(lamp->flags & 1u) << "changed flag";
        // Past the key's end nothing changes.
        const float before = c.read(lamp);
        PutF(k, 4, -50.0f);
        Send(k, kKeyUpdate, 3.0f);
        EXPECT_EQ(c.read(lamp), before) << "kind " << c.kind;
    }
}

TEST_F(KeyFamilies, RotateTurnsTheAuthoredDirectionAndTheResetsGiveBackTheAuthoredValues) {
    ZWLight* lamp = Light(3002);
    lamp->savedVectors[0] = Vec4{1, 0, 0, 0};  // authored side and up: it shines along side x up
    lamp->savedVectors[1] = Vec4{0, 0, 1, 0};
    lamp->savedPosition = Vec4{5, 6, 7, 0};
    ZWSequenceKey* k = OneKey(kTrackLight, 21, 0.0f, 1.0f, 3002);
    PutF(k, 8, 1.0f);    // about z
    PutF(k, 16, 90.0f);  // to 90 degrees
    Prepare();
    Send(k, kKeyStart, 0.0f);
    Send(k, kKeyUpdate, 1.0f);
    const Vec4* pair = reinterpret_cast<const Vec4*>(lamp->values5);
    const Vec3 dir = Vec3Cross(MakeVec3(pair[0].x, pair[0].y, pair[0].z), MakeVec3(pair[1].x, pair[1].y, pair[1].z));
    // (0, -1, 0) turned by 90 degrees about z.
    const Vec3 authored = Vec3Cross(MakeVec3(1, 0, 0), MakeVec3(0, 0, 1));
    const Vec3 want = MakeVec3(-authored.y, authored.x, 0.0f);
    EXPECT_NEAR(dir.x, want.x, 1e-4f);
    EXPECT_NEAR(dir.y, want.y, 1e-4f);
    EXPECT_NEAR(dir.z, want.z, 1e-4f);
    lamp->position = Vec4{0, 0, 0, 0};
    ZWSequenceKey* reset = OneKey(kTrackLight, 2, 0.0f, 0.0f, 3002);
    Prepare();
    Send(reset, kKeyStart, 0.0f);
    EXPECT_EQ(lamp->position.x, 5.0f);
    EXPECT_EQ(lamp->position.z, 7.0f);
}

TEST_F(KeyFamilies, EnableZeroKeepsTheLightOffUntilANonZeroEnable) {
    ZWLight* lamp = Light(3002);
    ZWSequenceKey* off = OneKey(kTrackLight, 0, 0.0f, 0.0f, 3002);
    Prepare();
    Send(off, kKeyStart, 0.0f);
    EXPECT_TRUE(lamp->flags & 0x10u);
    Send(off, kKeyStart, 5.0f);
    EXPECT_TRUE(lamp->flags & 0x10u);
    PutI(off, 0, 7);
    Send(off, kKeyStart, 0.0f);
    EXPECT_FALSE(lamp->flags & 0x10u);
}

TEST_F(KeyFamilies, FlickerSwitchesEverySpeedSecondsAndBiasShortensTheFlickerColour) {
    for (float bias : {0.0f, 0.5f}) {
        ZWLight* lamp = Light(3002);
        float* colour = reinterpret_cast<float*>(lamp->values5 + 8);
        colour[0] = 1.0f;
        ZWSequenceKey* k = OneKey(kTrackLight, 20, 0.0f, 10.0f, 3002);
        PutF(k, 0, 0.0f);   // flicker colour red 0
        PutF(k, 16, 1.0f);  // speed
        PutF(k, 20, bias);
        PutF(k, 24, 0.0f);  // randomness
        PutI(k, 28, 1);
        Prepare();
        Send(k, kKeyStart, 0.0f);
        std::string seen;
        for (int step = 0; step <= 40; ++step) {
            Send(k, kKeyUpdate, step * 0.125f);
            seen += colour[0] == 0.0f ? 'f' : 'b';
        }
        if (bias == 0.0f) EXPECT_EQ(seen, "ffffffffbbbbbbbbffffffffbbbbbbbbffffffffb") << seen;
        else EXPECT_EQ(seen, "ffffbbbbbbbbffffbbbbbbbbffffbbbbbbbbffffb") << seen;
        Send(k, kKeyEnd, 0.0f);
        EXPECT_EQ(colour[0], 1.0f) << "the base colour back at the end";
    }
}

TEST_F(KeyFamilies, RegionTracksWalkTheirGroupBitsInRegionOrderAndMoveTogether) {
    ZWLight* a = Light(3001);
    ZWLight* b = Light(3002);
    ASSERT_TRUE(a && b);
    const int region = a->region;
    ASSERT_GE(region, 0);
    ZWRegion* r = map->GetRegion(region);
    ASSERT_NE(r, nullptr);
    const int ia = map->FindIndexByUid(kUidLight, 3001), ib = map->FindIndexByUid(kUidLight, 3002);
    r->lights.Clear();
    r->lights.PushBack(ib);
    r->lights.PushBack(ia);
    a->fileValue1 = 0x1, b->fileValue1 = 0x3;
    ZWSequenceTrack t = {};
    t.qualifier = kZWRegionLightsMarker;
    t.target = region;
    ZWSequenceKey key = {};
    struct Case {
        uint32_t mask;
        std::vector<int> want;
    };
    for (const Case& c : {Case{0x1, {ib, ia}}, Case{0x2, {ib}}, Case{0x4, {}}, Case{0, {}}}) {
        t.lightMask = c.mask;
        LightWalk walk(map.get(), &t, &key, kKeyStart, 0.0f);
        std::vector<int> got;
        for (int i = walk.Next(); i >= 0; i = walk.Next()) got.push_back(i);
        EXPECT_EQ(got, c.want) << "mask " << c.mask;
    }
    // "Set Position" over both: the first light is blended, the other keeps its offset from it.
    ZWSequenceKey* k = OneKey(kTrackLight, 12, 0.0f, 0.0f);
    Prepare();
    track->qualifier = kZWRegionLightsMarker;
    track->target = region;
    track->lightMask = 0x1;
    const Vec3 offset = Vec3Sub(MakeVec3(a->position.x, a->position.y, a->position.z),
                                MakeVec3(b->position.x, b->position.y, b->position.z));
    PutF(k, 0, 10.0f), PutF(k, 4, 20.0f), PutF(k, 8, -30.0f);
    Send(k, kKeyStart, 0.0f);
    Send(k, kKeyUpdate, 0.0f);
    EXPECT_FLOAT_EQ(b->position.x, 10.0f);
    EXPECT_NEAR(a->position.x - b->position.x, offset.x, 1e-3f);
    EXPECT_NEAR(a->position.y - b->position.y, offset.y, 1e-3f);
}

// --- Object keys ----------------------------------------------------------------------------------------------

TEST_F(KeyFamilies, DoorSetPositionDrivesTheLeafItNames) {
    int edge = -1;
    for (int i = 0; edge < 0 && i < 64; ++i)
        if (const ZWEdge* e = map->GetEdge(i); e && map->GetEdgeDesc(e)) edge = i;
    ASSERT_GE(edge, 0) << "the demo's door";
    ZWEdgeDesc* door = map->GetEdgeDesc(map->GetEdge(edge));
    for (int leaf : {-1, 2}) {
        for (float& o : door->opening) o = 0.0f;
        ZWSequenceKey* k = OneKey(kTrackDoor, 0, 0.0f, 0.0f, map->GetEdge(edge)->uid);
        PutF(k, 0, 1.0f);
        PutI(k, 8, leaf);
        Prepare();
        ASSERT_EQ(track->target, edge);
        Send(k, kKeyStart, 0.0f);
        Send(k, kKeyUpdate, 0.0f);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(door->opening[i], leaf == -1 || leaf == i ? 1.0f : 0.0f) << "leaf " << leaf << " opening " << i;
    }
}

// "Destroy" pushes the door's parts along the direction of its yaw and pitch times the strength; a yaw above
// 360 packs a range (100,120,000: 100 to 120 degrees) drawn from the shared generator.
TEST_F(KeyFamilies, DoorDestroyPushesAlongTheKeysDirection) {
    int edge = -1;
    for (int i = 0; edge < 0 && i < 64; ++i)
        if (const ZWEdge* e = map->GetEdge(i); e && map->GetEdgeDesc(e)) edge = i;
    ASSERT_GE(edge, 0) << "the demo's door";
    static Vec3 pushed;
    static int pushes;
    g_SequenceGameServices.pushContentParts = [](ZWMap*, int, const Vec3& impulse) { pushed = impulse, ++pushes; };
    constexpr float kRad = 0.017453292f;
    const struct {
        float yaw, pitch;
    } kCases[] = {{0, 0}, {90, 0}, {45, 30}, {100120000.0f, 0}, {100120000.0f, 0}, {100120000.0f, 0}};
    for (const auto& c : kCases) {
        ZWSequenceKey* k = OneKey(kTrackDoor, 4, 0.0f, 0.0f, map->GetEdge(edge)->uid);
        PutF(k, 0, c.yaw), PutF(k, 4, c.pitch), PutF(k, 8, 10.0f);
        Prepare();
        pushes = 0;
        Send(k, kKeyStart, 0.0f);
        ASSERT_EQ(pushes, 1);
        EXPECT_NEAR(Vec3Length(pushed), 10.0f, 1e-3f);
        EXPECT_NEAR(pushed.z, -10.0f * std::sin(c.pitch * kRad), 1e-3f);
        const float yaw = std::atan2(pushed.y, pushed.x) / kRad;
        if (c.yaw > 360.0f) {
            EXPECT_GE(yaw, 100.0f - 1e-3f);
            EXPECT_LT(yaw, 120.0f);
        } else {
            EXPECT_NEAR(yaw, c.yaw, 1e-2f);
        }
    }
}

// "Set Wet" blends the edge's wetness from the value it had at Start to the key's, by smoothstep; a later
// key starts from where the first one left the edge, and a key without time changes nothing.
TEST_F(KeyFamilies, DoorSetWetBlendsTheEdgesWetnessFromItsStartValue) {
    const ZWEdge* edge = map->GetEdge(0);
    ASSERT_NE(edge, nullptr);
    EXPECT_EQ(GetEdgeWetness(map.get(), 0), 0.0f) << "dry at first";
    EXPECT_EQ(GetEdgeWetness(map.get(), map->GetEdgeCount()), 0.0f) << "past the edges";
    SetEdgeWetness(map.get(), 0, 0.2f);
    ZWSequenceKey* k = OneKey(kTrackDoor, 5, 0.0f, 2.0f, edge->uid);
    PutF(k, 0, 1.0f);
    Prepare();
    ASSERT_EQ(track->target, 0);
    Send(k, kKeyStart, 0.0f);
    EXPECT_FLOAT_EQ(GetEdgeWetness(map.get(), 0), 0.2f) << "the start value, captured";
    Send(k, kKeyUpdate, 1.0f);
    EXPECT_FLOAT_EQ(GetEdgeWetness(map.get(), 0), 0.6f) << "half way";
    Send(k, kKeyUpdate, 0.5f);
    EXPECT_FLOAT_EQ(GetEdgeWetness(map.get(), 0), 0.2f + 0.8f * 0.15625f) << "a quarter in, smoothstep";
    Send(k, kKeyUpdate, 2e22f);
    EXPECT_FLOAT_EQ(GetEdgeWetness(map.get(), 0), 0.2f + 0.8f * 0.15625f) << "no time";
    Send(k, kKeyUpdate, 2.0f);
    EXPECT_FLOAT_EQ(GetEdgeWetness(map.get(), 0), 1.0f);
    ZWSequenceKey* dry = OneKey(kTrackDoor, 5, 0.0f, 1.0f, edge->uid);
    PutF(dry, 0, 0.0f);
    Prepare();
    Send(dry, kKeyStart, 0.0f);
    Send(dry, kKeyUpdate, 0.5f);
    EXPECT_FLOAT_EQ(GetEdgeWetness(map.get(), 0), 0.5f) << "from the soaked edge half way to dry";
    SetEdgeWetness(map.get(), 0, 0.0f);
}

TEST_F(KeyFamilies, InventorySlotsHoldSixItemsOnce) {
    const uint32_t container = 2001;
    std::vector<uint32_t> items;
    for (int i = 0; i < map->m_content.count[0]; ++i)
        if (map->GetContent(i)->uid != container) items.push_back(map->GetContent(i)->uid);
    ASSERT_GE(items.size(), 5u);
    // Five distinct items, the first again (ignored), then two more duplicates of items 2 and 3 make 6+ asks:
    // fill the five, refuse a duplicate, and (all six slots needing a sixth and seventh item) add a made one.
    auto fill = [&](uint32_t uid, int kind) {
        ZWSequenceKey* k = OneKey(kTrackContent, kind, 0.0f, 0.0f, container);
        PutI(k, 0, int32_t(uid));
        Prepare();
        Send(k, kKeyStart, 0.0f);
    };
    // The second item has a model and is marked held by an actor (0x200), which its owner keeps.
    ASSERT_EQ(InitModelInstanceTable(8), 1);
    const ModelInstanceHandle model = CreateModelInstance();
    ASSERT_EQ(PublishModelInstance(model), 1);
    ZWContent* modelled = map->GetContent(map->FindIndexByUid(kUidContent, items[1]));
    modelled->modelInstance = uint32_t(model);
    modelled->flags |= 0x200u;
    for (size_t i = 0; i < 5; ++i) fill(items[i], 7);
    EXPECT_EQ(modelled->flags & 0x4u, 0x4u) << "an item put into a slot leaves play whole";
    EXPECT_EQ(modelled->attributes & 0x4u, 0x4u);
    EXPECT_NE(IsModelInstanceHidden(model), 0u);
    fill(items[0], 7);
    const int c = map->FindIndexByUid(kUidContent, container);
    EXPECT_EQ(ContentInventoryCount(map.get(), c), 5) << "a duplicate changes nothing";
    // A sixth slot from a further item of the map, then a seventh refused and left in play.
    ZWContent* extra[2] = {};
    for (int n = 0; n < 2; ++n) {
        ++map->m_content.count[0];
        ASSERT_TRUE(map->m_content.GrowToCount(0, 16));
        extra[n] = map->m_content.At(0, map->m_content.count[0] - 1);
        ASSERT_NE(extra[n], nullptr);
        std::memset(static_cast<void*>(extra[n]), 0, sizeof(ZWContent));
        extra[n]->uid = 62000 + uint32_t(n);
        UidTableAdd(kUidContent, extra[n]->uid, map->m_content.count[0] - 1);
    }
    fill(62000, 7);
    fill(62001, 7);
    EXPECT_EQ(ContentInventoryCount(map.get(), c), 6);
    EXPECT_FALSE(g_ContentInventories.Hidden(map->FindIndexByUid(kUidContent, 62001))) << "the seventh stays in play";
    EXPECT_TRUE(g_ContentInventories.Hidden(map->FindIndexByUid(kUidContent, 62000)));
    // Emptying an item that is not in the slots leaves it hidden; emptying one that is brings it back.
    const int hiddenElsewhere = map->FindIndexByUid(kUidContent, 62001);
    g_ContentInventories.hidden.push_back(hiddenElsewhere);
    fill(62001, 8);
    EXPECT_TRUE(g_ContentInventories.Hidden(hiddenElsewhere));
    fill(items[1], 8);
    EXPECT_FALSE(g_ContentInventories.Hidden(map->FindIndexByUid(kUidContent, items[1])));
    EXPECT_EQ(modelled->flags & 0x204u, 0x200u) << "back in play: shown, still held";
    EXPECT_EQ(modelled->attributes & 0x4u, 0u);
    EXPECT_EQ(IsModelInstanceHidden(model), 0u);
    EXPECT_EQ(ContentInventoryCount(map.get(), c), 5);
    modelled->modelInstance = 0;
    FreeModelInstanceTable();
}

TEST_F(KeyFamilies, DynamicInAStopPassParticleOnItsSplineAndAScriptNumber) {
    ZWSequenceKey* dyn = OneKey(kTrackContent, 9, 0.0f, 0.0f, 2001);
    PutI(dyn, 0, 1);
    Prepare();
    Send(dyn, kKeyStart, kStopPassTime);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0], "physics " + std::to_string(track->target) + " 2");

    ZWSequenceKey* move = OneKey(kTrackParticle, 3, 1.0f, 1.0f, 6001);
    PutI(move, 0, 5001);
    Prepare();
    ASSERT_GE(track->target, 0);
    Send(move, kKeyUpdate, 0.0f);
    Vec3 start;
    map->m_splines.At(0, map->FindIndexByUid(kUidSpline, 5001))->GetPointAtFraction(0.0f, start);
    EXPECT_FLOAT_EQ(map->m_particleSystems.At(0, track->target)->position.x, start.x);

    Calls().clear();
    ZWSequenceKey* var = OneKey(kTrackScript, 2, 0.0f, 0.0f);
    const ZWScriptRecord* script = map->m_areaHeaders[0].scriptRecords.At(0);
    PutI(var, 16, int32_t(script->key));
    PutText(var, 20, "nDoors", 7);
    PutI(var, 84, 2);
    PutI(var, 88, 3);
    Prepare();
    Send(var, kKeyStart, 0.0f);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0], "var nDoors 1 3.000000");
}

// --- Game keys -------------------------------------------------------------------------------------------------

TEST_F(KeyFamilies, GameStateKeys) {
    // "Register Pause Sequence" 0 from a sequence that is not the registered one changes nothing.
    TestSequence other;
    g_PauseSequence = &other.s;
    GameStateNumber = 1;
    ZWSequenceKey* pause = OneKey(kTrackGame, 41, 0.0f, 0.0f);
    Prepare();
    Send(pause, kKeyStart, kStopPassTime);
    EXPECT_EQ(g_PauseSequence, &other.s);
    EXPECT_EQ(GameStateNumber, 1);
    PutI(pause, 0, 1);
    Send(pause, kKeyStart, 0.0f);
    EXPECT_EQ(g_PauseSequence, &seq.s);
    EXPECT_EQ(GameStateNumber, kStatePauseSequence);
    g_PauseSequence = nullptr;

    // "Start Game With Block": without a block still 50; a name without terminator or with separators refused.
    PendingCheckpoint.startBlock.clear();
    struct Case {
        std::string field;
        bool accepted;
    };
    const Case cases[] = {{"", true}, {"Act2Start", true}, {std::string(64, 'A'), false}, {"../secret", false},
                          {"dir/name", false}, {"c:name", false}};
    for (const Case& c : cases) {
        GameStateNumber = 1;
        uint8_t field[64] = {};
        std::memcpy(field, c.field.data(), std::min<size_t>(64, c.field.size()));
        EXPECT_EQ(StartGameWithBlockName(field, 64), c.accepted ? 1 : 0) << c.field;
        EXPECT_EQ(GameStateNumber, c.accepted ? kStateStartFromCheckpoint : 1) << c.field;
    }
    PendingCheckpoint.startBlock = {1, 2, 3};
    uint8_t named[64] = "Act2Start";
    StartGameWithBlockName(named, 64);
    EXPECT_STREQ(PendingCheckpoint.name, "Act2Start");
    EXPECT_EQ(PendingCheckpoint.pending, PendingCheckpoint.startBlock);
    PendingCheckpoint = {};
}

TEST_F(KeyFamilies, TimeFactorCountdownAndWindowTransition) {
    struct Case {
        int flags;
        float time, want;
    };
    for (const Case& c : {Case{0, 1.0f, 1.25f}, Case{3, 1.0f, 1.0f + 0.15625f}}) {
        for (float& s : GameTimeScales) s = 1.0f;
        ZWSequenceKey* k = OneKey(kTrackGame, 43, 0.0f, 4.0f);
        PutF(k, 0, 2.0f);
        PutI(k, 4, c.flags);
        Prepare();
        Send(k, kKeyStart, 0.0f);
        Send(k, kKeyUpdate, c.time);
        for (float s : GameTimeScales) EXPECT_NEAR(s, c.want, 1e-5f) << "flags " << c.flags;
    }
    for (float& s : GameTimeScales) s = 1.0f;

    // The countdown is the key's value when played through, shortened by the span a skip jumps over.
    ZWSequenceKey* count = OneKey(kTrackGame, 30, 5.0f, 5.0f);
    PutF(count, 0, 60.0f);
    Prepare();
    Send(count, kKeyStart, 0.0f);
    EXPECT_FLOAT_EQ(g_SequenceKeyRecords.countdown.value, 60.0f);
    seq.s.state.skipTarget = 15.0f;
    Send(count, kKeyStart, 0.0f);
    EXPECT_FLOAT_EQ(g_SequenceKeyRecords.countdown.value, 50.0f);
    seq.s.state.skipTarget = 0.0f;

    ZWSequenceKey* w = OneKey(kTrackGame, 26, 0.0f, 2.0f);
    PutI(w, 32, 2);
    Prepare();
    Send(w, kKeyStart, 0.0f);
    EXPECT_EQ(g_SequenceKeyRecords.windowTransition.count, 0) << "mode 2 does nothing";
    PutI(w, 32, 1);
    PutF(w, 8, 100.0f), PutF(w, 24, 50.0f);
    Send(w, kKeyStart, 0.0f);
    EXPECT_EQ(g_LastWindowTransition.mode, 2);
    EXPECT_FLOAT_EQ(g_LastWindowTransition.to[2], 150.0f);
}

TEST_F(KeyFamilies, WaterJoltHandsItsValueToTheWaterOnceAtItsStart) {
    static float s_jolt;
    static int s_calls;
    s_jolt = 2.0f, s_calls = 0;
    g_SequenceGameServices.setWaterJolt = [](float v) { s_jolt = v, ++s_calls; };
    ZWSequenceKey* k = OneKey(kTrackGame, 5, 0.0f, 1.0f);
    PutF(k, 0, 0.75f);
    Prepare();
    Send(k, kKeyUpdate, 0.5f);
    Send(k, kKeyStart, kStopPassTime);
    EXPECT_EQ(s_calls, 0) << "updates and a stop pass leave the water alone";
    Send(k, kKeyStart, 0.0f);
    EXPECT_EQ(s_calls, 1);
    EXPECT_FLOAT_EQ(s_jolt, 0.75f);
    g_SequenceGameServices.setWaterJolt = nullptr;
}

// --- Sound and video keys -----------------------------------------------------------------------------------------

TEST_F(KeyFamilies, NamedSoundsStopTheirPredecessorAndSkippingStopsWhatStarted) {
    ZWSequenceTrack* sound = seq.Track(kTrackSound);
    ZWSequenceKey* first = TestSequence::Key(sound, 0.0f, 5.0f, 0);
    ZWSequenceKey* again = TestSequence::Key(sound, 1.0f, 5.0f, 0);
    ZWSequenceKey* later = TestSequence::Key(sound, 8.0f, 9.0f, 0);
    for (ZWSequenceKey* k : {first, again, later}) PutText(k, 32, "Tone", 5);
    // A lip-synced line of a Character track, started before the skip.
    ZWSequenceKey* line = TestSequence::Key(seq.Track(kTrackCharacter), 0.5f, 6.0f, 8);
    PutText(line, 32, "Line", 5);
    PutI(line, 12, 9);
    track = sound;
    Prepare();
    Send(first, kKeyStart, 0.0f);
    Send(again, kKeyStart, 0.0f);
    const std::vector<std::string> want = {"stop Tone 0", "play 0", "list Tone 0", "stop Tone 0", "play 0", "list Tone 0"};
    EXPECT_EQ(Calls(), want);

    // A skip check held past its hold time: the named sounds started before now stop, the later one never starts.
    Calls().clear();
    ZWSequenceTrack* script = seq.Track(kTrackScript);
    ZWSequenceKey* skip = TestSequence::Key(script, 0.0f, 10.0f, 6);
    PutI(skip, 4, 44);
    PutF(skip, 12, 2.0f);
    track = script;
    Prepare();
    seq.s.state.time = 3.0f;
    GameTickCounter = 1000;
    s_keyDown = true;
    Send(skip, kKeyUpdate, 3.0f);
    GameTickCounter = 1100;
    Send(skip, kKeyUpdate, 3.0f);
    EXPECT_FLOAT_EQ(seq.s.state.skipProgress, 0.5f);
    s_keyDown = false;
    Send(skip, kKeyUpdate, 3.0f);
    EXPECT_FLOAT_EQ(seq.s.state.skipProgress, 0.0f) << "released";
    s_keyDown = true;
    Send(skip, kKeyUpdate, 3.0f);
    GameTickCounter = 1350;
    Send(skip, kKeyUpdate, 3.0f);
    EXPECT_FLOAT_EQ(seq.s.state.skipProgress, 1.0f);
    EXPECT_FLOAT_EQ(seq.s.state.skipTarget, 10.0f);
    const std::vector<std::string> stopped = {"stop Tone 0", "stop Line 1", "stop Tone 0"};  // by start time
    EXPECT_EQ(Calls(), stopped);
    EXPECT_EQ(int32_t(LoadLE32(line->data + 12)), -1) << "the line's stream handle";
    Calls().clear();
    track = sound;
    Send(later, kKeyStart, 0.0f);
    EXPECT_TRUE(Calls().empty()) << "nothing starts while skipping";
    s_keyDown = false;
}

TEST_F(KeyFamilies, ASkipKeyPastTheKeyTablesNeverSkips) {
    g_SequenceGameServices.skipInputDown = [](int32_t code) { return code >= 0 ? 1 : 0; };
    ZWSequenceKey* skip = OneKey(kTrackScript, 6, 0.0f, 10.0f);
    PutI(skip, 4, 1 << 20);
    Prepare();
    for (uint32_t tick : {1000u, 2000u, 3000u}) {
        GameTickCounter = tick;
        Send(skip, kKeyUpdate, 1.0f);
    }
    EXPECT_EQ(seq.s.state.skipTarget, 0.0f);
    EXPECT_EQ(seq.s.state.skipProgress, 0.0f);
    PutI(skip, 4, -5);
    Send(skip, kKeyUpdate, 1.0f);
    EXPECT_EQ(seq.s.state.skipProgress, 0.0f);
}

TEST_F(KeyFamilies, AMovieKeyPassedLongAgoPlaysNothing) {
    ZWSequenceKey* k = OneKey(kTrackGame, 0, 0.0f, 0.0f);
    PutText(k, 0, "intro.webm", 11);
    Prepare();
    seq.s.state.rate = kSequenceStep;
    seq.s.state.previousTime = 0.0f;
    Send(k, kKeyStart, 10.0f * kSequenceStep);
    EXPECT_TRUE(Calls().empty());
    Send(k, kKeyStart, 0.5f * kSequenceStep);
    EXPECT_EQ(Calls(), std::vector<std::string>{"movie intro.webm"});
}

TEST_F(KeyFamilies, AVideoOnAContentItemListsItsSoundtrackUnderTheVideosNameAndTheItemsUid) {
    ZWSequenceKey* k = OneKey(kTrackContent, 10, 0.0f, 0.0f, 2001);
    PutText(k, 8, "intro", 6);
    PutI(k, 48, 1 << 16 | 0);
    Prepare();
    ASSERT_GE(track->target, 0);
    map->GetContent(track->target)->uid = 0x1A2B;
    g_SequenceGameServices.playVoiceStream = [](int32_t, int* slot, int32_t, const Vec3*, int, float) {
        *slot = 5;
        return 1;
    };
    g_SequenceGameServices.bindVideoSoundtrack = [](uint32_t key, const char* video, int slot) {
        Calls().push_back("bind " + std::to_string(key >> 16) + " " + video + " " + std::to_string(slot));
    };
    Send(k, kKeyStart, 0.0f);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"list intro1a2b 1", "bind " + std::to_string(track->target) + " intro 5"}));
    Calls().clear();
    PutI(k, 0, 1);
    Send(k, kKeyStart, 0.0f);
    EXPECT_EQ(Calls(), std::vector<std::string>{"stop intro1a2b 1"});
}

TEST_F(KeyFamilies, SoundtrackNamesStayInTheirField) {
    ZWSequenceKey key = {};
    key.kind = 10;
    key.SetData(kTrackContent, nullptr, 0);
    char name[32];
    std::memcpy(key.data + 8, "intro", 6);
    MakeSoundtrackName(&key, 0x1A2B, name);
    EXPECT_STREQ(name, "intro1a2b");
    // A 32-byte name without terminator: read from its ninth byte, cut to the field with the uid.
    std::memset(key.data + 8, 'v', 32);
    std::memset(name, 0x55, sizeof name);
    MakeSoundtrackName(&key, 0x12345678, name);
    EXPECT_EQ(std::strlen(name), 31u);
    EXPECT_EQ(std::string(name).substr(0, 24), std::string(24, 'v'));
    key.FreeData();
}

}  // namespace
