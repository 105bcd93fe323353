#include "models/drawing/immediate_draws.h"

#include "app/engine_frame.h"
#include "models/drawing/model_part_drawing.h"
#include "render/device_user.h"
#include "render/shader/draw_states.h"

int BindModelInstanceVertexStream(const ModelInstanceRecord& record) {
    return SetIndexedDrawBuffers(MainDevice.device, 0, record.vertexBuffer, record.stride, record.indexBuffer);
}

int DrawModelPart(const ModelPart& part, int32_t baseVertex) {
    const uint32_t triangles = ModelPartTriangleCount(part);
    const uint32_t type = (part.drawFlags & kPartDrawStrip) ? kGfxPtTriangleStrip : kGfxPtTriangleList;
    if (triangles == 0 || PartVertexCount(part) == 0) return 0;
    if (DeviceDrawIndexedPrimitive(type, baseVertex, 0, PartVertexCount(part), PartStartIndex(part), triangles) !=
        kGfxOk)
        return 0;
    ModelStats.drawnPrimitives += int32_t(triangles);
    return 1;
}

GfxResult DeviceDrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitives) {
    GfxDevice* device = MainDevice.device;
    return device ? device->DrawPrimitive(type, startVertex, primitives) : kGfxErrInvalidCall;
}

GfxResult DeviceDrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t minIndex, uint32_t vertices,
                                     uint32_t startIndex, uint32_t primitives) {
    GfxDevice* device = MainDevice.device;
    return device ? device->DrawIndexedPrimitive(type, baseVertex, minIndex, vertices, startIndex, primitives)
                  : kGfxErrInvalidCall;
}

GfxResult DeviceDrawPrimitiveUP(uint32_t type, uint32_t primitives, const void* vertexData, uint32_t stride) {
    GfxDevice* device = MainDevice.device;
    if (!device) return kGfxErrInvalidCall;
    const GfxResult r = device->DrawPrimitiveUP(type, primitives, vertexData, stride);
    BoundStream0.buffer = BoundStream0.current = nullptr;
    return r;
}

GfxResult DeviceDrawIndexedPrimitiveUP(uint32_t type, uint32_t minIndex, uint32_t vertices, uint32_t primitives,
                                       const uint16_t* indices, const void* vertexData, uint32_t stride) {
    GfxDevice* device = MainDevice.device;
    if (!device) return kGfxErrInvalidCall;
    const GfxResult r =
        device->DrawIndexedPrimitiveUP(type, minIndex, vertices, primitives, indices, kGfxFmtIndex16, vertexData, stride);
    BoundStream0.buffer = BoundStream0.current = nullptr;
    return r;
}
