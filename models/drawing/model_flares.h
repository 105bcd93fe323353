#pragma once
// Flare points attached to model instances: small glows placed in the instance's frame, kept in one node table
// of 1024 and listed per instance. Each frame the instance's points are carried into the world by its matrix
// and the visible ones handed to the flare callback (by default the sorted queue, whose flare nodes go to the
// renderer's flare draw).
#include <cstdint>

#include "app/core/maths.h"
#include "models/instances/model_instance_table.h"

constexpr int32_t kModelFlareNodes = 1024;

struct ModelFlarePoint {
    Vec4 colour;
    Vec4 position;  // in the instance's frame
    float size = 0.0f;
    int32_t texture = 0;
    uint32_t words[3] = {};
    float value = 0.0f;
    ModelFlarePoint* next = nullptr;
};

// Appends a point to the instance's list: 1, or 0 for a bad handle or when the node table is full.
int AttachModelFlarePoint(ModelInstanceHandle handle, const Vec4& colour, const Vec4& position, float size,
                          int32_t texture, const uint32_t words[3], float value);
// The instance's points through its world matrix; those inside the view go to the callback. The number handed.
int UpdateModelInstanceFlarePoints(ModelInstanceHandle handle);
// Gives the instance's points back to the node table (release of the instance).
void ReleaseModelFlarePoints(ModelInstanceRecord* record);
int32_t FreeModelFlareNodes();

// A visible point at its world position. Null: queued for the sorted pass at its squared camera distance.
extern void (*ModelFlareCallback)(const ModelFlarePoint& flare, const Vec4& world);
// The renderer's flare draw for the sorted queue's flare nodes; null until the flare renderer installs it.
extern void (*ModelFlareDrawHook)(const Vec4& position, const uint32_t words[4], float value);
