#pragma once
// Changes of a water source's head height over time: started by the graphs, moved on once a frame by the water's
// update before the grids read the sources. Main thread.
class ZWMap;

constexpr int kMaxHeadHeightChanges = 32;

// Starts the change of source `index` of the current area to `height` (game units) over `seconds`, from the
// height it has now; a change already running for the source is replaced, and 0 seconds or less takes the height
// at once. 1, or 0 with nothing changed for a missing source, a value that is no number or a full table.
int StartSourceHeadHeightChange(ZWMap& map, int index, float height, float seconds);
// Moves every change on by `seconds`; a finished change, or one whose source is gone, leaves the table.
void AdvanceSourceHeadHeights(ZWMap& map, float seconds);
void ClearSourceHeadHeightChanges();
int RunningHeadHeightChanges();
