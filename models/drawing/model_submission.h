#pragma once
// Model submission and culling: each frame the model instances are handed over one by one, counted, culled
// against the view and occluders, brought up to date (camera following, lights, level of detail) and drawn with
// their merged children; translucent instances drawn "now" are queued and drawn later sorted by distance.
#include <cstdint>

#include "models/instances/model_instance_table.h"

// On at start; the environment-probe render turns it off while it draws.
extern int32_t ModelCullingSwitch;
// Gathers the lights touching the instance into its light block. Null: none gathered.
extern void (*ModelLightGatherHook)(ModelInstanceHandle handle);

// The frame number view stamps take; advanced once per frame by the frame's submitter.
extern uint32_t ModelViewFrame;

// 0 for a handle of 0 or below; 1 when nothing was drawn, else the last draw's result.
int SubmitModelInstance(ModelInstanceHandle handle);
// Culls like SubmitModelInstance (without counting submissions); opaque instances are drawn at once, translucent
// ones queued for the sorted pass.
int DrawModelInstanceNow(ModelInstanceHandle handle, int32_t partMask);
// 0 or 1; stamps the instance with the frame number when in view.
int IsModelInstanceInView(ModelInstanceHandle handle);
// The draws of each instance (culled in, handed to the batches) between BeginModelDrawTally and EndModelDrawTally:
// the render list counts its scene submission, where a model two of its steps hand over shows 2. A tally's counts
// stay readable until the next one begins; an instance not drawn in it reads 0.
void BeginModelDrawTally();
void EndModelDrawTally();
int32_t ModelDrawTally(ModelInstanceHandle handle);
// Draws and empties the queue of sorted translucent instances.
void DrawSortedModelQueue();

// The frame's submitter: every published, shown instance that is not merged into another (the table's deletion
// keeps the set current) is submitted; then the sorted queue is drawn. Returns the instances submitted. With
// leaveOwnPass the instances of kModelFlagOwnPass are left to their own pass.
int SubmitFrameModelInstances(bool leaveOwnPass = false);
