#include "game/achievements.h"

#include "platform/steam/steam_platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

TEST(Achievements, UnlockOnceCountForMenusAndPersistWithThePlatform) {
    char pattern[] = "/tmp/achievements_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    ASSERT_EQ(SteamInit(pattern), 1);
    PlatformInUse = 1;

    ClearAchievements();
    ASSERT_GE(AddAchievement("Drowned", kAchievementPlatform), 0);
    ASSERT_GE(AddAchievement("SITE Scan", 0), 0);
    ASSERT_GE(AddAchievement("Hidden", kAchievementPlatform | kAchievementNotCounted8), 0);
    EXPECT_EQ(AddAchievement("Drowned", 0), -1);
    EXPECT_EQ(CountedAchievements(), 2);

    EXPECT_EQ(UnlockAchievement("Drowned"), 1);
    EXPECT_EQ(UnlockAchievement("Drowned"), 0);
    EXPECT_EQ(UnlockAchievement("Not In Table"), 0);
    EXPECT_EQ(UnlockAchievement("Hidden"), 1);
    EXPECT_EQ(UnlockedAchievements(), 1);
    EXPECT_EQ(IsAchievementUnlocked("Drowned", -1), 1);
    EXPECT_EQ(IsAchievementUnlocked("SITE Scan", -1), 0);
    EXPECT_EQ(SteamGetAchievement("SITE Scan"), -1);  // local entries never reach the platform

    // A new run: the table starts locked and takes the platform's state.
    SteamShutdown();
    ASSERT_EQ(SteamInit(pattern), 1);
    ClearAchievements();
    AddAchievement("Drowned", kAchievementPlatform);
    AddAchievement("Hidden", kAchievementPlatform | kAchievementNotCounted8);
    RefreshAchievementsFromPlatform();
    EXPECT_EQ(IsAchievementUnlocked("Drowned", -1), 1);
    EXPECT_EQ(UnlockAchievement("Drowned"), 0);

    PlatformInUse = 0;
    SteamShutdown();
    ClearAchievements();
    std::filesystem::remove_all(pattern);
}
