#pragma once
// The model runtime in the running game: the instance table made at game initialisation (with the load settings
// of the game), the content items of the current area made into model instances from their assets' model files
// at the start of play, and those instances deleted when play ends.
#include <cstdint>

class ZWMap;

// Registers the game-flow steps; 1 on success.
int InstallModelHooks();
// The content items of the map's current area get model instances of their assets' models, placed and turned as
// the items are. Returns the instances made; items whose asset has no model file keep none (with a message).
int CreateContentModels(ZWMap& map);
// Points the view at the content items that have model instances, from above and behind their middle (the
// view of play until the game's cameras exist). 1 when set, 0 without such items.
int SetContentOverviewView(ZWMap& map);
// Deletes every content item's model instance; returns how many were deleted.
int ReleaseContentModels(ZWMap& map);
