#pragma once
// Installs the objectives in the running game: the seams they fill, the act's objectives document, the marker's
// game-update step, the console command and the checkpoint words. Start-up, once.
void InstallObjectives();

#include <cstdint>

// The current area's objective i by index: made current as its name would be (-1 for an index outside the table),
// and whether its waypoint may be made current (false outside the table). The scripts' waypoint functions use them.
int32_t ActivateObjectiveByIndex(int32_t index);
bool CanActivateObjectiveByIndex(int32_t index);
// The scripts' "Game.SetObjective": every active objective's display cleared (state and unread 0, no longer
// current), the named objective's message shown and, when asked, the objective made current.
void SetScriptObjective(const char* name, bool makeCurrent);
