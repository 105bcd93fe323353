#pragma once
// Drawing straight to the main device, for a pass that draws a model part itself rather than through the batches
// (a pane's crack stamps into its own texture): the instance's streams, one part's indexed draw, and thin wrappers
// of the device's draw calls that keep the renderer's stream record true.
#include <cstdint>

#include "models/instances/model_instance_table.h"
#include "models/instances/model_parts.h"
#include "platform/gfx/gfx_types.h"

// Stream 0 := the instance's vertex buffer with its stride, and the instance's index buffer; 0, binding nothing,
// while there is no device or either buffer is missing or still waits for its device buffer.
int BindModelInstanceVertexStream(const ModelInstanceRecord& record);
// One part as an indexed draw from the bound streams: a strip of its primitive word - 2 triangles (draw flag 0x1),
// else a list of primitive-word triangles, from its start index over its vertex count above baseVertex. Adds the
// triangles drawn to the frame's drawn-primitive count; 0 when nothing was drawn.
int DrawModelPart(const ModelPart& part, int32_t baseVertex);

// The device's draws on the main device (kGfxErrInvalidCall without one). The user-pointer draws leave stream 0
// unbound, so they forget the renderer's current stream-0 buffer too.
GfxResult DeviceDrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitives);
GfxResult DeviceDrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t minIndex, uint32_t vertices,
                                     uint32_t startIndex, uint32_t primitives);
GfxResult DeviceDrawPrimitiveUP(uint32_t type, uint32_t primitives, const void* vertexData, uint32_t stride);
// 16-bit indices.
GfxResult DeviceDrawIndexedPrimitiveUP(uint32_t type, uint32_t minIndex, uint32_t vertices, uint32_t primitives,
                                       const uint16_t* indices, const void* vertexData, uint32_t stride);
