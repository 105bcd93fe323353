// The light editor driven through the input layer (key and mouse events, as the window would send them), and its
// overlay recorded through its draw calls.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/core/file_layer.h"
#include "app/engine_frame.h"
#include "app/input.h"
#include "app/input_keys.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_transforms.h"
#include "render/light_set.h"
#include "render/lighting/light_editor.h"
#include "render/lighting/light_set_file.h"
#include "render/texture_table.h"
#include "render/view.h"

namespace {

constexpr int kTab = 0x0F, kCtrl = 0x1D, kShift = 0x2A, kUp = 0xC8, kDown = 0xD0, kLeft = 0xCB, kRight = 0xCD,
              kR = 0x13;

class LightEditor : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = std::filesystem::temp_directory_path() /
                ("qentara_light_editor_" +
                 std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                 std::to_string(::getpid()));
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        ASSERT_NE(getcwd(m_cwd, sizeof m_cwd), nullptr);
        ASSERT_EQ(chdir(m_dir.c_str()), 0);
        SetDataRoot(m_dir.string().c_str());
        InputClearDeviceState();
        ResetLightSet();
        MaxLightsPerObject = 8;
        FrameTime = 1.0f / 30.0f;
        // One instance 3060 units across: the move speed is then 1 unit per mouse count.
        ASSERT_EQ(InitModelInstanceTable(4), 1);
        const ModelInstanceHandle h = CreateModelInstance();
        ASSERT_GT(h, 0);
        GetModelInstance(h)->sphere = {0, 0, 0, 1530};
        SetModelInstancePosition(h, {0, 0, 0, 1});
        Light(0).InitKind(kLightOmni);
        Light(0).Enable(1);
        OpenLightEditor(0, 0, 0, nullptr);
        g_LightEditor = LightEditorState();  // what a run starts with
        OpenAndSettle();
    }
    void TearDown() override {
        OpenLightEditor(0, 0, 0, nullptr);
        FreeModelInstanceTable();
        InputClearDeviceState();
        SetDataRoot("");
        EXPECT_EQ(chdir(m_cwd), 0);
        std::filesystem::remove_all(m_dir);
    }
    void OpenAndSettle() {
        OpenLightEditor(1, 1, 0, "test.klf");
        for (int i = 0; i < kLightEditorSettleFrames; ++i) Frame();
        g_LightEditor.yaw = g_LightEditor.pitch = 0.0f;  // the camera looks along +x
    }
    static LightRecord& Light(int i) { return g_LightSet.records[i]; }
    static void Key(int key, bool down) {
        PlatformEvent e;
        e.kind = down ? PlatformEvent::KeyDown : PlatformEvent::KeyUp;
        e.scancode = ScancodeFromKeyNumber(key);
        InputHandleEvent(e);
    }
    static void Button(int button, bool down) {
        PlatformEvent e;
        e.kind = down ? PlatformEvent::MouseButtonDown : PlatformEvent::MouseButtonUp;
        e.button = button;
        InputHandleEvent(e);
    }
    void MoveMouse(int dx, int dy) {
        m_mouseX += dx, m_mouseY += dy;
        PlatformEvent e;
        e.kind = PlatformEvent::MouseMove;
        e.x = m_mouseX, e.y = m_mouseY, e.dx = dx, e.dy = dy;
        InputHandleEvent(e);
    }
    static void Frame() {
        PollKeyboard();
        UpdateLightEditor();
    }
    // A key pressed for one frame and let go in the next.
    static void Tap(int key) {
        Key(key, true);
        Frame();
        Key(key, false);
        Frame();
    }
    // Runs the main menu item (1-12) from a closed menu.
    static void RunItem(int item) {
        Tap(kTab);
        for (int i = 1; i < item; ++i) Tap(kDown);
        Tap(kRight);
    }
    // One Ctrl drag forward with the right button: the light moves dy / 2 along +x.
    void CtrlDrag(int dy) {
        Key(kCtrl, true);
        Button(2, true);
        Frame();
        MoveMouse(0, -dy);
        Frame();
        Button(2, false);
        Key(kCtrl, false);
        Frame();
    }

    std::filesystem::path m_dir;
    char m_cwd[4096] = {};
    int m_mouseX = 0, m_mouseY = 0;
};

TEST_F(LightEditor, InputIsIgnoredWhileItSettlesAndArrowsWrapTheLightIndex) {
    OpenLightEditor(0, 0, 0, nullptr);
    OpenLightEditor(1, 1, 0, "test.klf");
    for (int i = 0; i < kLightEditorSettleFrames; ++i) {
        Key(kDown, i % 2 == 0);  // pressed and let go within the settle frames
        Frame();
    }
    EXPECT_EQ(g_LightEditor.currentLight, 0);
    Key(kDown, false);
    Frame();
    Tap(kUp);
    EXPECT_EQ(g_LightEditor.currentLight, 255);
    Tap(kDown);
    EXPECT_EQ(g_LightEditor.currentLight, 0);
    // Held past the delay, an arrow repeats every sixth frame.
    Key(kDown, true);
    for (int i = 0; i < 18 + 12; ++i) Frame();
    Key(kDown, false);
    Frame();
    EXPECT_EQ(g_LightEditor.currentLight, 3);
}

TEST_F(LightEditor, CtrlDragMovesTheLightAndTakesOneSnapshotPerUse) {
    const Vec4 start = Light(0).position;
    CtrlDrag(10);
    EXPECT_NEAR(Light(0).position.x, start.x + 5.0f, 1e-3f);
    EXPECT_NEAR(Light(0).position.y, start.y, 1e-3f);
    EXPECT_EQ(g_LightEditor.undo.current, 1);
    EXPECT_EQ(g_LightEditor.undo.newest, 1);
    // Ctrl held without a move changes nothing: no snapshot.
    Key(kCtrl, true);
    Frame();
    Frame();
    Key(kCtrl, false);
    Frame();
    EXPECT_EQ(g_LightEditor.undo.current, 1);
    // Undo brings back the start, redo the move.
    RunItem(kLightItemUndo);
    EXPECT_NEAR(Light(0).position.x, start.x, 1e-3f);
    Tap(kDown);  // Redo
    Tap(kRight);
    EXPECT_NEAR(Light(0).position.x, start.x + 5.0f, 1e-3f);
}

TEST_F(LightEditor, TheRingKeepsThirtyTwoSnapshotsAndStopsAtItsEnds) {
    const float x0 = Light(0).position.x;
    for (int i = 0; i < 33; ++i) CtrlDrag(2);
    EXPECT_NEAR(Light(0).position.x, x0 + 33.0f, 1e-2f);
    EXPECT_EQ(g_LightEditor.undo.current, 1);
    EXPECT_EQ(g_LightEditor.undo.oldest, 2);
    // Redo at the newest does nothing.
    RunItem(kLightItemRedo);
    EXPECT_NEAR(Light(0).position.x, x0 + 33.0f, 1e-2f);
    Tap(kUp);  // Undo
    for (int i = 0; i < 40; ++i) Tap(kRight);
    // The oldest kept image is the one after the second move; undo stops there.
    EXPECT_EQ(g_LightEditor.undo.current, g_LightEditor.undo.oldest);
    EXPECT_NEAR(Light(0).position.x, x0 + 2.0f, 1e-2f);
}

TEST_F(LightEditor, MenuItemsAndLightControls) {
    // "Set Max Lights": 1 gives 8, 8 gives 7.
    MaxLightsPerObject = 1;
    RunItem(kLightItemMaxLights);
    EXPECT_EQ(MaxLightsPerObject, 8);
    Tap(kRight);
    EXPECT_EQ(MaxLightsPerObject, 7);
    Tap(kTab);

    // The type control (list panel, Shift): an off kind-0 record is initialised, kind 6 + 1 gives kind 1.
    Light(1).kind = 0;
    Light(1).flags |= kLightFlagOff;
    Light(1).direction = {0, 0, 0, 0};
    Light(2).kind = kLightArray;  // written past the lock: the editor is open
    Tap(kDown);   // light 1
    Tap(kRight);  // list panel
    ASSERT_EQ(g_LightEditor.listPanel, 1);
    Key(kShift, true);
    Frame();
    EXPECT_EQ(g_LightEditor.control, 6);
    Tap(kDown);
    EXPECT_EQ(Light(1).kind, kLightCircular);
    EXPECT_NEAR(std::sqrt(Light(1).direction.x * Light(1).direction.x + Light(1).direction.y * Light(1).direction.y +
                          Light(1).direction.z * Light(1).direction.z),
                1.0f, 1e-4f);
    Key(kShift, false);
    Frame();
    Tap(kDown);  // light 2
    Key(kShift, true);
    Tap(kDown);
    Key(kShift, false);
    Frame();
    EXPECT_EQ(Light(2).kind, kLightCircular);
    Tap(kRight);  // list panel closed

    // Paste with an empty clipboard (light menu row 7) changes nothing.
    LightRecord before = Light(2);
    Tap(kLeft);
    ASSERT_EQ(g_LightEditor.lightMenuRow, 2);
    Tap(kUp);
    ASSERT_EQ(g_LightEditor.lightMenuRow, 7);
    Tap(kRight);
    EXPECT_EQ(g_LightEditor.lightMenuRow, 0);
    before.changeStamp = Light(2).changeStamp;  // placed again every frame
    EXPECT_EQ(std::memcmp(&before, &Light(2), sizeof before), 0);
}

TEST_F(LightEditor, TheLockAndTheRegionWindowHold) {
    // Game code cannot move a light while the editor is open.
    const Vec4 at = Light(0).position;
    Light(0).SetPosition({at.x + 500, at.y, at.z, 1});
    EXPECT_EQ(Light(0).position.x, at.x);

    // No control changes a record of the region window.
    Light(200).InitKind(kLightOmni);
    Light(200).flags = 0;
    const LightRecord region = Light(200);
    g_LightEditor.currentLight = 200;
    CtrlDrag(10);
    Key(kR, true);
    Frame();
    Key(kR, false);
    Frame();
    Tap(kLeft);
    Tap(kUp);
    Tap(kRight);  // paste (the clipboard is empty)
    Tap(kRight);  // list panel
    Key(kShift, true);
    Tap(kDown);   // type
    Key(kShift, false);
    Frame();
    EXPECT_EQ(std::memcmp(&region, &Light(200), sizeof region), 0);

    // "Save Lights" writes the window as off records; "Load Lights" of the file keeps the window as published.
    Tap(kRight);
    RunItem(kLightItemSave);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(EngineFileReadWhole("test.klf", bytes), 1);
    ASSERT_EQ(bytes.size(), size_t(kLightSetImageSize));
    LightRecord saved;
    std::memcpy(&saved, bytes.data() + kLightSetHeaderSize + 200 * kLightSetRecordSize, sizeof saved);
    EXPECT_TRUE(saved.flags & kLightFlagOff);
    RunItem(kLightItemLoad);
    EXPECT_FALSE(Light(200).flags & kLightFlagOff);
}

TEST_F(LightEditor, LoadingAMissingFileKeepsTheSetAndResetsTheRing) {
    CtrlDrag(10);
    CtrlDrag(10);
    ASSERT_EQ(g_LightEditor.undo.current, 2);
    const LightRecord light = Light(0);
    RunItem(kLightItemLoad);  // there is no test.klf in the folder
    EXPECT_EQ(std::memcmp(&light, &Light(0), sizeof light), 0);
    EXPECT_EQ(g_LightEditor.undo.current, 0);
    EXPECT_EQ(g_LightEditor.undo.newest, 0);
    EXPECT_FALSE(LightEditorCanUndo());
}

TEST_F(LightEditor, QuitGivesBackTheFieldOfViewAndTheLights) {
    const float before = g_LightEditor.rememberedFieldOfView;
    EXPECT_EQ(CurrentView.fieldOfView, 0.8f);
    RunItem(kLightItemQuit);
    EXPECT_FALSE(IsLightEditorOpen());
    EXPECT_EQ(CurrentView.fieldOfView, before);
    EXPECT_FALSE(IsLightLocked());
    Light(0).SetPosition({1, 2, 3, 1});
    EXPECT_EQ(Light(0).position.x, 1.0f);
    EXPECT_EQ(UpdateLightEditor(), 0);
}

// The first pad's buttons come with edges; buttons 0 and 2 repeat like the arrows (another edge at 24 and 30
// frames held), the others give one edge a press; a pad not attached reads as up.
TEST_F(LightEditor, FirstPadButtonsHaveEdgesAndRepeats) {
    PadState& pad = PadStates[0];
    const PadState saved = pad;
    pad.attached = 1;
    pad.buttons[kPadA] = pad.buttons[kPadB] = pad.buttons[kPadX] = 255;
    int edges[3] = {};
    LightEditorInput in;
    for (int frame = 0; frame < 30; ++frame) {
        ReadLightEditorInput(in);
        EXPECT_TRUE(in.padDown[kPadA] && in.padDown[kPadB]);
        edges[0] += in.padEdge[kPadA], edges[1] += in.padEdge[kPadB], edges[2] += in.padEdge[kPadX];
    }
    EXPECT_EQ(edges[0], 3);
    EXPECT_EQ(edges[1], 1);
    EXPECT_EQ(edges[2], 3);
    pad.attached = 0;
    ReadLightEditorInput(in);
    EXPECT_FALSE(in.padDown[kPadA]);
    pad.attached = 1;
    ReadLightEditorInput(in);
    EXPECT_TRUE(in.padEdge[kPadA]);
    pad = saved;
}

// While the editor is open the game's own actions (here R, the reload key, and the arrows) read as up; closing
// gives them back, and play sets that were off when the editor opened (a device screen) stay off.
TEST_F(LightEditor, TheGamesActionsStayUpWhileTheEditorIsOpen) {
    OpenLightEditor(0, 0, 0, nullptr);
    g_InputActionMap.Reset();
    const InputActionDef actions[] = {{"Reload", {kSourceNone, SourceForKey(kR)}},
                                      {"CycleAmmo", {kSourceNone, kSourceArrows}}};
    const int set = g_InputActionMap.CreateActionSet("InGame", actions, 2);
    ASSERT_GT(set, 0);
    g_InputActionMap.SetControlScheme(1);
    const InputActionSetNumbers saved = InputActionSets;
    InputActionSets.playSet = InputActionSets.playActionSets[0] = set;
    g_InputActionMap.EnableActionSet(set, 1);
    Key(kR, true);
    Key(kLeft, true);
    PollKeyboard();
    UpdateActionBindings(1.0f);
    EXPECT_EQ(GetActionState(set, 0), kActionPressed);
    EXPECT_EQ(GetActionState(set, 1), kActionPressed);
    OpenLightEditor(1, 1, 0, "test.klf");
    UpdateActionBindings(1.0f);
    EXPECT_EQ(GetActionState(set, 0), kActionUp);
    EXPECT_EQ(GetActionState(set, 1), kActionUp);
    OpenLightEditor(0, 0, 0, nullptr);
    UpdateActionBindings(1.0f);
    EXPECT_EQ(GetActionState(set, 0), kActionHeld);
    g_InputActionMap.EnableActionSet(set, 0);
    OpenLightEditor(1, 1, 0, "test.klf");
    OpenLightEditor(0, 0, 0, nullptr);
    EXPECT_FALSE(g_InputActionMap.IsActionSetEnabled(set));
    InputActionSets = saved;
    g_InputActionMap.Reset();
    Key(kR, false);
    Key(kLeft, false);
}

TEST_F(LightEditor, AnEmptyAreaKeepsTheAmbientEditFinite) {
    OpenLightEditor(0, 0, 0, nullptr);
    FreeModelInstanceTable();
    OpenAndSettle();
    EXPECT_EQ(ComputeLightEditorSceneSize(), 1.0f);
    RunItem(kLightItemAmbient);
    ASSERT_EQ(g_LightEditor.mainMenu, kLightMenuAmbient);
    Button(1, true);
    Frame();
    MoveMouse(0, 40);
    Frame();
    Button(1, false);
    float a[4];
    GetAmbientColour(a);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isfinite(a[i])) << i;
    EXPECT_GT(a[0], 0.0f);
    ASSERT_EQ(InitModelInstanceTable(4), 1);  // for the fixture's tear-down
}

// --- Overlay ---------------------------------------------------------------------------------------------------

struct Recorded {
    std::vector<std::string> texts;
    std::vector<std::pair<float, float>> textAt;
    std::vector<float> circleRadii;
    int lines = 0;
    struct Quad {
        float x, y, w, h;
        int32_t texture;
        uint32_t colour;
        float s0, t0, s1, t1;
    };
    std::vector<Quad> quads;
};
Recorded g_recorded;

class LightEditorOverlay : public LightEditor {
protected:
    void SetUp() override {
        m_saved = LightEditorDraw;
        LightEditorDraw.text = [](const char* t, float x, float y, uint32_t, int32_t, int32_t) {
            g_recorded.texts.emplace_back(t);
            g_recorded.textAt.emplace_back(x, y);
            return 1;
        };
        LightEditorDraw.lineStrip = [](const Vec3&, int32_t, const Vec3*, float, uint32_t) {
            ++g_recorded.lines;
            return 1;
        };
        LightEditorDraw.circle = [](const Vec3&, const Vec3&, float r, float, int32_t, uint32_t) {
            g_recorded.circleRadii.push_back(r);
            return 1;
        };
        LightEditorDraw.quad = [](float x, float y, float w, float h, int32_t texture, uint32_t colour, float s0,
                                  float t0, float s1, float t1) {
            g_recorded.quads.push_back({x, y, w, h, texture, colour, s0, t0, s1, t1});
            return 1;
        };
        g_recorded = Recorded();
        LightEditor::SetUp();
        // Only light 0 is on.
        for (int i = 1; i < kLightSetRecords; ++i) Light(i).flags |= kLightFlagOff;
    }
    void TearDown() override {
        LightEditor::TearDown();
        LightEditorDraw = m_saved;
    }
    static bool HasText(const std::string& t) {
        for (const std::string& s : g_recorded.texts)
            if (s == t) return true;
        return false;
    }
    LightEditorDrawCalls m_saved{};
};

TEST_F(LightEditorOverlay, NothingIsDrawnWhileClosed) {
    OpenLightEditor(0, 0, 0, nullptr);
    EXPECT_EQ(DrawLightEditorOverlay(), 1);
    EXPECT_TRUE(g_recorded.texts.empty());
    EXPECT_TRUE(g_recorded.circleRadii.empty());
    EXPECT_EQ(g_recorded.lines, 0);
}

TEST_F(LightEditorOverlay, OmniGizmoTitleAndGroupName) {
    Light(0).innerRadius = 40, Light(0).outerRadius = 200;
    // Light 1 is the current one; its group mask matches no group.
    g_LightEditor.currentLight = 1;
    Light(1).groupMask = 0x1234;
    EXPECT_EQ(DrawLightEditorOverlay(), 1);
    ASSERT_FALSE(g_recorded.texts.empty());
    EXPECT_EQ(g_recorded.texts[1].rfind("Kelvane Light Editor ", 0), 0u);
    EXPECT_TRUE(HasText("ObjectGroup: Everything"));
    EXPECT_TRUE(HasText("Light: 2 (Off CSpot) Normal Move"));
    // Light 0 is the only one on; light 1, the current one, is off and gets no gizmo: three circles of each radius.
    const float u = g_LightEditor.sceneSize * 0.001f;
    ASSERT_EQ(g_recorded.circleRadii.size(), 6u);
    int inner = 0, outer = 0;
    for (float r : g_recorded.circleRadii) {
        inner += std::fabs(r - (40 + 0.1f * u)) < 1e-3f;
        outer += std::fabs(r - (200 + 0.1f * u)) < 1e-3f;
    }
    EXPECT_EQ(inner, 3);
    EXPECT_EQ(outer, 3);
}

// The viewer's count line files each instance under its chosen lights plus its overflow (at most 8), not under the
// lights that reach it unchosen (a cost cut leaves more of those than the overflow).
TEST_F(LightEditorOverlay, TheViewerCountsChosenPlusOverflow) {
    ASSERT_GE(g_ModelInstanceTable.highWater, 1u);
    const struct {
        int32_t chosen, overflow, unchosen, column;
    } kCases[] = {{3, 2, 4, 5}, {8, 6, 6, 8}, {0, 0, 0, 0}};
    for (const auto& c : kCases) {
        ObjectLightList& l = g_ModelInstanceTable.records[1].lightList;
        std::memset(l.influence, 0, sizeof l.influence);
        l.chosenCount = c.chosen, l.overflowCount = c.overflow, l.reachingCount = c.chosen + c.unchosen;
        for (int32_t i = 0; i < c.chosen + c.unchosen; ++i) l.influence[i] = 9;
        for (int32_t i = 0; i < c.chosen; ++i) l.chosen[i] = uint8_t(i);
        g_LightEditor.viewer = 1, g_LightEditor.viewerSlot = 0, g_LightEditor.lightMenuRow = 0;
        g_recorded = Recorded();
        DrawLightEditorOverlay();
        int32_t counts[9] = {};
        for (uint32_t slot = 1; slot < g_ModelInstanceTable.highWater; ++slot) {
            const ObjectLightList& o = g_ModelInstanceTable.records[slot + 1].lightList;
            ++counts[std::min(o.chosenCount + o.overflowCount, 8)];
        }
        ++counts[c.column];
        char want[128];
        std::snprintf(want, sizeof want, "Objs/light count: 0:%d 1:%d 2:%d 3:%d 4:%d 5:%d 6:%d 7:%d 8:%d", counts[0],
                      counts[1], counts[2], counts[3], counts[4], counts[5], counts[6], counts[7], counts[8]);
        EXPECT_TRUE(HasText(want)) << want;
    }
    g_LightEditor.viewer = 0;
}

TEST_F(LightEditorOverlay, TheListPanelStartsNearTheCurrentLight) {
    EXPECT_EQ(LightListFirstRow(0), 0);
    EXPECT_EQ(LightListFirstRow(200), 175);
    Tap(kRight);
    ASSERT_EQ(g_LightEditor.listPanel, 1);
    g_LightEditor.currentLight = 200;
    g_recorded = Recorded();
    DrawLightEditorOverlay();
    std::vector<std::string> rows;
    for (size_t i = 0; i < g_recorded.texts.size(); ++i)
        if (g_recorded.textAt[i].first == 498.0f) rows.push_back(g_recorded.texts[i]);
    ASSERT_EQ(rows.size(), 26u);
    EXPECT_EQ(rows.front(), "176:");
    EXPECT_EQ(rows.back(), "201:");
}

// The browser names a live table entry by its key word and a released one by 0, and shows the named texture 32
// below its line at x 40 in its own size; row 2 of a projecting light shows it dimmed with its area outlined.
TEST_F(LightEditorOverlay, TheTextureBrowserNamesLiveEntriesByKeyAndShowsThem) {
    const int32_t live = KLTextureManager::AllocateEntry(), released = KLTextureManager::AllocateEntry();
    ASSERT_GT(live, 0);
    ASSERT_GT(released, 0);
    KLTextureManager::SetKey(live, 0xBEEF0001u);
    KLTextureManager::GetEntry(live)->width = 64, KLTextureManager::GetEntry(live)->height = 32;
    KLTextureManager::SetKey(released, 0xBEEF0002u);
    KLTextureManager::FreeEntry(released);
    RunItem(kLightItemTexture);
    ASSERT_EQ(g_LightEditor.mainMenu, kLightMenuTextureBrowser);
    g_LightEditor.textureIndex = live - 1;
    Tap(kDown);
    EXPECT_EQ(g_LightEditor.textureIndex, live);
    EXPECT_EQ(g_LightSet.header.projectedTexture, 0xBEEF0001u);
    g_recorded = Recorded();
    DrawLightEditorOverlay();
    bool shown = false;
    for (size_t i = 0; i < g_recorded.texts.size(); ++i)
        if (g_recorded.texts[i] == "Projected texture: " + std::to_string(live))
            for (const Recorded::Quad& q : g_recorded.quads)
                shown |= q.texture == live && q.x == 40.0f && q.w == 64.0f && q.h == 32.0f &&
                         q.y == g_recorded.textAt[i].second + 32.0f;
    EXPECT_TRUE(shown);
    g_LightEditor.textureIndex = released - 1;
    Tap(kDown);
    EXPECT_EQ(g_LightSet.header.projectedTexture, 0u);

    g_LightSet.header.projectedTexture = 0xBEEF0001u;
    g_LightEditor.mainMenu = 0;
    Light(0).flags |= kLightFlagProjecting;
    const float area[4] = {0.25f, 0.5f, 0.5f, 0.25f};
    std::memcpy(Light(0).projectedArea, area, sizeof area);
    g_LightEditor.currentLight = 0;
    g_LightEditor.lightMenuRow = 2;
    g_recorded = Recorded();
    DrawLightEditorOverlay();
    int dimmed = 0, bars = 0;
    for (const Recorded::Quad& q : g_recorded.quads) {
        dimmed += q.texture == live && q.colour == 0xFF606060u && q.x == 40.0f && q.w == 64.0f;
        if (q.colour != 0xC0FFFFFFu) continue;
        ++bars;
        EXPECT_TRUE(q.w == 2.0f || q.w == 36.0f) << q.w;
    }
    EXPECT_EQ(dimmed, 1);
    EXPECT_EQ(bars, 4);

    // The area itself is drawn untinted over the dimmed texture, from the same part of the texture.
    struct AreaCase {
        float area[4];
        float x, w, h;
    };
    const AreaCase areas[] = {
        {{0.25f, 0.5f, 0.5f, 0.25f}, 56.0f, 32.0f, 8.0f},
        {{0.0f, 0.0f, 1.0f, 1.0f}, 40.0f, 64.0f, 32.0f},
        {{0.75f, 0.0f, 0.25f, 1.0f}, 88.0f, 16.0f, 32.0f},
    };
    for (const AreaCase& c : areas) {
        std::memcpy(Light(0).projectedArea, c.area, sizeof c.area);
        g_recorded = Recorded();
        DrawLightEditorOverlay();
        const Recorded::Quad* whole = nullptr;
        std::vector<Recorded::Quad> untinted;
        for (const Recorded::Quad& q : g_recorded.quads) {
            if (q.texture == live && q.colour == 0xFF606060u) whole = &q;
            if (q.texture == live && q.colour == 0xFFFFFFFFu) untinted.push_back(q);
        }
        ASSERT_NE(whole, nullptr);
        EXPECT_EQ(whole->s0, 0.0f);
        EXPECT_EQ(whole->t1, 1.0f);
        ASSERT_EQ(untinted.size(), 1u) << c.x;
        const Recorded::Quad& q = untinted[0];
        EXPECT_FLOAT_EQ(q.x, c.x);
        EXPECT_FLOAT_EQ(q.y, whole->y + c.area[1] * 32.0f);
        EXPECT_FLOAT_EQ(q.w, c.w);
        EXPECT_FLOAT_EQ(q.h, c.h);
        EXPECT_FLOAT_EQ(q.s0, c.area[0]);
        EXPECT_FLOAT_EQ(q.t0, c.area[1]);
        EXPECT_FLOAT_EQ(q.s1, c.area[0] + c.area[2]);
        EXPECT_FLOAT_EQ(q.t1, c.area[1] + c.area[3]);
    }
    KLTextureManager::FreeEntry(live);
}

}  // namespace
