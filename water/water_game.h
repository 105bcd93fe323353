#pragma once
// Where the running game drives the water: the map's water-grid hook makes the one grid manager
// for the live map, the game update's water phases bring its grids in line with the regions in
// play, a reset of play drops all water, and start of play and shut-down report it.
class QenWaterGridManager;

// The one grid manager of the process.
QenWaterGridManager& GetWaterGridManager();
// Registers the map hook, the water phases and the flow steps; 1 when all took.
int InstallWaterGame();
// The region's level marker moved (an editor's commit): at the next water update the region's water goes to the
// marker's level, its grids raised or lowered by the difference ("Water: region R level L (+D)").
void MoveRegionWaterLevel(int region);
// The grid manager's hashMode for the next update: 1 while the first switch of the game flow's position override
// is clear, else 0.
int WaterHashMode();
// The passes that drew droplets since the game began: kind 3's spray passes, and kinds 0-2 over the scene in
// particle layer 0's passes (its layer-sized one and, with particle quality, its full-size one).
// The game's end tells them ("Water droplets drawn: ...") and clears them.
struct WaterDropletDrawCounts {
    long spray = 0, overScene = 0;
    long materialRanges = 0;  // the grids' ranges of those passes drawn through their render items' material shader
};
const WaterDropletDrawCounts& GetWaterDropletDrawCounts();
