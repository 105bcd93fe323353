#pragma once
// State shared by the stand-in's sources.
#include "app/core/sync.h"

#include <cstddef>
#include <cstdint>
#include <string>

CriticalSection& SteamLock();
// Folder of the running stand-in; empty while not running. Read under SteamLock.
const std::string& SteamFolderLocked();
// Loads the leaderboards' state afresh (at init) and forgets it (at shut-down).
void SteamLeaderboardsReset();
// FNV-1a over bytes: names of board files and the user's id.
uint32_t SteamHashBytes(const void* data, size_t size, uint32_t seed = 2166136261u);
// The stand-in's files hold the user's progress: readable by the user alone.
constexpr uint32_t kSteamFileMode = 0600;
