#include "game/achievements.h"

#include "game/game_flow.h"

#include "platform/steam/steam_platform.h"

#include "app/core/console.h"

#include <cstdio>
#include <cstring>

AchievementTableRecord AchievementTable = {{}, 0, -1};

static int FindAchievementIndex(const char* name) {
    if (!name) return -1;
    for (int i = 0; i < AchievementTable.count && i < kMaxAchievements; ++i)
        if (strncmp(AchievementTable.entries[i].name, name, kMaxAchievementNameLength + 1) == 0) return i;
    return -1;
}

int AddAchievement(const char* name, uint32_t flags) {
    if (!name || !name[0] || strnlen(name, kMaxAchievementNameLength + 1) > size_t(kMaxAchievementNameLength)) {
        ConsolePrint("AddAchievement: bad name\n");
        return -1;
    }
    if (FindAchievementIndex(name) >= 0 || AchievementTable.count >= kMaxAchievements) {
        ConsolePrint("AddAchievement: \"%s\" repeated or table full\n", name);
        return -1;
    }
    AchievementRecord& r = AchievementTable.entries[AchievementTable.count];
    snprintf(r.name, sizeof r.name, "%s", name);
    r.flags = flags & ~uint32_t(kAchievementUnlocked);
    return AchievementTable.count++;
}

void ClearAchievements() {
    AchievementTable.count = 0;
    AchievementTable.currentUser = -1;
    memset(AchievementTable.entries, 0, sizeof AchievementTable.entries);
}

int UnlockAchievement(const char* name) {
    int i = FindAchievementIndex(name);
    if (i < 0) return 0;
    AchievementRecord& r = AchievementTable.entries[i];
    if (r.flags & kAchievementUnlocked) return 0;
    r.flags |= kAchievementUnlocked;
    if ((r.flags & kAchievementPlatform) && PlatformInUse && SteamIsRunning()) {
        if (!SteamSetAchievement(r.name) || !SteamStoreStats())
            ConsolePrint("Achievement \"%s\" could not be stored with the platform\n", r.name);
    }
    return 1;
}

int IsAchievementUnlocked(const char* name, int32_t user) {
    (void)user;
    int i = FindAchievementIndex(name);
    if (i < 0) return 0;
    AchievementRecord& r = AchievementTable.entries[i];
    if ((r.flags & kAchievementPlatform) && !(r.flags & kAchievementLocalOnly) && PlatformInUse &&
        SteamIsRunning() && SteamGetAchievement(r.name) == 1)
        r.flags |= kAchievementUnlocked;
    return (r.flags & kAchievementUnlocked) ? 1 : 0;
}

int CountedAchievements() {
    int n = 0;
    for (int i = 0; i < AchievementTable.count && i < kMaxAchievements; ++i)
        if (!(AchievementTable.entries[i].flags & kAchievementExcludedFromCounts)) ++n;
    return n;
}

int UnlockedAchievements() {
    int n = 0;
    for (int i = 0; i < AchievementTable.count && i < kMaxAchievements; ++i) {
        uint32_t f = AchievementTable.entries[i].flags;
        if (!(f & kAchievementExcludedFromCounts) && (f & kAchievementUnlocked)) ++n;
    }
    return n;
}

void RefreshAchievementsFromPlatform() {
    if (!PlatformInUse || !SteamIsRunning()) return;
    AchievementTable.currentUser = 0;
    for (int i = 0; i < AchievementTable.count && i < kMaxAchievements; ++i) {
        AchievementRecord& r = AchievementTable.entries[i];
        if ((r.flags & kAchievementPlatform) && !(r.flags & kAchievementLocalOnly) && SteamGetAchievement(r.name) == 1)
            r.flags |= kAchievementUnlocked;
    }
}
