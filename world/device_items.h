#pragma once
// The words of the act's device items and the pairs of the content items that stand for them.
#include <cstdint>

#include "world/game_map.h"

// A device item's class block (classes 3, 4, 5 and 11): its subkind and companion mask, and (floats) a shot item's
// blast radius and force (metres; x 100 for game units), its lifetime (seconds) and a module's setting (fuse seconds
// or proximity radius).
constexpr int kItemDefDeviceSubkindWord = kItemDefSpecificWord + 0;
constexpr int kItemDefDeviceCompanionWord = kItemDefSpecificWord + 1;
constexpr int kItemDefBlastRadiusWord = kItemDefSpecificWord + 2;
constexpr int kItemDefBlastForceWord = kItemDefSpecificWord + 3;
constexpr int kItemDefLifetimeWord = kItemDefSpecificWord + 4;
constexpr int kItemDefSettingWord = kItemDefSpecificWord + 5;
// A content item that stands for an item of the act's table names it in fixed pair 15 (key "ITEM", the definition's
// index as the value); a compound device names its parts' content uids in pairs 12 to 14 (key "PART").
constexpr int kContentItemPair = 15;
constexpr uint32_t kContentItemPairKey = 0x4D455449u;
constexpr int kContentFirstPartPair = 12;
constexpr int kContentPartPairs = 3;
constexpr uint32_t kContentPartPairKey = 0x54524150u;
