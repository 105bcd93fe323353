#pragma once
// Vertex formats: short element lists (engine element type, usage, usage index) whose offsets come from the
// element-type table, turned into device vertex declarations; the 31 standard formats of the renderer; and the
// small declaration-setting routines used next to them. Main thread only.
#include <cstdint>

#include "platform/gfx/gfx.h"

class VLVertexBuffer;

constexpr int32_t kVertexFormatMaxElements = 8;
constexpr int32_t kVertexFormatTableSize = 64;
constexpr int32_t kStandardVertexFormatCount = 31;
constexpr uint32_t kVertexElementTypeCount = 12;

// Engine element types (index into the element-type table).
constexpr uint32_t kVtxColour = 0, kVtxShort4Wide = 1, kVtxShort4 = 2, kVtxShort2 = 3, kVtxFloat4 = 4,
                   kVtxFloat3 = 5, kVtxFloat2 = 6, kVtxHalf4 = 7, kVtxHalf2 = 8, kVtxShort2B = 9, kVtxFloat1 = 10,
                   kVtxUbyte4 = 11;

struct KLVertexElementType {
    uint8_t declarationType;
    uint8_t bytes;
    uint8_t components;
};
extern const KLVertexElementType VertexElementTypes[kVertexElementTypeCount];

// Standard element flags of AddStandardVertexElements.
constexpr uint32_t kVtxFlagPosition = 0x1, kVtxFlagNormal = 0x2, kVtxFlagTex2 = 0x4, kVtxFlagTex4 = 0x8,
                   kVtxFlagColour = 0x10, kVtxFlagTangent = 0x40, kVtxFlagSkin = 0x80, kVtxFlagSkinTex3 = 0x200;

struct KLVertexElement {
    uint32_t type;
    uint32_t usage;
    uint32_t usageIndex;
    uint32_t offset;  // set by the build
};

struct KLVertexFormat {
    GfxVertexDeclaration* declaration;  // null until built, or when the device refused it
    KLVertexElement elements[kVertexFormatMaxElements];
    int32_t elementCount;
    int32_t offset;  // running offset; the vertex stride once built
};

// Appends to the current format. 0 (with a message) for an unknown type, a ninth element or a full table.
int AddVertexElement(uint32_t type, uint32_t usage, uint32_t usageIndex);
// The elements of the set flags, in flag order; 0 when an element was refused.
int AddStandardVertexElements(uint32_t flags);
// Offsets, end element and the device declaration of the current format; returns the device's result
// (invalid call when there is no current format or no main device). A format is built once.
GfxResult BuildVertexDeclaration();
// Builds the current format, counts it and makes the next record current; null when the table is full.
KLVertexFormat* EndVertexFormat();
// Builds the 31 standard formats on the main device into StandardVertexFormats[1..31]; 1, or 0 when one was
// refused.
int InitStandardVertexFormats();
int InitStandardVertexFormatsWrapper();

// Formats built so far and the format being filled (null once the table is full).
int32_t GetVertexFormatCount();
KLVertexFormat* GetCurrentVertexFormat();

// Standard format n at index n (index 0 unused), and the three the drawers use by name.
extern KLVertexFormat* StandardVertexFormats[kStandardVertexFormatCount + 1];
extern KLVertexFormat* ScreenVertexFormat;      // 14: pos(float4) col tex0(float2)
extern KLVertexFormat* ColourTexVertexFormat;   // 15: pos(float3) col tex0(float2)
extern KLVertexFormat* RibbonVertexFormat;      // 22: pos nrm tex0(float2)

// Declaration setting. The main device's one also records the declaration as current and forgets the current
// stream-0 buffer; another device only gets the declaration.
GfxResult SetMainVertexDeclaration(GfxVertexDeclaration* declaration);
GfxResult SetVertexDeclarationOnDevice(GfxDevice* device, GfxVertexDeclaration* declaration);
// Sets the main device's declaration unless the device holds it already. The device is asked, not the record:
// other drawers (movies, particles on their FVF) change the declaration behind it.
GfxResult BindMainVertexDeclaration(GfxVertexDeclaration* declaration);
// Records the buffer as the current stream-0 buffer (BoundStream0.current) without binding it.
void SetCurrentStream0Buffer(VLVertexBuffer* buffer);

// Releases every declaration and empties the table (shutdown, tests). The records are reused afterwards, so a
// pointer kept from before names another format or none.
void ReleaseVertexFormats();
// Counts the releases: a caller that keeps a format keeps this with it and builds the format again once it moved.
uint32_t GetVertexFormatGeneration();
