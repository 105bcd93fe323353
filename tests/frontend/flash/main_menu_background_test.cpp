#include "frontend/flash/main_menu_background.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "camera/camera_object.h"
#include "camera/camera_slots.h"
#include "camera/game_cameras.h"
#include "camera/sequence/sequence_keys.h"
#include "game/dev_files.h"
#include "game/front_end_states.h"
#include "game/game_flow.h"
#include "game/menu_background.h"
#include "script/classes/game_objects.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"

extern ZWMap* g_ZWLiveMap;

namespace {

std::vector<std::string>* g_menuBackgroundLines = nullptr;
void CaptureMenuBackgroundLine(int, const char* text, int) {
    if (g_menuBackgroundLines) g_menuBackgroundLines->push_back(text);
}

// The demo's act with the game's cameras, live, and read for the menu; the main-menu camera in room 1's corner,
// marked unset as the game's initialisation leaves it.
class MainMenuBackground : public ::testing::Test {
protected:
    void SetUp() override {
        InstallCameraServices();
        InstallMainMenuBackground();
        savedCamera = MainMenuCamera;
        savedFlags = SetupFlagsWord;
        map = std::make_unique<ZWMap>();
        const std::vector<uint8_t> bytes = ZWMakeDemoActFile();
        ASSERT_EQ(ZWLoadActData(*map, bytes.data(), bytes.size()).code, kZWMapDataOk);
        map->SelectArea(0);
        ASSERT_EQ(CreateGameCameras(*map), 1);
        g_ZWLiveMap = map.get();
        ResetFrontEndSequenceNames();
        ResetMenuBackground();
        MenuBackgroundTask.mapLoaded = 1;
        MainMenuCamera = {{40, 40, -180, kMainMenuCameraUnset}, {0.8f, 0.6f, 0.0f, 0.0f}, 60.0f};
        previousHook = SetConsoleForwardHook(CaptureMenuBackgroundLine);
        g_menuBackgroundLines = &lines;
    }
    void TearDown() override {
        SetConsoleForwardHook(previousHook);
        g_menuBackgroundLines = nullptr;
        g_ZWLiveMap = nullptr;
        ResetMenuBackground();
        MainMenuCamera = savedCamera;
        SetupFlagsWord = savedFlags;
        UninstallMainMenuBackground();
        map->ClearContents();
    }
    ZWCameraObject* Current() { return GetCurrentGameCamera(*map); }
    ZWSequence* Title() { return FindScriptSequence(map.get(), FrontEndSequenceNames[0]); }
    bool Printed(const std::string& text) const {
        for (const std::string& l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    std::unique_ptr<ZWMap> map;
    MainMenuCameraRecord savedCamera = {};
    uint32_t savedFlags = 0;
    std::vector<std::string> lines;
    ConsoleForwardHook previousHook = nullptr;
};

}  // namespace

// The menu's start: the title-screen sequence plays and the free camera takes the main-menu camera's view at once;
// the next update takes that camera back into the main-menu camera (its field of view in degrees), which is then
// no longer unset. The placement is made once.
TEST_F(MainMenuBackground, TheMenusStartPlaysTheTitleSequenceAndPlacesTheCameraThatIsTakenBack) {
    ASSERT_NE(Title(), nullptr) << "the demo's act has the title-screen sequence";
    PrepareSequence(map.get(), Title());  // as its region's load prepares it
    StartMainMenuBackground();
    EXPECT_NE(Title()->state.rate, 0.0f);
    EXPECT_EQ(MenuBackgroundTask.mapLoaded, 2);
    EXPECT_EQ(map->GetCameraSlot(map->m_defaultCameraId), g_GameCameraSlots.net);

    UpdateMainMenuBackground();  // the camera has no view of its own yet: nothing is taken
    EXPECT_EQ(MainMenuCamera.position[3], kMainMenuCameraUnset);
    UpdateGameCameras(*map, 1.0f);
    const Vec3 eye = Current()->current.position;
    EXPECT_NEAR(eye.x, 40.0f, 1e-3f);
    EXPECT_NEAR(eye.y, 40.0f, 1e-3f);
    EXPECT_NEAR(eye.z, -180.0f, 1e-3f);

    UpdateMainMenuBackground();
    EXPECT_EQ(MainMenuCamera.position[3], 0.0f);
    EXPECT_NEAR(MainMenuCamera.direction[0], 0.8f, 1e-4f);
    EXPECT_NEAR(MainMenuCamera.direction[1], 0.6f, 1e-4f);
    EXPECT_NEAR(MainMenuCamera.direction[2], 0.0f, 1e-4f);
    EXPECT_NEAR(MainMenuCamera.fov, 60.0f, 1e-3f);
    EXPECT_TRUE(Printed("Menu background: main-menu camera at (40, 40, -180) along (0.800, 0.600, 0.000), 60 degrees"));

    // Placed once: a later start leaves the cameras where play or the menu put them.
    MainMenuCamera.position[0] = 300.0f;
    StartMainMenuBackground();
    UpdateGameCameras(*map, 1.0f);
    EXPECT_NEAR(Current()->current.position.x, 40.0f, 1e-3f);
}

// Once play has taken the map (or the task read nothing) the menu starts no sequence and moves no camera.
TEST_F(MainMenuBackground, AMapPlayHasTakenIsLeftAlone) {
    EndMenuBackground();
    const int slot = map->GetCameraSlot(map->m_defaultCameraId);
    StartMainMenuBackground();
    UpdateMainMenuBackground();
    EXPECT_EQ(Title()->state.rate, 0.0f);
    EXPECT_EQ(map->GetCameraSlot(map->m_defaultCameraId), slot);
    EXPECT_FALSE(Printed("View: camera"));
}

// With the capture-menu-image flag the cameras follow the main-menu camera every update, but only once its values
// were taken (while the position is unset they are left alone).
TEST_F(MainMenuBackground, TheCaptureFlagMakesTheCamerasFollowTheMenuCameraOnceItIsTaken) {
    SetupFlagsWord |= kSetupFlagCaptureMenuImage;
    StartMainMenuBackground();
    MainMenuCamera.position[0] = 100.0f;  // still unset: the cameras stay
    UpdateGameCameras(*map, 1.0f);
    UpdateMainMenuBackground();           // this update takes the camera back
    UpdateGameCameras(*map, 1.0f);
    EXPECT_NEAR(Current()->current.position.x, 40.0f, 1e-3f);
    ASSERT_EQ(MainMenuCamera.position[3], 0.0f);

    MainMenuCamera.position[0] = 120.0f;
    MainMenuCamera.position[2] = -150.0f;
    UpdateMainMenuBackground();
    for (int i = 0; i < 60; ++i) UpdateGameCameras(*map, 1.0f);
    EXPECT_NEAR(Current()->current.position.x, 120.0f, 1.0f);
    EXPECT_NEAR(Current()->current.position.z, -150.0f, 1.0f);
}

// "qenta.menucamera" sets the main-menu camera (the direction made a unit vector, the unset mark kept); a malformed
// line changes nothing.
TEST_F(MainMenuBackground, TheMenuCameraCommandSetsTheMenuCameraOrSaysHowToUseIt) {
    const struct {
        const char* line;
        bool taken;
        float fov;
    } cases[] = {
        {"qenta.menucamera 10 20 -30 0 2 0 50", true, 50.0f},
        {"qenta.menucamera 10 20 -30 0 2 0", true, 45.0f},
        {"qenta.menucamera 10 20 -30 0 0 0", false, 30.0f},
        {"qenta.menucamera 10 20 -30 1 0", false, 30.0f},
        {"qenta.menucamera 10 20 -30 1 0 0 180", false, 30.0f},
        {"qenta.menucamera 10 20 nan 1 0 0", false, 30.0f},
    };
    for (const auto& c : cases) {
        MainMenuCamera = {{1, 2, 3, kMainMenuCameraUnset}, {1, 0, 0, 0}, 30.0f};
        lines.clear();
        RunConsoleLine(0, c.line);
        EXPECT_EQ(MainMenuCamera.position[0], c.taken ? 10.0f : 1.0f) << c.line;
        EXPECT_EQ(MainMenuCamera.position[3], kMainMenuCameraUnset) << c.line;
        EXPECT_EQ(MainMenuCamera.direction[1], c.taken ? 1.0f : 0.0f) << c.line;
        EXPECT_EQ(MainMenuCamera.fov, c.fov) << c.line;
        EXPECT_EQ(Printed("qenta.menucamera: usage"), !c.taken) << c.line;
    }
}
