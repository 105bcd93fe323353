#pragma once
// The background model builder thread "CreateModelThread" of a map: after a 2 s start delay it runs
// the map's named callbacks, advances the registered character builds and makes one pass of
// packfile and texture loads, then sleeps 50 ms, until the quit flag is set or the map stops it
// (ZWMap::StopModelBuilder joins it; the map's destructor and the shut-down do).
#include <cstdint>

// Fills the map's hook with ZWMap::CreateModelThreadMain, so a map reset afterwards starts its builder.
void InstallModelBuilderThread();
void UninstallModelBuilderThread();
// Between frames of the fixed-step modes and a replay: what the frame queued for the live map's background work is
// done before the next frame, whatever the machine's load: the mesher's jobs, the region staging task and a pass
// of the builder thread (characters' creation jobs, their builds, pack loads); a builder that runs no pass within
// 2 s is given up (one console line).
void SettleWorldBuilders();
