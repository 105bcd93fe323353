#include "app/core/ini_file.h"

#include "app/core/file_layer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

const char* const kIni =
    "; engine settings\n"
    "[dedevirud.config]\n"
    "framelimit = 60\n"
    "ThermalProtect=1\r\n"
    "framelimit = 30\n"
    "mask = 0xFFFFFFFF\n"
    "offset = -12 ; below zero\n"
    "\n"
    "[qenta.water]\n"
    "reflectionmapwidth=512\n"
    "broken = 12abc\n"
    "huge = 99999999999\n"
    "empty =\n"
    "# another comment\n"
    "[dedevirud.dpshadowmaps]\n"
    "shadowmapsize = 111\n"
    "[dedevirud.dpshadowmaps.high]\n"
    "shadowmapsize = 2048\n"
    "[dedevirud.dpshadowmaps.null]\n"
    "shadowmapsize = 0\n";

class IniFile : public ::testing::Test {
protected:
    void SetUp() override { LoadIniText(kIni); }
    void TearDown() override {
        ClearIniSectionLevels();
        ResetIniSettings();
    }
};

}  // namespace

TEST_F(IniFile, ReadsIntegersBySectionAndKeyWithoutCase) {
    struct Case {
        const char* section;
        const char* key;
        int expected;
    };
    const Case cases[] = {
        {"dedevirud.config", "framelimit", 60},       // the first of a repeated key wins
        {"DEDEVIRUD.CONFIG", "thermalprotect", 1},
        {"dedevirud.config", "mask", -1},
        {"dedevirud.config", "offset", -12},
        {"qenta.water", "reflectionmapwidth", 512},
        {"qenta.water", "reflectionmapheight", -7},  // missing key
        {"qenta.fog", "reflectionmapwidth", -7},     // missing section
        {"qenta.water", "framelimit", -7},           // key of another section
        {"qenta.water", "broken", -7},
        {"qenta.water", "huge", -7},
        {"qenta.water", "empty", -7},
    };
    for (const Case& c : cases) EXPECT_EQ(GetIniSetting(c.section, c.key, -7), c.expected) << c.section << " " << c.key;
}

TEST_F(IniFile, QualityLevelPicksTheLevelSection) {
    EXPECT_EQ(GetIniSetting("dedevirud.dpshadowmaps", "shadowmapsize", 360), 111);
    ASSERT_EQ(RegisterIniSectionLevel("dedevirud.dpshadowmaps", 3), 1);
    EXPECT_EQ(GetIniSetting("dedevirud.dpshadowmaps", "shadowmapsize", 360), 2048);
    ASSERT_EQ(RegisterIniSectionLevel("DEDEVIRUD.DPSHADOWMAPS", 0), 1);
    EXPECT_EQ(GetIniSetting("dedevirud.dpshadowmaps", "shadowmapsize", 360), 0);
    ASSERT_EQ(RegisterIniSectionLevel("dedevirud.dpshadowmaps", 2), 1);
    EXPECT_EQ(GetIniSetting("dedevirud.dpshadowmaps", "shadowmapsize", 360), 360);  // no ".med" section

    EXPECT_EQ(RegisterIniSectionLevel("dedevirud.dirshadowmaps", 5), 0);
    EXPECT_EQ(RegisterIniSectionLevel("dedevirud.dirshadowmaps", -1), 0);
    EXPECT_STREQ(IniQualityLevelName(4), "veryhigh");
    EXPECT_EQ(IniQualityLevelName(5), nullptr);
}

TEST_F(IniFile, SectionLevelTableHoldsThirtyTwo) {
    for (int i = 0; i < kMaxIniSectionLevels; ++i)
        ASSERT_EQ(RegisterIniSectionLevel(("section" + std::to_string(i)).c_str(), i % 5), 1);
    EXPECT_EQ(RegisterIniSectionLevel("one.more", 1), 0);
    EXPECT_EQ(RegisterIniSectionLevel("section7", 4), 1);  // replacing still works when full
}

TEST_F(IniFile, LoadsVlxIniFromTheDataRootOnFirstUse) {
    char tmpl[] = "/tmp/qentara_ini_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    FILE* f = fopen((dir + "/VLX.INI").c_str(), "wb");
    fputs("[dedevirud.config]\nframelimit=25\n", f);
    fclose(f);
    SetDataRoot(dir.c_str());
    ResetIniSettings();
    EXPECT_EQ(GetIniSetting("dedevirud.config", "framelimit", 0), 25);
    EXPECT_EQ(LoadIniFile((dir + "/none.ini").c_str()), -1);
    EXPECT_EQ(GetIniSetting("dedevirud.config", "framelimit", 0), 0);
    SetDataRoot("");
    std::filesystem::remove_all(dir);
}
