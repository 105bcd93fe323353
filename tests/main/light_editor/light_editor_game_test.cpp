// The light editor in the running game on the demo act, driven by key and mouse events as the window sends them:
// Ctrl+L opens it over room 1 with its title and the gizmos of the act's lamps, "Load Lights" reads the demo's
// "test.klf", its fill light switched on reaches the crate and follows a Ctrl drag, "Save Lights" then "Load
// Lights" brings the same set back, and "Quit" gives the game its camera and its lights back. While it is open
// the game's own actions (Ctrl's crouch) stay up. A projected texture chosen in the browser and switched on for
// the fill light (light-menu row 2) shows under the menu dimmed, its area (narrowed by a left drag) drawn untinted
// from the matching part of the texture. Before it opens, "dedevirud.printlights" set once room 1 is lit lists room
// 1's lamp 3001 among the lights the next omni pass draws, and reads 0 again after that pass. The object-influence
// viewer shown a model in view draws it again over the viewer's panel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/input.h"
#include "app/input_keys.h"
#include "app/startup.h"
#include "game/game_update.h"
#include "main/game_root.h"
#include "models/drawing/model_highlight.h"
#include "models/drawing/model_submission.h"
#include "models/instances/model_parts.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_transforms.h"
#include "render/light_set.h"
#include "render/lighting/effects/renderer_settings.h"
#include "render/lighting/light_editor.h"
#include "render/view.h"
#include "tests/main/demo_game_start.h"

namespace {

constexpr int kTab = 0x0F, kCtrl = 0x1D, kUp = 0xC8, kDown = 0xD0, kLeft = 0xCB, kRight = 0xCD, kL = 0x26;
constexpr uint32_t kStart = 240;  // the act is in play and room 1 is lit

void Key(int key, bool down) {
    PlatformEvent e;
    e.kind = down ? PlatformEvent::KeyDown : PlatformEvent::KeyUp;
    e.scancode = ScancodeFromKeyNumber(key);
    InputHandleEvent(e);
}
void Button(int button, bool down) {
    PlatformEvent e;
    e.kind = down ? PlatformEvent::MouseButtonDown : PlatformEvent::MouseButtonUp;
    e.button = button;
    InputHandleEvent(e);
}

// What the run saw.
struct Seen {
    bool opened = false, title = false, loaded = false, reachesCrate = false, moved = false, sameAfterReload = false,
         closed = false, gameCamera = false, crouchHeldInGame = false, crouchUpInEditor = false,
         gameKeysBack = false, projecting = false, watchQuads = false, viewerOn = false;
    int gizmoLines = 0, highlighted = 0, dimmedQuads = 0, untintedAreaQuads = 0;
    uint32_t textureKey = 0;
    float areaWidth = 0.0f;
    float ambient = -1.0f;
    float printLightsAfter = -1.0f;
    LightRecord saved = {};
    Vec4 before = {}, after = {};
};
Seen g_seen;
LightEditorDrawCalls g_draw;
std::vector<std::function<void()>> g_script;
uint32_t g_step = 0;
int g_mouseY = 0;

bool SameRecord(LightRecord a, LightRecord b) {
    a.changeStamp = b.changeStamp = 0;
    a.shadowObject = b.shadowObject = 0;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The slot of the first shown instance of the model table in the editor's view, -1 when none.
int32_t SlotInView() {
    for (uint32_t slot = 0; g_ModelInstanceTable.records && slot < g_ModelInstanceTable.highWater; ++slot) {
        const ModelInstanceHandle h = ModelInstanceHandle(slot + 1);
        if (IsModelInstanceAlive(h) && GetModelInstancePartCount(h) > 0 &&
            !(GetModelFlags(GetModelInstance(h)) & kModelFlagHidden) && IsModelInstanceInView(h))
            return int32_t(slot);
    }
    return -1;
}

// Record 0 among the lights of an instance within 400 units of the crate's place.
bool RecordZeroReachesTheCrate() {
    for (uint32_t slot = 0; g_ModelInstanceTable.records && slot < g_ModelInstanceTable.highWater; ++slot) {
        Vec4 c;
        if (!GetModelInstanceCentre(c, int32_t(slot + 1), 1)) continue;
        if (std::hypot(c.x - 300.0f, c.y - 340.0f) > 400.0f) continue;
        const ObjectLightList& list = g_ModelInstanceTable.records[slot + 1].lightList;
        for (int32_t j = 0; j < list.chosenCount; ++j)
            if (list.chosen[j] == 0) return true;
    }
    return false;
}

void Tap(int key) {
    g_script.push_back([key] { Key(key, true); });
    g_script.push_back([key] { Key(key, false); });
}
void Wait(int frames) {
    for (int i = 0; i < frames; ++i) g_script.push_back([] {});
}
void Item(int item) {
    Tap(kTab);
    for (int i = 1; i < item; ++i) Tap(kDown);
    Tap(kRight);
}

// The game's "Crouch" (Ctrl) as the player's input reads it.
int CrouchState() {
    const int set = InputActionSets.playSet;
    return GetActionState(set, FindInputActionByName(set, "Crouch", &g_InputActionMap));
}

void BuildScript() {
    // Ctrl held a frame before L: the game's crouch sees it, the editor then takes the keys.
    g_script.push_back([] { Key(kCtrl, true); });
    Wait(2);
    g_script.push_back([] {
        g_seen.crouchHeldInGame = CrouchState() == kActionPressed || CrouchState() == kActionHeld;
        Key(kL, true);
    });
    g_script.push_back([] { Key(kL, false), Key(kCtrl, false); });
    g_script.push_back(
        [] { g_seen.opened = IsLightEditorOpen() && std::strcmp(g_LightEditor.fileName, "test.klf") == 0; });
    Wait(6);
    Item(kLightItemLoad);
    g_script.push_back([] {
        const LightRecord& l = g_LightSet.records[0];
        float a[4];
        GetAmbientColour(a);
        g_seen.ambient = a[0];
        g_seen.loaded = l.kind == kLightOmni && (l.flags & kLightFlagOff) && l.id == 2380;
    });
    // The light list, then Ctrl+Up switches record 0 on.
    Tap(kRight);
    g_script.push_back([] { Key(kCtrl, true); });
    Tap(kUp);
    g_script.push_back([] { Key(kCtrl, false); });
    Tap(kRight);  // list closed
    Wait(8);
    g_script.push_back([] { g_seen.reachesCrate = RecordZeroReachesTheCrate(); });
    // A Ctrl drag with the right button: forward along the camera.
    g_script.push_back([] {
        g_seen.before = g_LightSet.records[0].position;
        Key(kCtrl, true);
        Button(2, true);
    });
    for (int i = 0; i < 4; ++i) g_script.push_back([i] {
        if (i == 1) g_seen.crouchUpInEditor = IsLightEditorOpen() && CrouchState() == kActionUp;
        g_mouseY -= 40;
        PlatformEvent e;
        e.kind = PlatformEvent::MouseMove;
        e.y = g_mouseY, e.dy = -40;
        InputHandleEvent(e);
    });
    g_script.push_back([] {
        Button(2, false);
        Key(kCtrl, false);
    });
    g_script.push_back([] {
        g_seen.after = g_LightSet.records[0].position;
        g_seen.moved = std::hypot(g_seen.after.x - g_seen.before.x, g_seen.after.y - g_seen.before.y) > 1.0f;
    });
    Item(kLightItemSave);
    g_script.push_back([] { g_seen.saved = g_LightSet.records[0]; });
    // Switched off again, then the file brings it back.
    Tap(kRight);
    g_script.push_back([] { Key(kCtrl, true); });
    Tap(kDown);
    g_script.push_back([] { Key(kCtrl, false); });
    Tap(kRight);
    Item(kLightItemLoad);
    g_script.push_back([] { g_seen.sameAfterReload = SameRecord(g_seen.saved, g_LightSet.records[0]); });
    // The first live texture of the browser projected by record 0; a left drag narrows its area.
    Item(kLightItemTexture);
    Tap(kDown);
    g_script.push_back([] { g_seen.textureKey = g_LightSet.header.projectedTexture; });
    Tap(kRight);  // back to the menu
    Tap(kTab);    // menu closed
    Tap(kLeft);   // light menu, row 2
    Tap(kRight);  // projecting
    g_script.push_back([] {
        g_seen.projecting = (g_LightSet.records[0].flags & kLightFlagProjecting) != 0;
        Button(1, true);
    });
    for (int i = 0; i < 4; ++i) g_script.push_back([i] {
        PlatformEvent e;
        e.kind = PlatformEvent::MouseMove;
        e.x = 200 + 160 * (i + 1), e.dx = 160;
        InputHandleEvent(e);
    });
    g_script.push_back([] { Button(1, false); });
    Wait(2);
    g_script.push_back([] {
        g_seen.areaWidth = g_LightSet.records[0].projectedArea[2];
        g_seen.watchQuads = true;
    });
    Wait(2);
    g_script.push_back([] { g_seen.watchQuads = false; });
    Tap(kLeft);  // light menu closed
    // The influence viewer on a model in view: it is drawn again over the viewer's panel.
    Item(kLightItemViewer);
    g_script.push_back([] {
        g_seen.viewerOn = g_LightEditor.viewer != 0;
        if (const int32_t slot = SlotInView(); slot >= 0) g_LightEditor.viewerSlot = slot;
    });
    Wait(3);
    g_script.push_back([] { g_seen.highlighted = HighlightedModelsLastDrawn(); });
    Tap(kTab);  // the viewer and the menu closed
    Tap(kTab);
    Tap(kUp);  // "Quit"
    Tap(kRight);
    g_script.push_back([] { g_seen.closed = !IsLightEditorOpen() && !IsLightLocked(); });
    g_script.push_back([] {
        g_seen.gameKeysBack = g_InputActionMap.IsActionSetEnabled(InputActionSets.playSet) != 0;
    });
}

void Drive(const GameFrameContext& frame, void*) {
    if (frame.updateCount == kStart - 30) RendererSettings().printLights.value = 1.0f;
    if (frame.updateCount == kStart - 20) g_seen.printLightsAfter = RendererSettings().printLights.value;
    if (frame.updateCount < kStart || g_step >= g_script.size()) return;
    g_script[g_step++]();
}

}  // namespace

TEST(LightEditorGame, CtrlLEditsTheDemoLightsAndGivesTheGameBackOnQuit) {
    TempFolder folder("qentara_light_editor_game");
    ASSERT_TRUE(PrepareDemoGameFolder(folder, QENTARA_DEMO_DIR));
    InstallGameSubsystems();
    BuildScript();
    ASSERT_TRUE(RegisterGamePhaseHook(kPhaseUpdateAlways, Drive, nullptr));
    // The overlay's calls are counted on their way to the renderer.
    g_draw = LightEditorDraw;
    LightEditorDraw.text = [](const char* t, float x, float y, uint32_t c, int32_t f, int32_t s) {
        g_seen.title |= std::strncmp(t, "Kelvane Light Editor ", 21) == 0;
        return g_draw.text(t, x, y, c, f, s);
    };
    LightEditorDraw.lineStrip = [](const Vec3& eye, int32_t n, const Vec3* p, float w, uint32_t c) {
        ++g_seen.gizmoLines;
        return g_draw.lineStrip(eye, n, p, w, c);
    };
    LightEditorDraw.circle = [](const Vec3& at, const Vec3& n, float r, float w, int32_t k, uint32_t c) {
        ++g_seen.gizmoLines;
        return g_draw.circle(at, n, r, w, k, c);
    };
    LightEditorDraw.quad = [](float x, float y, float w, float h, int32_t t, uint32_t c, float s0, float t0, float s1,
                              float t1) {
        const LightRecord& l = g_LightSet.records[0];
        if (g_seen.watchQuads && t > 0 && c == 0xFF606060u) ++g_seen.dimmedQuads;
        if (g_seen.watchQuads && t > 0 && c == 0xFFFFFFFFu && s1 < 0.99f &&
            std::fabs(s1 - s0 - l.projectedArea[2]) < 1e-5f && std::fabs(t1 - t0 - l.projectedArea[3]) < 1e-5f)
            ++g_seen.untintedAreaQuads;
        return g_draw.quad(x, y, w, h, t, c, s0, t0, s1, t1);
    };
    const std::string frames = "-frames:" + std::to_string(kStart + g_script.size() + 20);
    const char* argv[] = {"qentara", "-nodialog", frames.c_str()};
    ASSERT_EQ(RunDemoGame(3, argv), 0);
    LightEditorDraw = g_draw;
    ASSERT_EQ(g_step, g_script.size()) << "the run ended before the script";
    EXPECT_TRUE(g_seen.opened) << "the editor opens on \"test.klf\"";
    [] {
        SCOPED_TRACE("the lights drawn by the omni pass, once");
        std::ifstream log(kConsoleLogFileName);
        int lines = 0, lamp = 0;
        for (std::string line; std::getline(log, line);)
            lines += line.rfind("LightID = ", 0) == 0, lamp += line == "LightID = bb9";
        EXPECT_EQ(lamp, 1) << lines << " lines";
        EXPECT_EQ(g_seen.printLightsAfter, 0.0f);
    }();
    EXPECT_TRUE(g_seen.title);
    EXPECT_GT(g_seen.gizmoLines, 0) << "the lamps of the act's regions";
    EXPECT_TRUE(g_seen.loaded);
    EXPECT_NEAR(g_seen.ambient, 0.1f, 1e-6f);
    EXPECT_TRUE(g_seen.reachesCrate) << "the fill light, switched on, is among the crate's lights";
    EXPECT_TRUE(g_seen.moved) << "from " << g_seen.before.x << ", " << g_seen.before.y << " to " << g_seen.after.x
                              << ", " << g_seen.after.y;
    EXPECT_TRUE(g_seen.sameAfterReload);
    EXPECT_TRUE(g_seen.closed);
    EXPECT_TRUE(g_seen.crouchHeldInGame) << "Ctrl reaches the game before the editor opens";
    EXPECT_TRUE(g_seen.crouchUpInEditor) << "the game's actions stay up while the editor owns the keys";
    EXPECT_TRUE(g_seen.gameKeysBack);
    EXPECT_NE(g_seen.textureKey, 0u) << "the browser's first live texture";
    EXPECT_TRUE(g_seen.projecting);
    EXPECT_LT(g_seen.areaWidth, 0.99f) << "the left drag narrows the area";
    EXPECT_GT(g_seen.dimmedQuads, 0);
    EXPECT_GT(g_seen.untintedAreaQuads, 0) << "the area drawn untinted with its own texture coordinates";
    EXPECT_TRUE(g_seen.viewerOn);
    EXPECT_EQ(g_seen.highlighted, 1) << "the viewer's instance drawn again, alpha-blended";
}
