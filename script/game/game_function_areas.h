#pragma once
// The rows' own implementations by area, each array starting at its first row number.
#include <cstdint>

#include "script/game_func_registry.h"

constexpr int kStatusInventoryFirst = 1, kStatusInventoryCount = 42;
constexpr int kNearestFirst = 43, kNearestCount = 26;
constexpr int kFlowFirst = 69, kFlowCount = 31;
constexpr int kObjectiveFirst = 100, kObjectiveCount = 16;
constexpr int kZeptFirst = 116, kZeptCount = 29;
constexpr int kAchievementFirst = 145, kAchievementCount = 34;
constexpr int kMenuFirst = 179, kMenuCount = 62;
constexpr int kScoreFirst = 241, kScoreCount = 39;
constexpr int kProfileFirst = 280, kProfileCount = 30;
constexpr int kCutsceneFirst = 310, kCutsceneCount = 51;

extern const GameFuncImpl kStatusInventoryImpls[kStatusInventoryCount];
extern const GameFuncImpl kNearestImpls[kNearestCount];
extern const GameFuncImpl kFlowImpls[kFlowCount];
extern const GameFuncImpl kObjectiveImpls[kObjectiveCount];
extern const GameFuncImpl kZeptImpls[kZeptCount];
extern const GameFuncImpl kAchievementImpls[kAchievementCount];
extern const GameFuncImpl kMenuImpls[kMenuCount];
extern const GameFuncImpl kScoreImpls[kScoreCount];
extern const GameFuncImpl kProfileImpls[kProfileCount];
extern const GameFuncImpl kCutsceneImpls[kCutsceneCount];

// The HUD texture of a button id: its list position's texture, 0 at or past the list's count, -1 for an id
// outside the table.
int ButtonTextureOfId(int id, int count, int (*texture)(int position));
// The key name of a button id 0..47 (above 47 as 22): the bound key of its input-map action, a fixed source or
// text, or the keyboard's name for scan code 47 or 57 written into buffer; null for the ids without one.
const char* KeyNameOfButton(int id, char* buffer, int size);
// A text as an identifier: "_" in front of a leading digit, the last extension of exactly four characters
// (its dot included) cut when asked, every character other than a digit, a letter or "_" made "_".
void SubtitleIdentifier(const char* text, bool cutExtension, char* out, int size);
// A variable of the scripting core by name, "$" the current scope, "&" the global one: 1 and the value when
// found.
int FindScriptVariable(const char* name, float* out);
// Act time as "%02u:%02u:%02u" from whole seconds.
void FormatActTime(float seconds, char* out, int size);
// The five ammunition kind names ("Sonic" 1, "Armour" 2, "Rapid" 3, "Sticky" 7, "Energy" 8): 0 and null
// outside them.
int AmmoKindOfName(const char* name);
const char* AmmoNameOfKind(int kind);
// UTF-8 to UTF-16: at most bytes bytes of text (a terminator ends it sooner), a bad or cut sequence one U+FFFD;
// out holds outSize units with the terminator. The units written.
int Utf8ToWide(uint16_t* out, int outSize, const char* text, int bytes);
// The HUD reset for the score screen (its movie function "ResetHUD").
void ResetHUD(int value);

// Queues a call of the HUD movie ("flash\hud_fullscreen") on a target path.
void QueueHudCall(const char* targetPath, const char* function, const char* argumentTypes,
                  const ScriptValueBlock* arguments);
