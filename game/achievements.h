#pragma once
// The achievement table of the current user and its bridge to the platform's statistics.
#include <cstdint>

constexpr int kMaxAchievementNameLength = 32;
constexpr int kMaxAchievements = 128;

enum AchievementFlags : uint32_t {
    kAchievementNotCounted1 = 0x01,
    kAchievementUnlocked = 0x02,
    kAchievementNotCounted8 = 0x08,
    kAchievementNotCounted10 = 0x10,
    kAchievementPlatform = 0x100,    // reported to the platform
    kAchievementLocalOnly = 0x200,   // never refreshed from the platform
    kAchievementExcludedFromCounts = kAchievementNotCounted1 | kAchievementNotCounted8 | kAchievementNotCounted10,
};

struct AchievementRecord {
    char name[kMaxAchievementNameLength + 1];
    uint32_t flags;
};

struct AchievementTableRecord {
    AchievementRecord entries[kMaxAchievements];
    int32_t count;
    int32_t currentUser;  // -1 none
};
extern AchievementTableRecord AchievementTable;

// Adds an entry; its index, or -1 for a bad or repeated name or a full table.
int AddAchievement(const char* name, uint32_t flags);
void ClearAchievements();
// Marks a named entry unlocked, once; platform entries are set and stored through the
// platform. Names missing from the table are ignored. 1 when it became unlocked now.
int UnlockAchievement(const char* name);
// Non-zero when unlocked: the cached flag, refreshed from the platform unless local-only.
// user -1 or 0 means the current user.
int IsAchievementUnlocked(const char* name, int32_t user = -1);
// Counts for the menus: entries counted and of those unlocked (flags 0x01, 0x08, 0x10 excluded).
int CountedAchievements();
int UnlockedAchievements();
// Takes the unlocked state of platform entries from the platform (after it starts).
void RefreshAchievementsFromPlatform();
