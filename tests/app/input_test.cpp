#include "app/input.h"
#include "app/engine_frame.h"
#include "app/joy_pilot.h"

#include <SDL2/SDL_scancode.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <unistd.h>

TEST(KeyNumbers, TableCoversTheKeysTheGameNames) {
    struct Case { int32_t scancode, key; const char* name; };
    const Case cases[] = {
        {SDL_SCANCODE_ESCAPE, 0x01, "Escape"}, {SDL_SCANCODE_1, 0x02, "1"}, {SDL_SCANCODE_0, 0x0B, "0"},
        {SDL_SCANCODE_W, 0x11, "W"}, {SDL_SCANCODE_A, 0x1E, "A"}, {SDL_SCANCODE_S, 0x1F, "S"},
        {SDL_SCANCODE_D, 0x20, "D"}, {SDL_SCANCODE_RETURN, 0x1C, "Return"}, {SDL_SCANCODE_SPACE, 0x39, "Space"},
        {SDL_SCANCODE_LCTRL, 0x1D, "Left Ctrl"}, {SDL_SCANCODE_LSHIFT, 0x2A, "Left Shift"},
        {SDL_SCANCODE_TAB, 0x0F, "Tab"}, {SDL_SCANCODE_F1, 0x3B, "F1"}, {SDL_SCANCODE_F12, 0x58, "F12"},
        {SDL_SCANCODE_UP, 0xC8, "Up"}, {SDL_SCANCODE_DOWN, 0xD0, "Down"}, {SDL_SCANCODE_LEFT, 0xCB, "Left"},
        {SDL_SCANCODE_RIGHT, 0xCD, "Right"}, {SDL_SCANCODE_KP_ENTER, 0x9C, "Keypad Enter"},
        {SDL_SCANCODE_RCTRL, 0x9D, "Right Ctrl"}, {SDL_SCANCODE_RALT, 0xB8, "Right Alt"},
        {SDL_SCANCODE_DELETE, 0xD3, "Delete"}, {SDL_SCANCODE_KP_0, 0x52, "Keypad 0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeyNumberFromScancode(c.scancode), c.key) << c.name;
        EXPECT_EQ(ScancodeFromKeyNumber(c.key), c.scancode) << c.name;
        char name[64] = "";
        EXPECT_GT(GetKeyboardKeyName(name, c.key, sizeof name), 0);
        EXPECT_STREQ(name, c.name);
    }
    // Every mapped key is one the player may bind, and the mapping is one-to-one.
    int mapped = 0;
    for (int32_t key = 1; key < kKeyCount; ++key) {
        int32_t sc = ScancodeFromKeyNumber(key);
        if (!sc) continue;
        ++mapped;
        EXPECT_EQ(KeyNumberFromScancode(sc), key);
        if (key <= 0xD3) {
            EXPECT_EQ(InputActionMap::IsBindableKeyKind(SourceForKey(key)), 1) << key;
        }
    }
    EXPECT_GT(mapped, 100);
    EXPECT_EQ(KeyNumberFromScancode(-1), 0);
    EXPECT_EQ(KeyNumberFromScancode(100000), 0);
    EXPECT_EQ(ScancodeFromKeyNumber(256), 0);
    char untouched[8] = "keep";
    EXPECT_EQ(GetKeyName(untouched, 0x54), 0);
    EXPECT_STREQ(untouched, "keep");
}

TEST(KeyNumbers, InputCodeNames) {
    EXPECT_STREQ(GetInputCodeName(30), "the Mouse");
    EXPECT_STREQ(GetInputCodeName(34), "Right Mouse Button");
    EXPECT_STREQ(GetInputCodeName(37), "the Movement keys");
    EXPECT_STREQ(GetInputCodeName(250), "???");
    EXPECT_STREQ(GetInputCodeName(55), "W");
    EXPECT_STREQ(GetInputCodeName(SourceForKey(0x39)), "Space");
}

// Every kind from -1 to 260 against the two lists of bindable and refused key kinds (written here as the
// accepted kinds of 127..249, the other way round from the refusals the map keeps).
TEST(InputActionMapFields, BindableKeyKindsOverTheWholeRange) {
    static const int kAccepted[][2] = {{138, 140}, {150, 150}, {153, 153}, {159, 159}, {161, 161}, {163, 164},
                                       {179, 179}, {182, 189}, {191, 191}, {194, 195}, {198, 200}, {202, 202},
                                       {212, 212}, {214, 214}, {216, 217}, {219, 219}, {221, 222}, {235, 235},
                                       {237, 239}, {241, 241}, {243, 243}, {245, 249}};
    int accepted = 0;
    for (int k = -1; k <= 260; ++k) {
        int expected = k < 127 ? 1 : 0;
        for (const auto& r : kAccepted)
            if (k >= r[0] && k <= r[1]) expected = 1;
        EXPECT_EQ(InputActionMap::IsBindableKeyKind(k), expected) << k;
        accepted += expected;
    }
    EXPECT_EQ(accepted, 128 + 43) << "-1..126, and 43 kinds of 127..249";
    InputActionMap m;
    m.Reset();
    m.SetDefaultPressWindow();
    EXPECT_EQ(m.pressWindow, 0.3f);
}

TEST(InputActionMapFields, ResetAndAccessors) {
    InputActionMap m;
    m.padIdleTime[2] = 4.0f;
    m.Reset();
    EXPECT_EQ(m.padIdleTime[2], 4.0f) << "the reset leaves the idle times";
    EXPECT_EQ(m.pressWindow, 0.5f);
    EXPECT_EQ(m.mouseFactor, 1.0f);
    int32_t l, r, f, b;
    m.GetMoveKeys(&l, &r, &f, &b);
    EXPECT_EQ(l, 68); EXPECT_EQ(r, 70); EXPECT_EQ(f, 55); EXPECT_EQ(b, 69);
    for (int k : {39, 126, 138, 249, -1}) EXPECT_EQ(InputActionMap::IsBindableKeyKind(k), 1) << k;
    for (int k : {127, 137, 244, 250}) EXPECT_EQ(InputActionMap::IsBindableKeyKind(k), 0) << k;
    m.mouseButtons = 0x20;
    EXPECT_EQ(m.GetMouseButtonValue(34), 1.0f);
    EXPECT_EQ(m.GetMouseButtonValue(36), 0.0f);
    m.mouseButtons = 0;
    m.rawMouseButtons = 0x20;
    EXPECT_EQ(m.GetMouseButtonValue(34), 0.0f);
    EXPECT_EQ(m.GetActionSetName(0), nullptr);
    EXPECT_EQ(m.GetActionSetName(33), nullptr);
    m.enabledSets = 0x80000001u;
    EXPECT_EQ(m.IsActionSetEnabled(1), 1);
    EXPECT_EQ(m.IsActionSetEnabled(32), 1);
    EXPECT_EQ(m.IsActionSetEnabled(2), 0);
}

// Scripted SDL events through the dummy video driver.
class InputEvents : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        ASSERT_EQ(PlatformInit(), 1);
        ASSERT_EQ(PlatformCreateWindow("input", 320, 240, 0, -1, -1), 1);
        Drain();
        InputClearDeviceState();
        g_InputActionMap.Reset();
        const InputActionDef defs[] = {
            {"Jump", {kSourceFirstPadButton + kPadA, SourceForKey(0x39)}},
            {"Fire", {kSourceFirstPadButton + kPadRightTrigger, kSourceMouseButton1}},
            {"Move", {kSourceLeftStick, kSourceMovementKeys}},
            {"Forward", {kSourceNone, 55}},
            {"Back", {kSourceNone, 69}},
        };
        m_set = g_InputActionMap.CreateActionSet("InGame", defs, 5);
        ASSERT_EQ(m_set, 1);
        InputActionSets.playSet = m_set;
        CurrentActionSet = m_set;
        g_InputActionMap.EnableActionSet(m_set, 1);
        g_InputActionMap.SetControlScheme(1);
    }
    void TearDown() override {
        g_InputActionMap.Reset();
        PlatformShutdown();
    }
    void Drain() {
        PlatformEvent e;
        while (PlatformPollEvent(&e)) InputHandleEvent(e);
    }
    void Key(int scancode, bool down) {
        PlatformEvent e;
        e.kind = down ? PlatformEvent::KeyDown : PlatformEvent::KeyUp;
        e.scancode = scancode;
        ASSERT_EQ(PlatformPushEvent(e), 1);
    }
    void Frame() {
        Drain();
        UpdateInput(1.0f);
    }
    int m_set = 0;
};

TEST_F(InputEvents, ActionStatesFollowTheKeys) {
    const int jump = FindInputActionByName(m_set, "Jump", &g_InputActionMap);
    ASSERT_EQ(jump, 0);
    struct Step { int down; int expected; };
    const Step steps[] = {{-1, kActionUp}, {1, kActionPressed}, {-1, kActionHeld}, {-1, kActionHeld},
                          {0, kActionReleased}, {-1, kActionUp}, {1, kActionPressed}, {0, kActionReleased}};
    for (const Step& s : steps) {
        if (s.down >= 0) Key(SDL_SCANCODE_SPACE, s.down == 1);
        Frame();
        EXPECT_EQ(GetActionState(m_set, jump), s.expected);
    }
    EXPECT_EQ(GetActionState(m_set, 99), kActionInvalid);
    EXPECT_EQ(GetActionState(0, jump), kActionInvalid);
    EXPECT_EQ(GetActionState(7, jump), kActionInvalid) << "a set never created";
    EXPECT_EQ(FindInputActionByName(m_set, "Nothing", &g_InputActionMap), -1);
    EXPECT_EQ(GetActionState(m_set, FindInputActionByName(m_set, "Nothing", &g_InputActionMap)), kActionInvalid);

    Key(SDL_SCANCODE_SPACE, true);
    Frame();
    g_InputActionMap.EnableActionSet(m_set, 0);
    EXPECT_EQ(GetActionState(m_set, jump), kActionUp);
    EXPECT_EQ(GetActionValue(m_set, jump).x, 0.0f);
    // Switched on again while held: not a new press until released.
    g_InputActionMap.EnableActionSet(m_set, 1);
    FlagActiveActions(m_set);
    Frame();
    EXPECT_EQ(GetActionState(m_set, jump), kActionUp);
    Key(SDL_SCANCODE_SPACE, false);
    Frame();
    Key(SDL_SCANCODE_SPACE, true);
    Frame();
    EXPECT_EQ(GetActionState(m_set, jump), kActionPressed);
    EXPECT_EQ(PlayerActionTable[0][jump], 255);
    EXPECT_EQ(IsInputActionInState(jump, 0), 1);
    EXPECT_EQ(IsInputActionInState(39, 0), 0);
}

TEST_F(InputEvents, MovementKeysComposeTheMoveAxis) {
    const int move = 2;
    Key(SDL_SCANCODE_W, true);
    Frame();
    InputValue v = GetActionValue(m_set, move);
    EXPECT_FLOAT_EQ(v.x, 0.0f);
    EXPECT_FLOAT_EQ(v.y, 1.0f);
    Key(SDL_SCANCODE_D, true);
    Frame();
    v = GetActionValue(m_set, move);
    EXPECT_NEAR(v.x, 0.7071068f, 1e-6f);
    EXPECT_NEAR(v.y, 0.7071068f, 1e-6f);
    // A move key may be a mouse button.
    g_InputActionMap.SetMoveKeys(kSourceMouseButton2, 70, 55, 69);
    Key(SDL_SCANCODE_W, false);
    Key(SDL_SCANCODE_D, false);
    PlatformEvent click;
    click.kind = PlatformEvent::MouseButtonDown;
    click.button = 2;
    PlatformPushEvent(click);
    Frame();
    v = GetActionValue(m_set, move);
    EXPECT_FLOAT_EQ(v.x, -1.0f);
    EXPECT_EQ(g_InputActionMap.mouseButtons, 0x20u);
}

TEST_F(InputEvents, MousePollTakesRawMovementAndWindowWheel) {
    PlatformEvent e;
    e.kind = PlatformEvent::MouseMove;
    e.x = 100; e.y = 50; e.dx = 7; e.dy = -3;
    PlatformPushEvent(e);
    PlatformEvent w;
    w.kind = PlatformEvent::MouseWheel;
    w.wheel = 2;
    PlatformPushEvent(w);
    Frame();
    EXPECT_EQ(g_InputActionMap.mouseDx, 7);
    EXPECT_EQ(g_InputActionMap.mouseDy, -3);
    EXPECT_EQ(g_InputActionMap.mouseWheel, 2);
    Frame();
    EXPECT_EQ(g_InputActionMap.mouseDx, 0);
    EXPECT_EQ(g_InputActionMap.mouseDy, 0);
    EXPECT_EQ(g_InputActionMap.mouseWheel, 0);
}

TEST_F(InputEvents, RebindingBackKeepsTheOtherMoveKeys) {
    g_InputActionMap.BeginRemap(4);
    Frame();
    EXPECT_EQ(g_InputActionMap.remapPending, 1) << "nothing pressed yet";
    Key(SDL_SCANCODE_ESCAPE, true);
    Frame();
    EXPECT_EQ(g_InputActionMap.remapPending, 1) << "escape is not bound";
    Key(SDL_SCANCODE_ESCAPE, false);
    Key(SDL_SCANCODE_K, true);
    Frame();
    EXPECT_EQ(g_InputActionMap.remapPending, 0);
    EXPECT_EQ(g_InputActionMap.FindBoundCode(m_set, "Back"), SourceForKey(0x25));
    int32_t l, r, f, b;
    g_InputActionMap.GetMoveKeys(&l, &r, &f, &b);
    EXPECT_EQ(l, 68); EXPECT_EQ(r, 70); EXPECT_EQ(f, 55); EXPECT_EQ(b, SourceForKey(0x25));
    EXPECT_STREQ(g_InputActionMap.GetKeyNameForAction(4), "K");
    EXPECT_EQ(g_InputActionMap.FindUnmappedAction(), -1);
}

TEST_F(InputEvents, JoyFileReplaysRecordedPadsWithEdges) {
    char path[] = "/tmp/qentara_joy_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    unlink(path);
    g_InputActionMap.SetControlScheme(0);

    // Recorded frames: A pressed on frames 1-2, right trigger half way on frame 2, stick right.
    const uint8_t a[] = {0, 255, 255, 0};
    ASSERT_EQ(OpenJoyFile(path), 1);
    ASSERT_EQ(JoyFileMode(), 1);
    for (int f = 0; f < 4; ++f) {
        PadStates[0].attached = 1;
        PadStates[0].buttons[kPadA] = a[f];
        PadStates[0].buttons[kPadRightTrigger] = f == 2 ? 128 : 0;
        PadStates[0].halfAxes[kPadLeftXPos] = 255;
        StepJoyFile();
    }
    CloseJoyFile();

    InputClearDeviceState();
    ASSERT_EQ(OpenJoyFile(path), 1);
    ASSERT_EQ(JoyFileMode(), 2);
    const int expected[] = {kActionUp, kActionPressed, kActionHeld, kActionReleased};
    for (int f = 0; f < 4; ++f) {
        Frame();
        EXPECT_EQ(PadStates[0].attached, 1);
        EXPECT_EQ(PadButtonPressed(0, kPadA), f == 1) << f;
        EXPECT_EQ(PadButtonReleased(0, kPadA), f == 3) << f;
        EXPECT_EQ(GetActionState(m_set, 0), expected[f]) << f;
        EXPECT_NEAR(GetActionValue(m_set, 1).x, f == 2 ? 128.0f / 255.0f : 0.0f, 1e-6f);
        EXPECT_GT(GetActionValue(m_set, 2).x, 0.9f);
    }
    Frame();
    EXPECT_EQ(JoyFileMode(), 0) << "the replay ends with the file";
    EXPECT_EQ(PadStates[0].attached, 0) << "live pads again";
    EXPECT_EQ(g_InputActionMap.GetPadIdleTime(0), 1.0f / 30.0f);

    // A damaged recording is refused with a message.
    FILE* out = std::fopen(path, "wb");
    std::fputs("not a joypad file", out);
    std::fclose(out);
    EXPECT_EQ(OpenJoyFile(path), 0);
    EXPECT_EQ(JoyFileMode(), 0);
    unlink(path);
}

// A replay steps only on frames the world's clock moves and the game does not hold it: the frames waited leave the
// pads as polled, and the next replayed frame keeps its edge against the last one replayed.
TEST_F(InputEvents, JoyReplayWaitsWhileHeldOrWhileTheReplayClockIsHeld) {
    char path[] = "/tmp/qentara_joy_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    unlink(path);
    g_InputActionMap.SetControlScheme(0);
    ASSERT_EQ(OpenJoyFile(path), 1);
    for (int f = 0; f < 3; ++f) {
        PadStates[0].attached = 1;
        PadStates[0].buttons[kPadA] = f == 1 ? 255 : 0;
        StepJoyFile();
    }
    CloseJoyFile();
    InputClearDeviceState();
    const int32_t clockMode = ReplayClockMode.load();
    ASSERT_EQ(OpenJoyFile(path), 1);
    const struct {
        int joyHeld, clockHeld;
        int attached, pressed, released, mode;
    } frames[] = {
        {0, 0, 1, 0, 0, 2},  // recorded frame 0
        {0, 1, 0, 0, 0, 2},  // the clock waits for her first step
        {1, 0, 0, 0, 0, 2},  // the game holds the replay
        {1, 1, 0, 0, 0, 2},
        {0, 1, 0, 0, 0, 2},
        {0, 0, 1, 1, 0, 2},  // recorded frame 1: A pressed against frame 0, not against the polled pads
        {0, 0, 1, 0, 1, 2},  // recorded frame 2
        {0, 1, 0, 0, 0, 2},  // held at the file's end: it does not end yet
        {0, 0, 0, 0, 0, 0},  // the end
    };
    for (size_t i = 0; i < std::size(frames); ++i) {
        HoldJoyReplay(frames[i].joyHeld);
        ReplayClockHeld = frames[i].clockHeld;
        Frame();
        EXPECT_EQ(PadStates[0].attached, frames[i].attached) << i;
        EXPECT_EQ(PadButtonPressed(0, kPadA), frames[i].pressed != 0) << i;
        EXPECT_EQ(PadButtonReleased(0, kPadA), frames[i].released != 0) << i;
        EXPECT_EQ(JoyFileMode(), frames[i].mode) << i;
    }
    HoldJoyReplay(0);
    ReplayClockHeld = 0;
    ReplayClockMode.store(clockMode);
    CloseJoyFile();
}

// The piloted pad takes a line exactly where a replay takes a frame, with the state line before it; its recording
// replays the same pads, held frames and edges alike; the end of its input or a bad line ends it.
std::vector<uint32_t> g_pilotStateFrames;
void RecordPilotState(uint32_t frame) { g_pilotStateFrames.push_back(frame); }

TEST_F(InputEvents, JoyPilotTakesALineWhereTheReplayTakesAFrameAndRecordsIt) {
    char in[] = "/tmp/qentara_pilot_XXXXXX";
    int fd = mkstemp(in);
    ASSERT_GE(fd, 0);
    const std::string pilot = "pad 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 255 0 0\n"
                              "pad 255 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\r\n"
                              "pad  0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 128 0 0 0 0 0 0 0 0 0 0 0";
    ASSERT_EQ(write(fd, pilot.data(), pilot.size()), ssize_t(pilot.size()));
    close(fd);
    const std::string out = std::string(in) + ".joy";
    g_InputActionMap.SetControlScheme(0);
    InputClearDeviceState();
    const int32_t clockMode = ReplayClockMode.load();
    void (*stateLine)(uint32_t) = JoyPilotStateLine;
    JoyPilotStateLine = RecordPilotState;
    g_pilotStateFrames.clear();
    const struct {
        int joyHeld, clockHeld;
        int attached, pressed, released, rightX;
    } frames[] = {
        {0, 0, 1, 0, 0, 255},  // line 1
        {0, 1, 0, 0, 0, 0},    // the clock waits: no line read
        {1, 0, 0, 0, 0, 0},    // the game holds it
        {0, 0, 1, 1, 0, 0},    // line 2: A pressed against line 1
        {0, 0, 1, 0, 1, 0},    // line 3 (no newline at the end): released
        {0, 0, 0, 0, 0, 0},    // the end of its input
    };
    for (int pass = 0; pass < 2; ++pass) {
        // First piloted, then the recording replayed: the same pads on the same frames.
        ASSERT_EQ(pass == 0 ? OpenJoyPilot(in, out.c_str()) : OpenJoyFile(out.c_str()), 1);
        ASSERT_EQ(JoyFileMode(), 2);
        for (size_t i = 0; i < std::size(frames); ++i) {
            HoldJoyReplay(frames[i].joyHeld);
            ReplayClockHeld = frames[i].clockHeld;
            Frame();
            EXPECT_EQ(PadStates[0].attached, frames[i].attached) << pass << " " << i;
            EXPECT_EQ(PadButtonPressed(0, kPadA), frames[i].pressed != 0) << pass << " " << i;
            EXPECT_EQ(PadButtonReleased(0, kPadA), frames[i].released != 0) << pass << " " << i;
            EXPECT_EQ(PadStates[0].halfAxes[kPadHalfAxisCount / 2 + 1], frames[i].rightX) << pass << " " << i;
            EXPECT_EQ(JoyFileMode(), i + 1 < std::size(frames) ? 2 : 0) << pass << " " << i;
        }
        InputClearDeviceState();
    }
    EXPECT_EQ(g_pilotStateFrames, (std::vector<uint32_t>{0, 1, 2, 3})) << "a state line before each line read";

    // A bad line ends the pilot; what came before it is recorded.
    const struct {
        const char* line;
        const char* why;
    } bad[] = {
        {"pad 0 0 0", "holds 28 values, not 3"},
        {"pad 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 256", "value 28 is not a number"},
        {"pad 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0", "more follow"},
        {"pad 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 -1", "value 28 is not a number"},
        {"pad 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1x", "value 28 is not a number"},
        {"pad\t0", "holds 28 values, not 0"},
        {"stick 0 0", "begins with \"pad\""},
        {"", "begins with \"pad\""},
    };
    for (const auto& b : bad) {
        uint8_t buttons[kJoyButtons], axes[kJoyHalfAxes];
        std::string why;
        EXPECT_FALSE(ParseJoyPilotLine(b.line, std::strlen(b.line), buttons, axes, why)) << b.line;
        EXPECT_NE(why.find(b.why), std::string::npos) << b.line << ": " << why;
    }
    const std::string longLine = "pad" + std::string(300, ' ') + "0";
    std::string why;
    uint8_t buttons[kJoyButtons], axes[kJoyHalfAxes];
    EXPECT_FALSE(ParseJoyPilotLine(longLine.data(), longLine.size(), buttons, axes, why));
    FILE* f = std::fopen(in, "wb");
    std::fputs("pad 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\npad 1 2\npad 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "
               "0 0 0 0 0 0 0 0 0 0 0\n", f);
    std::fclose(f);
    ASSERT_EQ(OpenJoyPilot(in, out.c_str()), 1);
    HoldJoyReplay(0);
    ReplayClockHeld = 0;
    Frame();
    EXPECT_EQ(JoyFileMode(), 2);
    Frame();
    EXPECT_EQ(JoyFileMode(), 0) << "the bad line ends the pilot";
    ASSERT_EQ(OpenJoyFile(out.c_str()), 1);
    Frame();
    Frame();
    EXPECT_EQ(JoyFileMode(), 0) << "one frame recorded";
    EXPECT_EQ(OpenJoyPilot("/nonexistent/pilot", out.c_str()), 0);
    EXPECT_EQ(JoyFileMode(), 0);

    JoyPilotStateLine = stateLine;
    ReplayClockMode.store(clockMode);
    CloseJoyFile();
    unlink(in);
    unlink(out.c_str());
}

TEST(PadVibration, ClampsAndTimesOut) {
    InputClearDeviceState();
    ActivePadIndex = 1;
    SetPadVibration(2.0f, -1.0f);
    EXPECT_EQ(PadStates[1].vibrationLeft, 1.0f);
    EXPECT_EQ(PadStates[1].vibrationRight, 0.0f);
    StartPadVibrationTimed(0.5f, 0.25f, 0.0f);
    EXPECT_EQ(PadStates[1].vibrationLeft, 1.0f) << "zero seconds is ignored";
    StartPadVibrationTimed(0.5f, 0.25f, 0.5f);
    EXPECT_EQ(PadStates[1].vibrationEndTick, RealTimeTicks.load() + 50);
    StopPadVibration();
    EXPECT_EQ(PadStates[1].vibrationLeft, 0.0f);
    EXPECT_EQ(PadStates[1].vibrationEndTick, 0u);
    SetPadVibration(0.5f, 0.5f, 99);   // no such pad: nothing happens
    ActivePadIndex = 0;
}
