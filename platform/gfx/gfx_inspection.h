#pragma once
// Inspection of a device for tests: the draws and state changes of the frame being built, the presented image, the
// present count, and device loss on demand. Only the null backend offers it; tests ask the device with
// GetInspection, which answers null on other backends. Engine code does not use it.
#include <cstdint>
#include <vector>

#include "platform/gfx/gfx_device.h"

// One draw as the backend saw it, with the state that mattered.
struct GfxDrawRecord {
    enum Kind : uint32_t { kDraw = 0, kDrawIndexed = 1, kDrawUp = 2, kDrawIndexedUp = 3 };
    uint32_t kind = 0;
    uint32_t primitiveType = 0;
    uint32_t primitiveCount = 0;
    uint32_t vertexCount = 0;
    uint32_t instanceCount = 1;
    const void* vertexShader = nullptr;
    const void* pixelShader = nullptr;
    const void* declaration = nullptr;
    const void* renderTarget0 = nullptr;
    const void* renderTargets[3] = {};  // targets 1-3
    const void* depthStencil = nullptr;
    uint32_t stateChangesBefore = 0; // state sets since the previous draw of the frame
    uint32_t pixels = 0;             // covered pixels as counted for occlusion queries
    const void* texture0 = nullptr;  // the texture on sampler 0
    uint32_t cullMode = 0;           // the cull state the draw ran under
    // The blend, depth, stencil and colour-write state the draw ran under (render-state values).
    uint32_t alphaBlendEnable = 0, srcBlend = 0, destBlend = 0, blendOp = 0;
    uint32_t separateAlphaBlend = 0, srcBlendAlpha = 0, destBlendAlpha = 0, blendOpAlpha = 0;
    uint32_t zEnable = 0, zWriteEnable = 0, zFunc = 0;
    uint32_t stencilEnable = 0, stencilFunc = 0, stencilRef = 0, stencilPass = 0, stencilFail = 0, stencilZFail = 0;
    uint32_t colourWriteEnable[4] = {};
    uint32_t clipPlaneEnable = 0;  // the user clip planes' enable bits
    uint32_t scissorEnable = 0;    // the scissor test's state and its rectangle
    GfxRect scissor;
    // Pixel float constants set since the previous draw: each register with its four values, in the order set.
    struct Constant {
        uint32_t reg;
        float value[4];
    };
    std::vector<Constant> pixelConstants;
    // Triangles put through the cull state, where the device could place them on screen: kept, culled, and
    // those it could not place (no position it reads, a vertex at or behind the eye, no known transform).
    // Zero-area triangles count in none. Front: of the placed ones, those wound clockwise on screen (the faces the
    // default cull mode keeps), whatever the cull state.
    uint32_t trianglesKept = 0, trianglesCulled = 0, trianglesUnplaced = 0, trianglesFront = 0;
    // User-pointer draws: the vertices the draw reads (from its lowest index) and, indexed, its indices as
    // 32-bit values.
    std::vector<uint8_t> upVertices;
    std::vector<uint32_t> upIndices;
};

class GfxInspection {
public:
    // Frames presented since creation.
    virtual uint32_t GetPresentCount() = 0;
    // Draws since the last Present; the device's own list, valid until its next draw or Present.
    virtual const std::vector<GfxDrawRecord>& GetFrameLog() = 0;
    // State sets since the last Present.
    virtual uint32_t GetFrameStateChanges() = 0;
    // The last presented back buffer as RGBA8, rows top to bottom; kGfxErrNotAvailable before the first present.
    virtual GfxResult ReadPresentedImage(std::vector<uint8_t>* rgba, uint32_t* width, uint32_t* height) = 0;
    // 1 makes the device lost, 2 lost and ready to be reset, 0 operational again.
    virtual void TestSetLost(int32_t state) = 0;
    // Names the vertex shaders' float4x4 constant that takes a position to clip space (register r holding the
    // matrix's column r, clip = (position, 1) x matrix); null or "" forgets it. With a name, positions that a
    // shader draws are placed through that constant, or taken as clip space by a shader that lacks it. Screen
    // positions and the fixed function's transforms are placed always.
    virtual void TestSetClipTransform(const char* vertexConstant) = 0;

protected:
    ~GfxInspection() = default;
};
