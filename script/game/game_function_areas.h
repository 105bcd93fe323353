#pragma once
// The rows' own implementations by area, each array starting at its first row number.
#include "script/game_func_registry.h"

constexpr int kStatusInventoryFirst = 1, kStatusInventoryCount = 42;
constexpr int kNearestFirst = 43, kNearestCount = 26;
constexpr int kFlowFirst = 69, kFlowCount = 31;
constexpr int kObjectiveFirst = 100, kObjectiveCount = 16;
constexpr int kZeptFirst = 116, kZeptCount = 29;
constexpr int kAchievementFirst = 145, kAchievementCount = 34;

extern const GameFuncImpl kStatusInventoryImpls[kStatusInventoryCount];
extern const GameFuncImpl kNearestImpls[kNearestCount];
extern const GameFuncImpl kFlowImpls[kFlowCount];
extern const GameFuncImpl kObjectiveImpls[kObjectiveCount];
extern const GameFuncImpl kZeptImpls[kZeptCount];
extern const GameFuncImpl kAchievementImpls[kAchievementCount];

// Queues a call of the HUD movie ("flash\hud_fullscreen") on a target path.
void QueueHudCall(const char* targetPath, const char* function, const char* argumentTypes,
                  const ScriptValueBlock* arguments);
