#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "app/core/engine_array.h"
#include "character/character_controller.h"
#include "platform/behaviour/bhv_graph.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_shapes.h"
#include "tests/character/character_test_support.h"

namespace {

constexpr int32_t kVariableCoverHeight = 108;
constexpr int32_t kVariableDangle = 132;
constexpr int32_t kVariableBlindfire = 191;

struct SenseResultCase {
    uintptr_t surface = 0;
    int32_t edge0 = 0;
    int32_t edge1 = 0;
    int32_t surfaceFlags = 0;
};

void FillBlock(CoverBlock& block, const SenseResultCase (&results)[4], const uint8_t (&inUse)[4]) {
    for (int32_t k = 0; k < 4; ++k) {
        block.senseResults[k].surface = results[k].surface;
        block.senseResults[k].edgeFlags[0] = results[k].edge0;
        block.senseResults[k].edgeFlags[1] = results[k].edge1;
        block.senseResults[k].surfaceFlags = results[k].surfaceFlags;
        block.resultInUse[k] = inUse[k];
    }
}

// Each test's answer, one letter per test: E strict edge, e edge, L lateral, S shimmy, V vault,
// O low open, W low, C camera edge, N candidate.
std::string CoverAnswers(const CharacterController& c) {
    std::string s;
    if (c.IsAtCoverEdge(true)) s += 'E';
    if (c.IsAtCoverEdge(false)) s += 'e';
    if (c.CanMoveLaterally()) s += 'L';
    if (c.CanShimmy()) s += 'S';
    if (c.CanVault()) s += 'V';
    if (c.IsLowOpenCover()) s += 'O';
    if (c.IsLowCover()) s += 'W';
    if (c.IsAtCameraCoverEdge()) s += 'C';
    if (c.HasCoverCandidate()) s += 'N';
    return s;
}

TEST(CharacterCover, CoverTestsReadTheBitsOfTheResultInUse) {
    struct Case {
        const char* what;
        SenseResultCase results[4];
        uint8_t inUse[4];
        int32_t state;
        const char* expected;
    };
    const Case cases[] = {
        {"empty block", {}, {}, 0, ""},
        {"present bit alone", {{}, {1, 0x8, 0, 0}}, {}, 0, "e"},
        {"strict bits in one word", {{}, {1, 0, 0xa, 0}}, {}, 0, "Ee"},
        {"strict bits split over the words", {{}, {1, 0x8, 0x2, 0}}, {}, 0, "e"},
        {"strict bit without present", {{}, {1, 0x2, 0x2, 0}}, {}, 0, ""},
        {"lateral first", {{}, {1, 0x18, 0, 0}}, {}, 0, "eL"},
        {"lateral second", {{}, {1, 0, 0x28, 0}}, {}, 0, "eL"},
        {"lateral without present", {{}, {1, 0x30, 0x30, 0}}, {}, 0, ""},
        {"shimmy", {{}, {1, 0x108, 0x200, 0}}, {}, 0, "eS"},
        {"shimmy second word", {{}, {1, 0, 0x208, 0}}, {}, 0, "eS"},
        {"vault", {{}, {1, 0, 0, 0x5}}, {}, 0, "VW"},
        {"vault bit without low", {{}, {1, 0, 0, 0x4}}, {}, 0, ""},
        {"low open", {{}, {1, 0, 0, 0x3}}, {}, 0, "OW"},
        {"open bit without low", {{}, {1, 0, 0, 0x2}}, {}, 0, ""},
        {"camera edge", {{}, {1, 0x9, 0, 0}}, {}, 0, "eC"},
        {"camera bit without present", {{}, {1, 0x1, 0x81, 0}}, {}, 0, ""},
        {"continual flags without a surface", {{}, {0, 0xff, 0xff, 0x7}}, {}, 0, "W"},
        {"result 2 in use", {{}, {1, 0x3ff, 0x3ff, 0x7}, {0, 0, 0, 0}}, {0, 0, 1, 0}, 0, "C"},
        {"result 2 in use reads its low bit", {{}, {1, 0, 0, 0x5}, {0, 0, 0, 0x1}}, {0, 0, 1, 0}, 0, "W"},
        {"result 3 in use hides the continual one", {{}, {1, 0x8, 0, 0x1}, {}, {0, 0, 0, 0}}, {0, 0, 0, 1}, 0, ""},
        {"byte 1 alone changes nothing", {{}, {1, 0x8, 0, 0x5}}, {0, 1, 0, 0}, 0, "eVW"},
        {"result 0 in use: camera edge wants 0x80", {{1, 0x81, 0, 0x1}, {1, 0x9, 0, 0}}, {1, 0, 0, 0}, 0, "WCN"},
        {"result 0 in use: 0x8 is not enough", {{1, 0x9, 0, 0}, {1, 0x9, 0, 0}}, {1, 0, 0, 0}, 0, "N"},
        {"result 0 in use without a surface", {{0, 0x81, 0, 0}, {1, 0x9, 0, 0}}, {1, 0, 0, 0}, 0, ""},
        {"result 0 wins over result 2", {{0, 0, 0, 0}, {}, {0, 0, 0, 0x1}}, {1, 0, 1, 0}, 0, ""},
        {"result 2 wins over result 3", {{}, {}, {0, 0, 0, 0x1}, {0, 0, 0, 0}}, {0, 0, 1, 1}, 0, "W"},
        {"candidate in cover", {{1, 0, 0, 0}}, {}, 58, ""},
        {"candidate with byte 0 set", {{1, 0, 0, 0}}, {1, 0, 0, 0}, 0, "N"},
    };
    for (const Case& k : cases) {
        CharacterController c;
        c.currentState = k.state;
        FillBlock(c.coverBlock, k.results, k.inUse);
        EXPECT_EQ(CoverAnswers(c), k.expected) << k.what;
        uint8_t out = 7;
        EXPECT_EQ(c.IsAtCoverEdge(false, &out), out) << k.what;
        EXPECT_EQ(out, std::strchr(k.expected, 'e') ? 1 : 0) << k.what;
    }
}

TEST(CharacterCover, PlayerCoverSurfaceIsTheContinualResultsOwner) {
    int32_t kind = -5, id = -6;
    SetPlayerCharacterController(nullptr);
    EXPECT_EQ(CharacterController::GetPlayerCoverSurface(kind, id), 0);
    CharacterController player;
    player.coverBlock.senseResults[kCoverSenseContinual].surfaceKind = 3;
    player.coverBlock.senseResults[kCoverSenseContinual].surfaceId = 41;
    SetPlayerCharacterController(&player);
    EXPECT_EQ(CharacterController::GetPlayerCoverSurface(kind, id), 0);
    EXPECT_EQ(kind, -5);
    EXPECT_EQ(id, -6);
    // The in-use bytes are not consulted.
    player.coverBlock.senseResults[kCoverSenseContinual].surface = 1;
    player.coverBlock.resultInUse[kCoverSenseInitial] = 1;
    EXPECT_EQ(CharacterController::GetPlayerCoverSurface(kind, id), 1);
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(id, 41);
    SetPlayerCharacterController(nullptr);
}

std::vector<std::string> Texts(const KLTArrayOf<const char*>& names) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < names.Count(); ++i) out.emplace_back(*names.At(i));
    return out;
}

TEST(CharacterCover, StateListsAppendTheirNamesPerGraphSet) {
    using SetList = void (*)(int32_t, KLTArrayOf<const char*>&);
    struct Case {
        const char* what;
        SetList list;
        int32_t graphSet;
        int32_t count;
        const char* first;
        const char* last;
    };
    const Case cases[] = {
        {"trigger, player", CharacterController::ListTriggerCoverStates, kGraphSetPlayer, 20, "Strafe",
         "Right_Softstart_Turn"},
        {"trigger, soldier", CharacterController::ListTriggerCoverStates, kGraphSetTerrorist, 5, "Strafe",
         "Walk_Strafe"},
        {"trigger, robot", CharacterController::ListTriggerCoverStates, kGraphSetRobot, 0, "", ""},
        {"enter, player", CharacterController::ListEnterCoverStates, kGraphSetPlayer, 4, "Cover_Right_Side",
         "Cover_Right_Pistol"},
        {"enter, soldier", CharacterController::ListEnterCoverStates, kGraphSetTerrorist, 4, "Cover_Right_Side",
         "Cover_Right_Pistol"},
        {"enter, dead soldier", CharacterController::ListEnterCoverStates, kGraphSetTerroristDead, 0, "", ""},
        {"continual, player", CharacterController::ListContinualCoverStates, kGraphSetPlayer, 8,
         "Cover_Left_Idle_Pistol", "Cover_Right_Reload"},
        {"continual, soldier", CharacterController::ListContinualCoverStates, kGraphSetTerrorist, 8,
         "Cover_Left_Idle_Pistol", "Cover_Right_Reload"},
        {"continual, double", CharacterController::ListContinualCoverStates, kGraphSetPlayerDouble, 0, "", ""},
    };
    for (const Case& k : cases) {
        KLTArrayOf<const char*> names{};
        names.Init();
        names.PushBack("kept");
        k.list(k.graphSet, names);
        const std::vector<std::string> texts = Texts(names);
        ASSERT_EQ(int32_t(texts.size()), k.count + 1) << k.what;
        EXPECT_EQ(texts.front(), "kept") << k.what;
        if (k.count > 0) {
            EXPECT_EQ(texts[1], k.first) << k.what;
            EXPECT_EQ(texts.back(), k.last) << k.what;
        }
        names.Free();
    }
    KLTArrayOf<const char*> names{};
    names.Init();
    CharacterController::ListCoverToCoverStates(names);
    CharacterController::ListExternalCornerStates(names);
    EXPECT_EQ(Texts(names), (std::vector<std::string>{"Cover_Lateral_Left", "Cover_Lateral_Right",
                                                       "Stood_Shimey_Left", "Crouch_Shimey_Left",
                                                       "Stood_Shimey_Right", "Crouch_Shimey_Right"}));
    names.Free();
}

// A horizontal unit direction at an angle (degrees) from +x toward +y.
Vec4 Heading(float degrees) {
    const float t = degrees * 0.017453292f;
    return Vec4{std::cos(t), std::sin(t), 0.0f, 0.0f};
}

void ExpectDirection(const Vec4& got, const Vec4& want, const char* what, const char* which) {
    EXPECT_NEAR(got.x, want.x, 1e-5f) << what << ": " << which;
    EXPECT_NEAR(got.y, want.y, 1e-5f) << what << ": " << which;
    EXPECT_NEAR(got.z, want.z, 1e-5f) << what << ": " << which;
    EXPECT_EQ(got.w, 0.0f) << what << ": " << which;
}

TEST(CharacterCover, YawLimitsFollowTheStateCoverAndClimbRules) {
    constexpr float kNone = 1000.0f;  // no limits: both directions zero
    constexpr float kMissing = -1.0f;
    struct Case {
        const char* what;
        int32_t state;
        float rightAngle = 0.0f;  // heading of the right axis
        float coverHeight = kMissing;
        float dangle = kMissing;
        float blindfire = kMissing;
        int32_t edge = 0;  // continual result edge word (with a surface)
        int32_t surfaceFlags = 0;
        int32_t behaviourFlags = 0;
        float first = kNone;  // headings relative to the right axis
        float second = kNone;
    };
    const Case cases[] = {
        {.what = "ordinary state", .state = 0},
        {.what = "climb idle", .state = 214, .first = 160, .second = 20},
        {.what = "climb, right axis along +y", .state = 496, .rightAngle = 90, .first = 160, .second = 20},
        {.what = "climb with flag 0x4000", .state = 222, .behaviourFlags = 0x4000},
        {.what = "climb dangling", .state = 223, .dangle = 0.5f},
        {.what = "climb hardly dangling", .state = 223, .dangle = 0.4f, .first = 160, .second = 20},
        {.what = "right, high, strict edge", .state = 59, .coverHeight = 1.0f, .blindfire = 0.2f, .edge = 0xa,
         .first = 75, .second = 20},
        {.what = "right, high, plain edge", .state = 61, .coverHeight = 1.0f, .edge = 0x8, .first = 160,
         .second = 20},
        {.what = "left, high, strict edge, blind fire", .state = 58, .coverHeight = 1.0f, .blindfire = 0.2f,
         .edge = 0xa, .first = 160, .second = 95},
        {.what = "left, high, strict edge, no blind fire", .state = 82, .coverHeight = 1.0f, .blindfire = 0.0f,
         .edge = 0xa, .first = 160, .second = 105},
        {.what = "left, high, strict edge, blind fire missing", .state = 60, .coverHeight = 1.0f, .edge = 0xa,
         .first = 160, .second = 105},
        {.what = "cover height exactly 0.5 is low", .state = 62, .coverHeight = 0.5f, .edge = 0xa,
         .surfaceFlags = 0x3},
        {.what = "low open cover", .state = 83, .coverHeight = 0.3f, .surfaceFlags = 0x3},
        {.what = "low cover", .state = 63, .coverHeight = 0.3f, .surfaceFlags = 0x1, .first = 160, .second = 20},
        {.what = "cover height missing", .state = 58, .edge = 0xa, .surfaceFlags = 0x1, .first = 160, .second = 20},
    };
    BhvRef<BhvGraph> withAll = PlayerVariableGraph({"CoverHeight", "Dangle", "Blindfire"});
    ASSERT_GE(withAll->VariableIndexOfId(kVariableBlindfire), 0);
    for (const Case& k : cases) {
        std::vector<const char*> names{"Speed"};
        if (k.coverHeight != kMissing) names.push_back("CoverHeight");
        if (k.dangle != kMissing) names.push_back("Dangle");
        if (k.blindfire != kMissing) names.push_back("Blindfire");
        BhvRef<BhvGraph> graph = PlayerVariableGraph(names);
        CharacterController c;
        c.behaviourGraph = graph.Get();
        c.currentState = k.state;
        c.behaviourFlags = k.behaviourFlags;
        if (k.coverHeight != kMissing) {
            ASSERT_TRUE(c.SetVariableFloat(kVariableCoverHeight, k.coverHeight));
        }
        if (k.dangle != kMissing) {
            ASSERT_TRUE(c.SetVariableFloat(kVariableDangle, k.dangle));
        }
        if (k.blindfire != kMissing) {
            ASSERT_TRUE(c.SetVariableFloat(kVariableBlindfire, k.blindfire));
        }
        c.frameAxes[0] = Heading(k.rightAngle);
        c.frameAxes[0].w = 1.0f;  // the limits drop w
        CoverSenseResult& r = c.coverBlock.senseResults[kCoverSenseContinual];
        r.surface = 1;
        r.edgeFlags[0] = k.edge;
        r.surfaceFlags = k.surfaceFlags;
        Vec4 first{9, 9, 9, 9}, second{9, 9, 9, 9};
        c.GetCameraYawLimits(first, second);
        const Vec4 zero{};
        ExpectDirection(first, k.first == kNone ? zero : Heading(k.rightAngle + k.first), k.what, "first");
        ExpectDirection(second, k.second == kNone ? zero : Heading(k.rightAngle + k.second), k.what, "second");
    }
}

TEST(CharacterCover, PitchWindowFollowsTheState) {
    constexpr float kMissing = -1.0f;
    struct Case {
        const char* what;
        int32_t state;
        Vec4 camera{};  // game axes
        float dangle = kMissing;
        float lowest, highest;
        uint8_t apply;
    };
    const Case cases[] = {
        {.what = "ordinary state", .state = 0, .lowest = -75, .highest = 75, .apply = 1},
        {.what = "manipulating without a body", .state = 104, .lowest = -7, .highest = 75, .apply = 1},
        {.what = "targeting without a body", .state = 116, .lowest = -7, .highest = 75, .apply = 1},
        {.what = "climbing, camera away", .state = 214, .camera = {0, -1, 0, 0}, .lowest = -89, .highest = 75,
         .apply = 0},
        {.what = "climbing, camera along forward", .state = 214, .camera = {0, 1, 0, 0}, .lowest = -7,
         .highest = 75, .apply = 0},
        // 60 degrees down in game axes (z down) is 60 degrees up in physics axes: still within 70.
        {.what = "climbing, camera 60 degrees off", .state = 496, .camera = {0, 0.5f, -0.8660254f, 0},
         .lowest = -7, .highest = 75, .apply = 0},
        {.what = "climbing, camera 80 degrees off", .state = 496, .camera = {0, 0.17364818f, 0.98480775f, 0},
         .lowest = -89, .highest = 75, .apply = 0},
        {.what = "climbing along forward, dangling", .state = 214, .camera = {0, 1, 0, 0}, .dangle = 0.5f,
         .lowest = -89, .highest = 75, .apply = 0},
        {.what = "climbing along forward, hardly dangling", .state = 214, .camera = {0, 1, 0, 0}, .dangle = 0.4f,
         .lowest = -7, .highest = 75, .apply = 0},
        {.what = "climbing, no camera", .state = 214, .lowest = -89, .highest = 75, .apply = 0},
    };
    for (const Case& k : cases) {
        BhvRef<BhvGraph> graph = PlayerVariableGraph(k.dangle == kMissing ? std::vector<const char*>{"Speed"}
                                                                          : std::vector<const char*>{"Dangle"});
        CharacterController c;
        c.behaviourGraph = graph.Get();
        c.currentState = k.state;
        if (k.dangle != kMissing) {
            ASSERT_TRUE(c.SetVariableFloat(kVariableDangle, k.dangle));
        }
        c.frameAxes[1] = Vec4{0, 1, 0, 0};
        c.stepCameraForward = k.camera;
        float lowest = 0, highest = 0;
        uint8_t apply = 9;
        c.GetCameraPitchLimits(lowest, highest, apply);
        EXPECT_FLOAT_EQ(lowest, k.lowest) << k.what;
        EXPECT_FLOAT_EQ(highest, k.highest) << k.what;
        EXPECT_EQ(apply, k.apply) << k.what;
    }
}

// While a water-power body is held the lowest pitch looks at a corner of it: body position plus
// each named axis times its extent and 0.05, seen from the aim point (kept in game units).
TEST(CharacterCover, PitchWindowLooksAtTheHeldBodysCorner) {
    PhysBodyDesc d;
    d.shape = PhysCreateSphere(0.2f);
    d.motion = kPhysMotionFixed;
    d.position = MakeVec3(3.0f, 0.0f, 1.0f);
    PhysRigidBody* body = PhysRigidBody::Create(d);
    d.shape->Release();
    ASSERT_NE(body, nullptr);
    CharacterController c;
    c.currentState = 104;
    c.heldWaterBody = body;
    struct Case {
        const char* what;
        bool properties;
        Vec4 aimPoint;  // game units
        float lowest;
    };
    const Case cases[] = {  // the properties, once set, stay
        // No properties: both axes up with no extent, corner (3, 0, 1.1) from (1.9, 0, 0).
        {"no properties", false, {190, 0, 0, 0}, 45.0f},
        // Corner (3.05, 0, 2) from (1.05, 0, 0): 45 degrees up.
        {"named axes", true, {105, 0, 0, 0}, 45.0f},
        // Corner (3.05, 0, 2) from (3.05, 0, 3): straight down.
        {"aim above the corner", true, {305, 0, -300, 0}, -90.0f},
    };
    for (const Case& k : cases) {
        if (k.properties) {
            body->SetProperty(155, PhysPropertyValue(3));  // z
            body->SetProperty(157, PhysPropertyValue::Float(0.95f));
            body->SetProperty(158, PhysPropertyValue(1));  // x
        }
        c.aimPoint = k.aimPoint;
        float lowest = 0, highest = 0;
        uint8_t apply = 0;
        c.GetCameraPitchLimits(lowest, highest, apply);
        EXPECT_NEAR(lowest, k.lowest, 1e-3f) << k.what;
        EXPECT_EQ(highest, 75.0f) << k.what;
        EXPECT_EQ(apply, 1) << k.what;
    }
    c.heldWaterBody = nullptr;
    body->Release();
}

}  // namespace

// The peek to a side: an end with the present bit that lies on that side for a character facing into the surface
// (against its normal). The fight's stack side: normal +x, start north of the end; facing -x, the end (south) is the
// left-hand end.
TEST(CharacterCover, APeekIsAllowedOnlyTowardTheSideOfAnEndThatIsPresent) {
    struct Case {
        const char* what;
        int32_t edge0, edge1;
        Vec4 normal;
        bool inUse2;
        bool left, right;
    };
    const Case cases[] = {
        {"the end present", 0x40, 0xb, {1, 0, 0, 0}, false, true, false},
        {"the start present", 0xb, 0x3, {1, 0, 0, 0}, false, false, true},
        {"both present", 0x8, 0x8, {1, 0, 0, 0}, false, true, true},
        {"none present", 0x3, 0x3, {1, 0, 0, 0}, false, false, false},
        {"the surface facing the other way", 0x40, 0xb, {-1, 0, 0, 0}, false, false, true},
        {"the continual result not current", 0x8, 0x8, {1, 0, 0, 0}, true, false, false},
    };
    for (const Case& k : cases) {
        CharacterController c;
        CoverSenseResult& r = c.coverBlock.senseResults[kCoverSenseContinual];
        r.surface = 1;
        r.edgeFlags[0] = k.edge0;
        r.edgeFlags[1] = k.edge1;
        r.start = Vec4{7.91f, 2.76f, 0, 0};
        r.end = Vec4{7.91f, 2.62f, 0, 0};
        r.coverNormal = k.normal;
        c.coverBlock.resultInUse[kCoverSenseCoverToCover] = k.inUse2 ? 1 : 0;
        uint8_t out = 7;
        EXPECT_EQ(c.CanPeek(1, &out) != 0, k.left) << k.what;
        EXPECT_EQ(out, k.left ? 1 : 0) << k.what;
        EXPECT_EQ(c.CanPeek(2) != 0, k.right) << k.what;
        EXPECT_EQ(c.CanPeek(0), 0) << k.what << ": no side";
    }
}
