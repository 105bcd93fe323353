#pragma once
// The model runtime in the running game: the instance table made at game initialisation (with the load settings
// of the game), the content items of the current area made into model instances from their assets' model files
// at the start of play, and those instances deleted when play ends.
#include <cstdint>

#include "models/instances/model_instance_table.h"

class ZWMap;
struct ZWAsset;

// Registers the game-flow steps; 1 on success.
int InstallModelHooks();
// The content items of the map's current area get model instances of their assets' models, placed and turned as
// the items are. Returns the instances made; items whose asset has no model file keep none (with a message).
int CreateContentModels(ZWMap& map);
// The model instance of one content item that has none; 0 when its asset has no model file.
ModelInstanceHandle CreateContentModel(ZWMap& map, int content);
// Puts a content item's model where the item is: its pivot at the model's own centre, turned to the item's
// forward and up, that centre on the item's place.
void PlaceContentModelInstance(ModelInstanceHandle h, const Vec4& place, const Vec4& forward, const Vec4& up);
// Points the view at the content items that have model instances, from above and behind their middle (the
// view of play until the game's cameras exist). 1 when set, 0 without such items.
int SetContentOverviewView(ZWMap& map);
// Deletes every content item's model instance; returns how many were deleted.
int ReleaseContentModels(ZWMap& map);
// A new instance of the model of the content asset a packed reference names (group << 16 | slot of
// kind 5), shown; 0 when the asset has no model file.
ModelInstanceHandle LoadAssetModelCopy(ZWMap& map, int32_t reference);
// The loaded model of an asset's model file (the instance its content items are cloned from); 0 when the asset is
// not one of the map's or its model is not loaded.
ModelInstanceHandle FindAssetModel(ZWMap& map, const ZWAsset* asset);
