#include "app/registry.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "tests/support/regression_inputs.h"

namespace {

class RegistryFile : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/qentara_registry_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        m_path = m_dir + "/registry.txt";
    }
    void TearDown() override {
        std::remove(m_path.c_str());
        std::remove((m_path + ".tmp").c_str());
        rmdir(m_dir.c_str());
    }
    std::string Read() {
        std::ifstream in(m_path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void Write(const std::string& text) { std::ofstream(m_path, std::ios::binary) << text; }

    std::string m_dir, m_path;
};

StartupSettings SampleSettings() {
    StartupSettings s = DefaultStartupSettings();
    s.REQW = 1920; s.REQH = 1440; s.REFRESHRATE = 75; s.FULLSCREEN = 1; s.VSYNC = 0; s.SHADOWS = 4;
    s.CHARACTERSHADOW = 0; s.AUDIODEVICE = 3; s.LANGUAGE = 7; s.INDEX = 12; s.GAMMA = 120; s.HIRESTEXTURES = 1;
    return s;
}

} // namespace

TEST_F(RegistryFile, RoundTripsEveryValue) {
    RegistryStore out;
    StartupSettings s = SampleSettings();
    WriteStartupSettings(out, s);
    InstallSettings paths = {};
    std::snprintf(paths.basePath, sizeof paths.basePath, "C:\\Games\\\"Q\"");
    std::snprintf(paths.baseDataPath, sizeof paths.baseDataPath, "data");
    std::snprintf(paths.baseMediaPath, sizeof paths.baseMediaPath, "media files");
    std::snprintf(paths.baseCommentryPath, sizeof paths.baseCommentryPath, "commentary");
    std::snprintf(paths.installDir, sizeof paths.installDir, "/opt/qentara");
    std::snprintf(paths.serverName, sizeof paths.serverName, "127.0.0.1");
    std::snprintf(paths.name, sizeof paths.name, "Player One");
    WriteInstallSettings(out, paths);
    out.SetDword(kRegistryStartupKey, "NEGATIVE", 0xFFFFFFFFu);
    ASSERT_EQ(out.Save(m_path.c_str()), 1);
    EXPECT_EQ(access((m_path + ".tmp").c_str(), F_OK), -1) << "the temporary file is renamed away";
    EXPECT_NE(Read().find("REQW=dword:00000780"), std::string::npos) << Read();

    RegistryStore in;
    ASSERT_EQ(in.Load(m_path.c_str()), 1);
    EXPECT_EQ(in.Count(), out.Count());
    StartupSettings back;
    ASSERT_EQ(ReadStartupSettings(in, &back), 1);
    EXPECT_EQ(0, std::memcmp(&back, &s, offsetof(StartupSettings, CHECKSUM)));
    EXPECT_EQ(back.CHECKSUM, StartupChecksum(s));
    EXPECT_EQ(in.GetDword(kRegistryStartupKey, "NEGATIVE", 0u), 0xFFFFFFFFu);
    InstallSettings pathsBack;
    ReadInstallSettings(in, &pathsBack);
    EXPECT_STREQ(pathsBack.basePath, paths.basePath);
    EXPECT_STREQ(pathsBack.baseMediaPath, "media files");
    EXPECT_STREQ(pathsBack.name, "Player One");
    uint32_t v;
    EXPECT_EQ(in.GetDword(kRegistryVersionKey, "Base Path", &v), 0) << "a string is not a dword";
    EXPECT_EQ(in.GetDword(kRegistryVersionKey, "Missing", &v), -1);
}

TEST_F(RegistryFile, DamagedFilesGiveDefaults) {
    RegistryStore out;
    WriteStartupSettings(out, SampleSettings());
    ASSERT_EQ(out.Save(m_path.c_str()), 1);
    const std::string good = Read();
    const std::string cases[] = {
        good.substr(0, good.size() / 2),                                  // truncated mid-way
        good.substr(0, good.rfind("; end")),                              // truncated at a line end
        "[SOFTWARE\\Velloran\\Qentara\\STARTUP]\nREQW=dword:zz\n; end\n",  // garbled value
        "REQW=dword:00000500\n; end\n",                                   // value outside a key
        std::string("\x01\x02\xff garbage\n", 12),
        "[STARTUP\nREQW=dword:00000500\n; end\n",
    };
    for (const std::string& text : cases) {
        Write(text);
        RegistryStore in;
        EXPECT_EQ(in.Load(m_path.c_str()), 0) << text;
        EXPECT_EQ(in.Count(), 0);
        StartupSettings s;
        EXPECT_EQ(ReadStartupSettings(in, &s), 1);
        EXPECT_EQ(s.REQW, 1280);
        EXPECT_EQ(s.REQH, 960);
    }
    RegistryStore none;
    EXPECT_EQ(none.Load((m_dir + "/absent.txt").c_str()), -1);
}

TEST_F(RegistryFile, WrongChecksumOrRangeFallsBackToDefaults) {
    RegistryStore store;
    WriteStartupSettings(store, SampleSettings());
    store.SetDword(kRegistryStartupKey, "REQW", 800);   // changed behind the checksum's back
    StartupSettings s;
    EXPECT_EQ(ReadStartupSettings(store, &s), 0);
    EXPECT_EQ(s.REQW, 1280);

    StartupSettings odd = SampleSettings();
    odd.LANGUAGE = 42;
    odd.REQW = -5;
    WriteStartupSettings(store, odd);
    EXPECT_EQ(ReadStartupSettings(store, &s), 1);
    EXPECT_EQ(s.LANGUAGE, 0);
    EXPECT_EQ(s.REQW, 1280);
    EXPECT_EQ(s.REQH, 1440);
}

// The deferred-lighting render option: on when absent or out of range, off only when stored as 0.
TEST(RegistryStore, DeferredLightingIsOnUnlessStoredOff) {
    RegistryStore store;
    EXPECT_EQ(ReadDeferredLightingSetting(store), 1);
    WriteDeferredLightingSetting(store, 0);
    EXPECT_EQ(ReadDeferredLightingSetting(store), 0);
    store.SetDword(kRegistryStartupKey, "DEFERREDLIGHTING", 7);
    EXPECT_EQ(ReadDeferredLightingSetting(store), 1);
    WriteDeferredLightingSetting(store, 1);
    EXPECT_EQ(ReadDeferredLightingSetting(store), 1);
}

// The render preset: the device chooses when absent or out of range; the stored checksum does not cover it.
TEST(RegistryStore, RenderPresetIsTheDevicesChoiceUnlessStoredLowOrFull) {
    RegistryStore store;
    EXPECT_EQ(ReadRenderPresetSetting(store), kRenderPresetByDevice);
    WriteStartupSettings(store, DefaultStartupSettings());
    for (int32_t preset : {kRenderPresetLow, kRenderPresetFull, kRenderPresetByDevice}) {
        WriteRenderPresetSetting(store, preset);
        EXPECT_EQ(ReadRenderPresetSetting(store), preset);
    }
    store.SetDword(kRegistryStartupKey, "RENDERPRESET", 3);
    EXPECT_EQ(ReadRenderPresetSetting(store), kRenderPresetByDevice);
    WriteRenderPresetSetting(store, kRenderPresetLow);
    StartupSettings s;
    EXPECT_EQ(ReadStartupSettings(store, &s), 1);
}

TEST(RegistryStore, RefusesWhatTheFileCouldNotHold) {
    RegistryStore store;
    EXPECT_EQ(store.SetString("K", "line", "two\nlines"), 0);
    EXPECT_EQ(store.SetDword("K", "a=b", 1), 0);
    EXPECT_EQ(store.SetDword("K", "", 1), 0);
    EXPECT_EQ(store.SetDword(std::string(100, 'k').c_str(), "n", 1), 0);
    for (int i = 0; i < kRegistryMaxValues; ++i) EXPECT_EQ(store.SetDword("K", std::to_string(i).c_str(), 1), 1);
    EXPECT_EQ(store.SetDword("K", "one more", 1), 0);
    EXPECT_EQ(store.SetDword("K", "7", 9), 1) << "an existing value can still change";
}

// Values fuzzing found (a selector byte, then key, name and text split by zero bytes): the store either refuses a
// value or writes a file its own reader takes back whole. A name starting with ';' or '[' would read back as a
// comment or a key line; 250 backslashes make a line of 512 characters once escaped.
TEST_F(RegistryFile, WhatTheStoreTakesItsFileReadsBack) {
    struct Case { const char* file; int taken; };
    for (const Case& c : {Case{"registry-semicolon-name-repro", 0}, Case{"registry-bracket-name-repro", 0},
                          Case{"registry-longline-repro", 1}}) {
        SCOPED_TRACE(c.file);
        std::vector<uint8_t> bytes = RegressionInput("registry", c.file, 1);
        ASSERT_FALSE(bytes.empty());
        std::string all(bytes.begin(), bytes.end());
        const size_t a = all.find('\0'), b = all.find('\0', a + 1);
        const std::string key = all.substr(0, a), name = all.substr(a + 1, b - a - 1), text = all.substr(b + 1);
        RegistryStore out;
        ASSERT_EQ(out.SetString(key.c_str(), name.c_str(), text.c_str()), c.taken);
        ASSERT_EQ(out.SetDword(key.c_str(), name.c_str(), 5), c.taken);
        ASSERT_EQ(out.SetString(key.c_str(), name.c_str(), text.c_str()), c.taken);
        ASSERT_EQ(out.Save(m_path.c_str()), 1);
        RegistryStore in;
        ASSERT_EQ(in.Load(m_path.c_str()), 1) << Read();
        char back[kRegistryTextChars] = {};
        EXPECT_EQ(in.GetString(key.c_str(), name.c_str(), back, sizeof back), c.taken ? 1 : -1);
        EXPECT_EQ(std::string(back), c.taken ? text : std::string());
    }
    Write(std::string("; Qentara settings\n[K]\nname=\"a\0b\"\n; end\n", 40));
    ConsoleCapture console;
    RegistryStore in;
    EXPECT_EQ(in.Load(m_path.c_str()), 0);
    EXPECT_TRUE(console.Saw("NUL byte at line 3")) << console.Take();
}
