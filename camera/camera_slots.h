#pragma once
// The camera classes the map's camera slots hold, their creation into a free slot, and the
// services through which the map reaches them.
#include "camera/camera_object.h"

class ZWMap;

// Slot 1..64 of the new camera, 0 when the table is full. The name (at most 31 characters) is
// copied unless null.
int CreateCameraObject(ZWMap& map, const char* name);
int CreateSequenceCamera(ZWMap& map, const char* name);
// A free camera named "NetCam".
int CreateNetCamera(ZWMap& map);

// The camera in a slot; null for a free slot or one outside 1..64.
ZWCameraObject* GetCameraObject(const ZWMap& map, int slot);

// Applies the camera's current view and field of view to the renderer.
void ApplyCameraToRender(const ZWCameraObject& camera);

// Fills the map's camera services; 1.
int InstallCameraServices();
