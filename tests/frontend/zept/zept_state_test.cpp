// The device's targeting, aim counter, activation per target kind, scan toggle and the security-camera view,
// against a small world of test owners: one ray hit chosen per case, a few content items and doors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "frontend/zept/zept_state.h"
#include "game/dev_files.h"
#include "game/game_flow.h"

namespace {

struct World {
    ZeptRayHit hit{0, -1, 1.0f};
    ZeptRayHit wallHit{0, -1, 1.0f};  // the blocking re-cast of collectables and the door re-cast
    std::vector<ZeptEdgeInfo> edges;
    std::vector<ZeptContentInfo> content;
    std::vector<ZeptDoorInfo> doors;
    std::vector<uint32_t> collected;
    std::vector<std::string> sounds, calls, collects;
    std::vector<int> hidden;
    int pressed[2][48] = {}, held[2][48] = {};
    float lookX = 0, lookY = 0;
    int characterId = -1;
    int unlocked = 1;
    int hackStarts = 0, hackDifficulty = 0;
    int cameraActive = 0;
    float cameraYaw = 0, cameraFov = 0;
    uint32_t nextVoice = 1;
    std::vector<uint32_t> playingVoices;
} w;

int CastRay(const Vec3&, const Vec3&, uint32_t mask, ZeptRayHit& out) {
    out = (mask == 0x842Fu || mask == 0x8422u) ? w.hit : w.wallHit;
    return 1;
}
int Edge(int32_t i, ZeptEdgeInfo& out) {
    if (i < 0 || i >= int(w.edges.size())) return 0;
    out = w.edges[i];
    return 1;
}
int Content(int32_t i, ZeptContentInfo& out) {
    if (i < 0 || i >= int(w.content.size())) return 0;
    out = w.content[i];
    return 1;
}
int Door(int32_t i, ZeptDoorInfo& out) {
    if (i < 0 || i >= int(w.doors.size())) return 0;
    out = w.doors[i];
    return 1;
}
bool IsIn(const std::vector<uint32_t>& v, uint32_t x) {
    for (uint32_t y : v)
        if (y == x) return true;
    return false;
}

void Install() {
    w = World{};
    ZeptServicesTable& s = g_ZeptServices;
    s = {};
    s.castMapRay = CastRay;
    s.edgeInfo = Edge;
    s.contentInfo = Content;
    s.doorInfo = Door;
    s.setDoorOpen = [](int32_t d, int32_t open) { w.doors[d].open = open; };
    s.clearDoorLocks = [](int32_t d) { w.doors[d].requiredLevel = 0, w.doors[d].keyCollectable = 0; };
    s.setContentDeviceLevel = [](int32_t c, int32_t l) { w.content[c].deviceLevel = l; };
    s.setContentHidden = [](int32_t c, int32_t h) {
        if (h) w.hidden.push_back(c);
        else std::erase(w.hidden, c);
    };
    s.connectedContent = [](int32_t, int32_t* out, int32_t max) {
        int32_t n = 0;
        for (int32_t i = 0; i < int32_t(w.content.size()) && n < max; ++i)
            if (w.content[i].assetFlags & kZeptAssetCamera) out[n++] = i;
        return n;
    };
    s.cameraView = [](Vec3& eye, Vec3& target) {
        eye = MakeVec3(0, 0, 0), target = MakeVec3(1, 0, 0);
        return 1;
    };
    s.securityCamera = [](int32_t active, const Vec3&, const Vec3&, const Vec3&, float yaw, float, float fov) {
        w.cameraActive = active, w.cameraYaw = yaw, w.cameraFov = fov;
    };
    s.physicsRayCharacter = [](const Vec3&, const Vec3&, Vec3& p) {
        p = MakeVec3(5, 0, 0);
        return int32_t(w.characterId);
    };
    s.isCollected = [](uint32_t id) { return IsIn(w.collected, id) ? 1 : 0; };
    s.collect = [](uint32_t id) {
        w.collected.push_back(id);
        w.collects.push_back(std::to_string(id));
    };
    s.startHack = [](int32_t difficulty, float, int32_t) {
        ++w.hackStarts;
        w.hackDifficulty = difficulty;
        return 1;
    };
    s.abilityUnlocked = [](const char*) { return w.unlocked; };
    s.callMovie = [](const char*, const char* f, const char*, const char*, int) {
        w.calls.emplace_back(f);
        return int32_t(0);
    };
    s.playSound = [](const char* name) {
        w.sounds.emplace_back(name);
        w.playingVoices.push_back(w.nextVoice);
        return w.nextVoice++;
    };
    s.voicePlaying = [](uint32_t v) { return IsIn(w.playingVoices, v) ? 1 : 0; };
    s.stopVoice = [](uint32_t v) { std::erase(w.playingVoices, v); };
    s.action = [](int32_t set, int32_t a, int32_t edge) { return edge ? w.pressed[set][a] : w.held[set][a]; };
    s.look = [](float& x, float& y) { x = w.lookX, y = w.lookY; };
    s.inPlay = []() { return 1; };
    g_ZeptState = ZeptState{};
    g_ZeptState.deviceOpen = 1;
    GameFlowFlags.startedFromFrontEnd = 1;
    g_bEnableFullZEPT = 0;
    g_bEnableSecurityOverride = 0;
    g_bInvertYAxis = 0;
}

ZeptContentInfo Item(uint32_t assetFlags, float distance) {
    ZeptContentInfo c{};
    c.assetFlags = assetFlags;
    c.hasItemDef = 1;
    c.position = MakeVec3(distance, 0, 0);
    c.axisX = MakeVec3(1, 0, 0), c.axisY = MakeVec3(0, 1, 0), c.axisZ = MakeVec3(0, 0, 1);
    c.tripmineRange = 300;
    c.deviceLevel = 0;
    return c;
}

class ZeptStateTest : public ::testing::Test {
protected:
    void SetUp() override { Install(); }
    void TearDown() override {
        g_ZeptServices = {};
        g_ZeptState = ZeptState{};
        GameFlowFlags.startedFromFrontEnd = 0;
    }
    // Runs frames until the aim counter is down; the number of frames run.
    int AimDown() {
        int n = 0;
        do {
            g_ZeptState.Update(1.0f);
            ++n;
        } while (g_ZeptState.aimCounter != 0 && n < 100);
        return n;
    }
    void Activate() {
        w.pressed[0][27] = 1;
        g_ZeptState.Update(1.0f);  // the request
        w.pressed[0][27] = 0;
        g_ZeptState.Update(1.0f);  // the action
    }
};

TEST_F(ZeptStateTest, RayHitsAbilitiesAndCollectablesGiveTheirTargetKindAndStrength) {
    struct Case {
        const char* name;
        ZeptRayHit hit;
        ZeptContentInfo item;
        ZeptEdgeInfo edge;
        int unlocked, scanMode, characterId;
        std::vector<uint32_t> collected;
        ZeptRayHit wall;
        int32_t kind, id;
        float strength;
    };
    ZeptContentInfo readable = Item(0, 2000);
    readable.itemClass = 8, readable.storyType = 7, readable.collectable = 40;
    ZeptContentInfo takeable = Item(0, 500);
    takeable.itemClass = 8, takeable.storyType = 8, takeable.collectable = 41;
    ZeptContentInfo needsKey = readable;
    needsKey.requiredCollectable = 9;
    ZeptContentInfo disabledCam = Item(kZeptAssetCamera, 100);
    ZeptContentInfo plainItem = Item(0, 100);
    plainItem.hasItemDef = 0;
    const ZeptRayHit none{0, -1, 1.0f};
    const ZeptEdgeInfo door{1, 1, 0, 1.0f, 0}, glassWall{1, 0, 1, 1.0f, -1};
    const Case cases[] = {
        {"door edge", {1, 0, 0.1f}, {}, door, 1, 0, -1, {}, none, kZeptTargetDoor, 0, 1.0f},
        {"plain glass is no door", {1, 0, 0.1f}, {}, glassWall, 1, 0, -1, {}, none, kZeptTargetNone, -1, 0.0f},
        {"security camera", {2, 0, 0.01f}, Item(kZeptAssetCamera, 100), {}, 1, 0, -1, {}, none, kZeptTargetCamera, 0, 0.0f},
        {"camera without the CCTV ability is a plain item", {2, 0, 0.01f}, disabledCam, {}, 0, 0, -1, {}, none, kZeptTargetNone, -1, 1.0f},
        {"scan object", {2, 0, 0.01f}, Item(kZeptAssetScanObject, 100), {}, 1, 0, -1, {}, none, kZeptTargetScanObject, 0, 0.0f},
        {"tripmine out of reach", {2, 0, 0.06f}, Item(kZeptAssetTripmine, 600), {}, 1, 0, -1, {}, none, kZeptTargetTripmine, 0, 0.25f},
        {"readable, 2000 away", {2, 0, 0.2f}, readable, {}, 1, 0, -1, {}, none, kZeptTargetReadable, 0, 0.25f},
        {"readable already read", {2, 0, 0.2f}, readable, {}, 1, 0, -1, {40}, none, kZeptTargetNone, -1, 0.25f},
        {"readable needing a key not collected", {2, 0, 0.2f}, needsKey, {}, 1, 0, -1, {}, none, kZeptTargetNone, -1, 0.25f},
        {"readable needing a collected key", {2, 0, 0.2f}, needsKey, {}, 1, 0, -1, {9}, none, kZeptTargetReadable, 0, 0.25f},
        {"takeable behind a wall", {2, 0, 0.05f}, takeable, {}, 1, 0, -1, {}, {1, 3, 0.02f}, kZeptTargetNone, -1, 0.0f},
        {"takeable without abilities", {2, 0, 0.05f}, takeable, {}, 0, 0, -1, {}, none, kZeptTargetTakeable, 0, 1.0f},
        {"no item definition: the door behind", {2, 0, 0.01f}, plainItem, door, 1, 0, -1, {}, {1, 0, 0.3f}, kZeptTargetDoor, 0, 0.0f},
        {"bio scan finds a character", none, {}, {}, 1, 1, 7, {}, none, kZeptTargetCharacter, 7, 1.0f},
        {"site scan ignores characters", none, {}, {}, 1, 0, 7, {}, none, kZeptTargetNone, -1, 0.0f},
        {"a door without the scan ability", {1, 0, 0.1f}, {}, door, 0, 0, -1, {}, none, kZeptTargetNone, 0, 1.0f},
    };
    for (const Case& c : cases) {
        Install();
        w.hit = c.hit;
        w.wallHit = c.wall;
        w.content = {c.item};
        w.edges = {c.edge};
        w.unlocked = c.unlocked;
        w.characterId = c.characterId;
        w.collected = c.collected;
        g_ZeptState.scanMode = c.scanMode;
        g_ZeptState.Update(1.0f);
        EXPECT_EQ(g_ZeptState.targetKind, c.kind) << c.name;
        if (c.kind != kZeptTargetNone) { EXPECT_EQ(g_ZeptState.targetId, c.id) << c.name; }
        EXPECT_NEAR(g_ZeptState.strength, c.strength, 1e-5f) << c.name;
        EXPECT_EQ(g_ZeptState.aimCounter, c.kind != kZeptTargetNone ? kZeptAimFrames : 0) << c.name;
    }
}

// The physics ray towards a door edge runs the whole way to the edge: a body 500 units out, in front of a door
// 1000 units away, hides the door; behind it, it does not.
TEST_F(ZeptStateTest, ABodyBetweenTheDeviceAndTheDoorHidesTheDoor) {
    static float s_body = 0.0f;
    for (const float body : {500.0f, 1500.0f}) {
        Install();
        s_body = body;
        g_ZeptServices.physicsRayClear = [](const Vec3& a, const Vec3& b) {
            return Vec3Length(Vec3Sub(b, a)) < s_body ? 1 : 0;
        };
        w.hit = {1, 0, 0.1f};
        w.edges = {ZeptEdgeInfo{1, 1, 0, 1.0f, 0}};
        g_ZeptState.Update(1.0f);
        EXPECT_EQ(g_ZeptState.targetKind, body < 1000.0f ? kZeptTargetNone : kZeptTargetDoor) << body;
    }
}

TEST_F(ZeptStateTest, TheAimCounterGatesActivationAndRestartsWhenTheKindChanges) {
    w.hit = {2, 0, 0.01f};
    w.content = {Item(kZeptAssetScanObject, 100), Item(kZeptAssetCamera, 100)};
    g_ZeptState.Update(1.0f);
    EXPECT_EQ(g_ZeptState.aimCounter, 75);
    // At dt 1 the counter falls by 3 a frame: zero on the 25th frame on the same kind.
    EXPECT_EQ(AimDown(), 25);
    w.pressed[0][27] = 1;
    g_ZeptState.Update(1.0f);
    EXPECT_EQ(g_ZeptState.activateRequest, 1);
    w.hit = {2, 1, 0.01f};  // another kind: the counter starts over and the pressed action asks nothing
    g_ZeptState.activateRequest = 0;
    g_ZeptState.Update(1.0f);
    EXPECT_EQ(g_ZeptState.aimCounter, 75);
    EXPECT_EQ(g_ZeptState.activateRequest, 0);
    // Larger steps fall faster: dt 6 takes 20 a frame.
    g_ZeptState.Update(6.0f);
    EXPECT_EQ(g_ZeptState.aimCounter, 55);
}

TEST_F(ZeptStateTest, ActivatingADoorOpensClosesAndKeepsAKeyedDoorShut) {
    w.hit = {1, 0, 0.1f};
    w.edges = {{1, 1, 0, 1.0f, 0}, {1, 1, 0, 1.0f, 1}};
    w.doors = {{0, 1, 1, 0, 0, 0}, {0, 1, 1, 0, 0, 77}};
    AimDown();
    Activate();
    EXPECT_EQ(w.doors[0].open, 1);
    EXPECT_EQ(w.sounds.back(), "Activate_XButton.wav");
    Activate();
    EXPECT_EQ(w.doors[0].open, 0);
    // The keyed door stays shut until its key is collected; then it opens and is remembered.
    w.hit = {1, 1, 0.1f};
    AimDown();
    Activate();
    EXPECT_EQ(w.doors[1].open, 0);
    w.collected = {77};
    Activate();
    EXPECT_EQ(w.doors[1].open, 1);
    EXPECT_EQ(g_ZeptState.keyDoor, 1);
    // Opening door 0 again closes door 1, the last one operated.
    w.hit = {1, 0, 0.1f};
    AimDown();
    Activate();
    EXPECT_EQ(w.doors[0].open, 1);
    EXPECT_EQ(w.doors[1].open, 0);
}

TEST_F(ZeptStateTest, DoorCheatRemovesLocksAndALevelTooHighRefuses) {
    w.hit = {1, 0, 0.1f};
    w.edges = {{1, 1, 0, 1.0f, 0}};
    w.doors = {{0, 1, 1, 3, 0, 0}};
    AimDown();
    Activate();
    EXPECT_EQ(w.doors[0].open, 0) << "required level 3 above the device's 0";
    ASSERT_EQ(RunConsoleLine(0, "qenta.door_cheat 1"), 1);
    Activate();
    EXPECT_EQ(w.doors[0].open, 1);
    EXPECT_EQ(w.doors[0].requiredLevel, 0);
    RunConsoleLine(0, "qenta.door_cheat 0");
    EXPECT_EQ(GetZeptConsoleValues().doorCheat, 0.0f);
}

TEST_F(ZeptStateTest, CollectablesTripminesAndCamerasActOnActivation) {
    // A readable within reach: the animation, its id and the cypher collectable 6002 with both panels.
    ZeptContentInfo readable = Item(0, 500);
    readable.itemClass = 8, readable.storyType = 7, readable.collectable = 40;
    std::vector<uint32_t> panels;
    static std::vector<uint32_t>* panelSink;
    panelSink = &panels;
    g_ZeptServices.showCollectablePanel = [](uint32_t id) { panelSink->push_back(id); };
    w.content = {readable};
    w.hit = {2, 0, 0.05f};
    AimDown();
    Activate();
    EXPECT_EQ(w.collects, (std::vector<std::string>{"40", "6002"}));
    EXPECT_EQ(panels, (std::vector<uint32_t>{40, 6002}));
    EXPECT_EQ(w.calls.back(), "cypher_ShowFlashAnim");

    // Tripmines: levels 0 and 127 refuse the hack; level 5 starts it at difficulty 3 (x 0.5) and the mode waits.
    Install();
    for (int level : {0, 127, 5}) {
        ZeptContentInfo mine = Item(kZeptAssetTripmine, 100);
        mine.deviceLevel = level;
        w.content = {mine};
        w.hit = {2, 0, 0.01f};
        g_ZeptState.scanMode = kZeptSiteScan;
        AimDown();
        Activate();
    }
    EXPECT_EQ(w.hackStarts, 1);
    EXPECT_EQ(w.hackDifficulty, 3);
    EXPECT_EQ(g_ZeptState.scanMode, kZeptHackPending);
    EXPECT_EQ(g_ZeptState.hackRunning, 1);
    // The won hack disarms the mine once the game is over.
    g_ZeptServices.hackResult = []() { return int32_t(1); };
    g_ZeptState.hackRunning = 0;
    g_ZeptState.Update(1.0f);
    EXPECT_EQ(w.content[0].deviceLevel, 127);

    // Without a hack game the tripmine is refused with a line.
    Install();
    g_ZeptServices.startHack = nullptr;
    ZeptContentInfo mine = Item(kZeptAssetTripmine, 100);
    mine.deviceLevel = 5;
    w.content = {mine};
    w.hit = {2, 0, 0.01f};
    AimDown();
    Activate();
    EXPECT_EQ(g_ZeptState.scanMode, kZeptSiteScan);

    // A camera within the device level starts its view.
    Install();
    w.content = {Item(kZeptAssetCamera, 100)};
    w.hit = {2, 0, 0.01f};
    AimDown();
    Activate();
    EXPECT_EQ(g_ZeptState.viewingCamera, 1);
    EXPECT_EQ(w.cameraActive, 1);
    EXPECT_EQ(w.hidden, (std::vector<int>{0}));
}

TEST_F(ZeptStateTest, ScanToggleNeedsTheBioAbility) {
    w.pressed[0][13] = 1;
    w.unlocked = 0;
    g_ZeptState.Update(1.0f);
    EXPECT_EQ(g_ZeptState.scanMode, kZeptSiteScan);
    w.unlocked = 1;
    g_ZeptState.Update(1.0f);
    EXPECT_EQ(g_ZeptState.scanMode, kZeptBioScan);
    EXPECT_EQ(w.calls.back(), "ShowFlashBIOView");
    g_ZeptState.Update(1.0f);
    EXPECT_EQ(g_ZeptState.scanMode, kZeptSiteScan);
    EXPECT_EQ(w.calls.back(), "ShowFlashZEPTView");
}

TEST_F(ZeptStateTest, SecurityCameraPansWrapsZoomsCyclesAndLeaves) {
    w.content = {Item(kZeptAssetCamera, 100), Item(kZeptAssetCamera, 300), Item(kZeptAssetCamera, 500)};
    w.content[2].deviceLevel = 9;  // above the device: not in the list
    g_ZeptState.EnterCameraView(1);
    ASSERT_EQ(g_ZeptState.viewingCamera, 1);
    EXPECT_EQ(g_ZeptState.cameraCount, 2);
    EXPECT_EQ(g_ZeptState.cameraIndex, 1);
    EXPECT_EQ(w.sounds.back(), "Activate_XButton.wav");

    // Panning left from yaw 0 wraps to the top of the circle: 360 - 60 * 0.5 s.
    w.lookX = -1.0f;
    g_ZeptState.UpdateCameraView(15.0f);
    EXPECT_NEAR(g_ZeptState.camera.yaw, 330.0f, 1e-3f);
    EXPECT_EQ(w.sounds.back(), "CCTV_Cam_Movement_A.wav");
    w.lookX = 0.0f;
    g_ZeptState.UpdateCameraView(1.0f);
    EXPECT_EQ(w.sounds.back(), "CCTV_Cam_Movement_C.wav");
    // Stick up tilts down (y negated) and stays inside the pitch limits; inverted looks the other way.
    w.lookY = 1.0f;
    g_ZeptState.UpdateCameraView(300.0f);
    EXPECT_EQ(g_ZeptState.camera.pitch, -20.0f);
    GameFlowFlags.startedFromFrontEnd = 0;
    g_bInvertYAxis = 1;
    g_ZeptState.UpdateCameraView(300.0f);
    EXPECT_EQ(g_ZeptState.camera.pitch, 70.0f);
    w.lookY = 0.0f;

    // Zoom in for 2 s: 45 -> 20 clamped; the start, then the stop sound once at the limit.
    w.held[1][3] = 1;
    g_ZeptState.UpdateCameraView(30.0f);
    EXPECT_EQ(w.sounds.back(), "CCTV_Cam_Zoom_A.wav");
    g_ZeptState.UpdateCameraView(30.0f);
    EXPECT_EQ(g_ZeptState.camera.fov, 20.0f);
    EXPECT_EQ(w.sounds.back(), "CCTV_Cam_Zoom_C.wav");
    const size_t soundsAtLimit = w.sounds.size();
    g_ZeptState.UpdateCameraView(30.0f);
    EXPECT_EQ(w.sounds.size(), soundsAtLimit);
    w.held[1][3] = 0;

    // Next wraps after the last; the old camera shows again, the new one hides and starts unturned.
    w.pressed[1][6] = 1;
    g_ZeptState.UpdateCameraView(1.0f);
    w.pressed[1][6] = 0;
    EXPECT_EQ(g_ZeptState.cameraIndex, 0);
    EXPECT_EQ(g_ZeptState.targetId, 0);
    EXPECT_EQ(w.hidden, (std::vector<int>{0}));
    EXPECT_EQ(g_ZeptState.camera.fov, 45.0f);
    EXPECT_EQ(g_ZeptState.camera.yaw, 0.0f);

    // Back leaves the view: the model shows, the view returns, the scan view is shown again.
    w.pressed[1][2] = 1;
    g_ZeptState.UpdateCameraView(1.0f);
    EXPECT_EQ(g_ZeptState.viewingCamera, 0);
    EXPECT_TRUE(w.hidden.empty());
    EXPECT_EQ(w.cameraActive, 0);
    EXPECT_EQ(w.calls.back(), "ShowFlashZEPTView");
}

TEST_F(ZeptStateTest, ASingleCameraDoesNotCycleAndTheOverrideAdmitsEveryLevel) {
    w.content = {Item(kZeptAssetCamera, 100), Item(kZeptAssetCamera, 300)};
    w.content[1].deviceLevel = 100;
    g_ZeptState.EnterCameraView(0);
    EXPECT_EQ(g_ZeptState.cameraCount, 1);
    w.pressed[1][6] = 1;
    g_ZeptState.UpdateCameraView(1.0f);
    EXPECT_EQ(g_ZeptState.targetId, 0);
    // Leaving gives the view back to the device camera only when the device was opened through its action.
    static int deviceCamera;
    deviceCamera = 0;
    g_ZeptServices.useDeviceCamera = []() { ++deviceCamera; };
    g_ZeptState.ExitCameraView();
    EXPECT_EQ(deviceCamera, 0);
    SetZeptOpen(1, 0);
    g_ZeptState.EnterCameraView(0);
    g_ZeptState.ExitCameraView();
    EXPECT_EQ(deviceCamera, 1);
    g_ZeptServices.useDeviceCamera = nullptr;
    g_bEnableSecurityOverride = 1;
    g_ZeptState.EnterCameraView(0);
    EXPECT_EQ(g_ZeptState.cameraCount, 2);
}

TEST_F(ZeptStateTest, ConsoleCommandOpensViewsCyclesClosesAndWaitsForPlay) {
    std::vector<std::string> lines;
    static std::vector<std::string>* sink;
    sink = &lines;
    ConsoleForwardHook previous = SetConsoleForwardHook([](int, const char* text, int) {
        if (std::strncmp(text, "ZEPT:", 5) == 0) sink->emplace_back(text);
    });
    g_ZeptState.deviceOpen = 0;
    w.content = {Item(kZeptAssetCamera, 100)};
    EXPECT_EQ(RunConsoleLine(0, "qenta.zept open site"), 1);
    EXPECT_EQ(RunConsoleLine(0, "qenta.zept camera"), 1);
    EXPECT_EQ(RunConsoleLine(0, "qenta.zept camera"), 1);
    EXPECT_EQ(RunConsoleLine(0, "qenta.zept open bio"), 1);
    EXPECT_EQ(RunConsoleLine(0, "qenta.zept close"), 1);
    EXPECT_EQ(RunConsoleLine(0, "qenta.zept open sideways"), 0);
    // Before play the text waits for the play update.
    g_ZeptServices.inPlay = []() { return 0; };
    EXPECT_EQ(RunConsoleLine(0, "qenta.zept open bio"), 1);
    EXPECT_EQ(g_ZeptState.deviceOpen, 0);
    RunPendingZeptCommands();
    EXPECT_EQ(g_ZeptState.scanMode, kZeptBioScan);
    EXPECT_EQ(g_ZeptState.deviceOpen, 1);
    SetConsoleForwardHook(previous);
    const std::vector<std::string> want = {"ZEPT: open (site scan)\n",
                                           "ZEPT: viewing security camera 1 of 1\n",
                                           "ZEPT: viewing security camera 1 of 1\n",
                                           "ZEPT: open (bio scan)\n",
                                           "ZEPT: closed\n",
                                           "ZEPT: usage: qenta.zept open site|bio, camera, map, close\n",
                                           "ZEPT: open (bio scan)\n"};
    EXPECT_EQ(lines, want);
    EXPECT_EQ(g_ZeptState.viewingCamera, 0);
}

TEST(ZeptConsole, VariablesHoldTheirDefaultsAndSoundTransmissionsFlipsTheSwitch) {
    RegisterZeptConsole();
    const ZeptConsoleValues v = GetZeptConsoleValues();
    EXPECT_EQ(v.siteScan[0], 0.0f);
    EXPECT_EQ(v.siteScan[2], 1.0f);
    EXPECT_EQ(v.bioScan[0], 1.0f);
    EXPECT_EQ(v.edgeFactor, 2000.0f);
    EXPECT_EQ(v.edgeStep, 0.9f);
    EXPECT_EQ(v.tripmineFade, 2000.0f);
    EXPECT_EQ(v.securityTint[1], 0.03f);
    EXPECT_EQ(v.screenLineScroll, -0.0011f);
    const struct {
        const char* line;
        int32_t value;
    } cases[] = {{"qenta.hksoundtransmissions 0", 1}, {"qenta.hksoundtransmissions 1", 0},
                 {"qenta.hksoundtransmissions 6", 7}, {"qenta.hksoundtransmissions x", 1}};
    for (const auto& c : cases) {
        RunConsoleLine(0, c.line);
        EXPECT_EQ(g_ZeptSoundTransmissions, c.value) << c.line;
    }
}

}  // namespace
