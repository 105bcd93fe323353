#pragma once
// The controller debug display: what the NPCs' controllers think, drawn with the AI's debug lines and text while the
// game's "qenta.debugai" is on. Mode 1 draws every NPC's view cone; modes 0 and 2 label every NPC and, for the
// selected actor (the game's selection: a live-actor index), draw its panel of controller state at x 60 from y 190
// and its world lines (path, cover, target, the known-object set). In mode 0 only the selected actor's team draws,
// its tactic first. Main thread, from the game's render pass.
#include <cstdint>

class CAIController;
class CTactic;
class CTeamManager;

// One controller's drawing for the mode and the selection (a live-actor index; -1 or beyond the table: none).
void DrawControllerDebug(CAIController& controller, int32_t mode, int32_t selection);
// The team's debug pass: in mode 0 only the selected actor's team, its tactic first; each member's controller.
void DrawTeamDebug(CTeamManager& team, int32_t mode, int32_t selection);
// The tactic's member slot of the display's selected actor (the member selected for debugging); -1 when the
// selection is none or not one of its members.
int32_t SelectedDebugMember(const CTactic& tactic);
// The frame's pass over every team; with no selection the NPC nearest the player becomes the selected actor.
void DrawAIDebugDisplay();

// The render pass of the display (while "qenta.debugai" is on). 1.
int InstallControllerDebug();
