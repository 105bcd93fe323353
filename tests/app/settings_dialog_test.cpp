#include "app/settings_dialog.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <dlfcn.h>
#include <unistd.h>

namespace {

const PlatformDisplayMode kModes[] = {{1920, 1080, 60}, {1920, 1080, 144}, {1280, 720, 60}};
const char* const kAudio[] = {"Speakers", "Headset"};

SettingsDialogModel MakeModel() {
    SettingsDialogModel m;
    m.Init(kModes, 3, kAudio, 2);
    return m;
}

} // namespace

TEST(SettingsDialogModel, ListsModesInBothForms) {
    SettingsDialogModel m = MakeModel();
    ASSERT_GE(m.modeCount, 10);
    EXPECT_STREQ(m.modes[0].label, "640 x 480");
    EXPECT_STREQ(m.modes[m.modeCount - 2].label, "1920 x 1080     144Hz");
    EXPECT_EQ(m.audioDeviceCount, 3);
    EXPECT_STREQ(m.audioDevices[0], "Automatic");
}

TEST(SettingsDialogModel, ChoicesRoundTripThroughSettings) {
    SettingsDialogModel m = MakeModel();
    StartupSettings s = DefaultStartupSettings();
    s.REQW = 1920; s.REQH = 1080; s.FULLSCREEN = 1; s.REFRESHRATE = 144;
    s.AUDIODEVICE = 1; s.LANGUAGE = 3; s.ANTIALIASING = 2; s.SHADOWS = 4; s.CHARACTERSHADOW = 0;
    s.WATERDETAIL = 1; s.PARTICLEQUALITY = 2; s.AMBIENTOCC = 0; s.VSYNC = 0; s.DEPTHOFFIELD = 0; s.HIRESTEXTURES = 1;
    s.GAMMA = 130;
    m.FromSettings(s);
    EXPECT_STREQ(m.modes[m.mode].label, "1920 x 1080     144Hz");
    EXPECT_EQ(m.audioDevice, 2);
    StartupSettings back = m.ToSettings(s);
    back.INDEX = s.INDEX = 0;
    EXPECT_EQ(0, std::memcmp(&back, &s, offsetof(StartupSettings, CHECKSUM)));

    // Changing choices changes the settings; values the dialog does not show are kept.
    m.mode = 0;
    m.audioDevice = 0;
    m.vsync = 1;
    StartupSettings changed = m.ToSettings(s);
    EXPECT_EQ(changed.REQW, 640);
    EXPECT_EQ(changed.FULLSCREEN, 0);
    EXPECT_EQ(changed.AUDIODEVICE, -1);
    EXPECT_EQ(changed.VSYNC, 1);
    EXPECT_EQ(changed.GAMMA, 130);
    EXPECT_EQ(changed.INDEX, 0);
    EXPECT_EQ(changed.CHECKSUM, StartupChecksum(changed));
}

TEST(SettingsDialogModel, UnknownStoredModeBecomesAWindowedEntry) {
    SettingsDialogModel m = MakeModel();
    StartupSettings s = DefaultStartupSettings();
    s.REQW = 1366; s.REQH = 768; s.FULLSCREEN = 1; s.REFRESHRATE = 50;
    s.AUDIODEVICE = 40;   // a device that is gone
    m.FromSettings(s);
    EXPECT_STREQ(m.modes[m.mode].label, "1366 x 768");
    EXPECT_EQ(m.audioDevice, 0);
    StartupSettings back = m.ToSettings(s);
    EXPECT_EQ(back.REQW, 1366);
    EXPECT_EQ(back.FULLSCREEN, 0);
    EXPECT_EQ(back.AUDIODEVICE, -1);
}

// The first start's window: the largest listed size that fits the screen, whether a windowed size of the list or
// one of the display's modes.
TEST(SettingsDialogModel, LargestFittingSizeOfTheScreen) {
    const SettingsDialogModel m = MakeModel();
    const struct {
        int screenW, screenH, width, height;
    } cases[] = {{1280, 720, 1280, 720}, {1366, 768, 1280, 720}, {1920, 1080, 1920, 1080}, {1024, 600, 800, 600},
                 {1600, 1200, 1600, 1200}, {2560, 1440, 1920, 1440}, {600, 400, 0, 0}};
    for (const auto& c : cases) {
        int32_t w = 0, h = 0;
        EXPECT_EQ(m.LargestFittingSize(c.screenW, c.screenH, &w, &h), c.width ? 1 : 0) << c.screenW << "x" << c.screenH;
        EXPECT_EQ(w, c.width) << c.screenW << "x" << c.screenH;
        EXPECT_EQ(h, c.height) << c.screenW << "x" << c.screenH;
    }
}

TEST(SettingsDialogModel, HeadlessDialogIsUnavailable) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    if (std::string(getenv("SDL_VIDEODRIVER")) != "dummy") GTEST_SKIP() << "a display is in use";
    ASSERT_EQ(PlatformInit(), 1);
    SettingsDialogModel m = MakeModel();
    EXPECT_EQ(RunSettingsDialog(m), -1);
    // The start-up dialog gives up before it asks anything of the graphics drivers: naming the OpenGL renderer
    // makes a probe context, which loads the driver stack (the larger part of a headless start-up).
    RegistryStore store;
    StartupSettings s = DefaultStartupSettings();
    EXPECT_EQ(RunStartupSettingsDialog(store, nullptr, &s), -1);
    // Without a screen there is nothing to fit: the default size stays.
    EXPECT_EQ(FitDefaultDisplayMode(store, &s), 0);
    EXPECT_EQ(s.REQW, 1280);
    EXPECT_EQ(s.REQH, 960);
    EXPECT_EQ(dlopen("libEGL.so.1", RTLD_NOW | RTLD_NOLOAD), nullptr);
    EXPECT_EQ(dlopen("libGL.so.1", RTLD_NOW | RTLD_NOLOAD), nullptr);
    PlatformShutdown();
}

// Under Xvfb: the child opens the dialog and clicks Start through synthetic SDL events.
TEST(SettingsDialogXvfb, StartWritesTheRegistryFile) {
    if (const char* child = getenv("QENTARA_DIALOG_CHILD")) {
        ASSERT_EQ(PlatformInit(), 1);
        SettingsDialogFrameHook = [](int frame, const float* r) {
            int x = int(r[0] + r[2] / 2), y = int(r[1] + r[3] / 2);
            PlatformEvent e;
            e.x = x;
            e.y = y;
            // The pointer itself moves: the dialog reads the pointer's position from the system.
            if (frame == 2) PlatformWarpMouse(SettingsDialogWindow(), x, y);
            if (frame == 2) e.kind = PlatformEvent::MouseMove;
            else if (frame == 4) e.kind = PlatformEvent::MouseButtonDown;
            else if (frame == 6) e.kind = PlatformEvent::MouseButtonUp;
            else if (frame > 200) e.kind = PlatformEvent::Quit;
            else return;
            e.button = 1;
            PlatformPushEvent(e);
        };
        RegistryStore store;
        StartupSettings s = DefaultStartupSettings();
        s.LANGUAGE = 5;
        EXPECT_EQ(RunStartupSettingsDialog(store, child, &s), 1);
        PlatformShutdown();
        return;
    }
    if (access("/usr/bin/xvfb-run", X_OK) != 0) GTEST_SKIP() << "xvfb-run is not installed";
    char dir[] = "/tmp/qentara_dialog_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/registry.txt";
    char self[512] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    std::string cmd = "env SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy QENTARA_DIALOG_CHILD='" + path +
                      "' xvfb-run -a '" + std::string(self) +
                      "' --gtest_filter=SettingsDialogXvfb.StartWritesTheRegistryFile >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    RegistryStore in;
    ASSERT_EQ(in.Load(path.c_str()), 1);
    StartupSettings s;
    EXPECT_EQ(ReadStartupSettings(in, &s), 1);
    EXPECT_EQ(s.LANGUAGE, 5);
    EXPECT_EQ(s.REQW, 1280);
    // The render preset is stored beside the checksummed choices: the device's choice, as the dialog showed it.
    uint32_t preset = 9;
    EXPECT_EQ(in.GetDword(kRegistryStartupKey, "RENDERPRESET", &preset), 1);
    EXPECT_EQ(preset, uint32_t(kRenderPresetByDevice));
    std::remove(path.c_str());
    rmdir(dir);
}
