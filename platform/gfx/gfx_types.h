#pragma once
// Codes and records of the graphics device layer. Every number a renderer stores, compares or writes to a file
// keeps the platform's encoding (formats, render and sampler states, declaration types, pools, usages, flags).
#include <cstdint>

using GfxResult = int32_t;

// Results. Failures are negative; kGfxFalse means "not yet" (query data, a flush that left work).
constexpr GfxResult kGfxOk = 0;
constexpr GfxResult kGfxFalse = 1;
constexpr GfxResult kGfxErrInvalidCall = int32_t(0x8A7E0001);
constexpr GfxResult kGfxErrDeviceLost = int32_t(0x8A7E0002);
constexpr GfxResult kGfxErrDeviceNotReset = int32_t(0x8A7E0003);
constexpr GfxResult kGfxErrNotAvailable = int32_t(0x8A7E0004);
constexpr GfxResult kGfxErrOutOfVideoMemory = int32_t(0x8A7E0005);
constexpr GfxResult kGfxErrInvalidData = int32_t(0x8A7E0006);
constexpr GfxResult kGfxErrCompile = int32_t(0x8A7E0007);
// Failure codes that the render pools return as they stand.
constexpr GfxResult kGfxErrCode14 = 14;
constexpr GfxResult kGfxErrCode487 = 487;

constexpr uint32_t GfxFourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) | (uint32_t(uint8_t(d)) << 24);
}

// Formats.
constexpr uint32_t kGfxFmtUnknown = 0;
constexpr uint32_t kGfxFmtA8R8G8B8 = 21;
constexpr uint32_t kGfxFmtX8R8G8B8 = 22;
constexpr uint32_t kGfxFmtR5G6B5 = 23;
constexpr uint32_t kGfxFmtX1R5G5B5 = 24;
constexpr uint32_t kGfxFmtA1R5G5B5 = 25;
constexpr uint32_t kGfxFmtA4R4G4B4 = 26;
constexpr uint32_t kGfxFmtA8 = 28;
constexpr uint32_t kGfxFmtA8B8G8R8 = 32;
constexpr uint32_t kGfxFmtA2R10G10B10 = 35;
constexpr uint32_t kGfxFmtL8 = 50;
constexpr uint32_t kGfxFmtV8U8 = 60;
constexpr uint32_t kGfxFmtD16 = 80;
constexpr uint32_t kGfxFmtD24S8 = 75;
constexpr uint32_t kGfxFmtD24X8 = 77;
constexpr uint32_t kGfxFmtVertexData = 100;
constexpr uint32_t kGfxFmtIndex16 = 101;
constexpr uint32_t kGfxFmtIndex32 = 102;
constexpr uint32_t kGfxFmtA16B16G16R16F = 113;
constexpr uint32_t kGfxFmtR32F = 114;
constexpr uint32_t kGfxFmtG32R32F = 115;
constexpr uint32_t kGfxFmtA32B32G32R32F = 116;
constexpr uint32_t kGfxFmtDXT1 = GfxFourCC('D', 'X', 'T', '1');
constexpr uint32_t kGfxFmtDXT3 = GfxFourCC('D', 'X', 'T', '3');
constexpr uint32_t kGfxFmtDXT5 = GfxFourCC('D', 'X', 'T', '5');
// Depth formats that can be sampled as textures.
constexpr uint32_t kGfxFmtINTZ = GfxFourCC('I', 'N', 'T', 'Z');
constexpr uint32_t kGfxFmtRAWZ = GfxFourCC('R', 'A', 'W', 'Z');
constexpr uint32_t kGfxFmtDF24 = GfxFourCC('D', 'F', '2', '4');
constexpr uint32_t kGfxFmtDF16 = GfxFourCC('D', 'F', '1', '6');

// Pools.
constexpr uint32_t kGfxPoolDefault = 0;
constexpr uint32_t kGfxPoolManaged = 1;
constexpr uint32_t kGfxPoolSystemMem = 2;
constexpr uint32_t kGfxPoolScratch = 3;

// Usages (bits). 520 = dynamic | write-only.
constexpr uint32_t kGfxUsageRenderTarget = 1;
constexpr uint32_t kGfxUsageDepthStencil = 2;
constexpr uint32_t kGfxUsageWriteOnly = 8;
constexpr uint32_t kGfxUsageDynamic = 0x200;

// Lock flags (bits).
constexpr uint32_t kGfxLockReadOnly = 16;
constexpr uint32_t kGfxLockNoSysLock = 0x800;
constexpr uint32_t kGfxLockNoOverwrite = 0x1000;
constexpr uint32_t kGfxLockDiscard = 8192;

// Resource types.
constexpr uint32_t kGfxRtypeSurface = 1;
constexpr uint32_t kGfxRtypeVolume = 2;
constexpr uint32_t kGfxRtypeTexture = 3;
constexpr uint32_t kGfxRtypeVolumeTexture = 4;
constexpr uint32_t kGfxRtypeCubeTexture = 5;
constexpr uint32_t kGfxRtypeVertexBuffer = 6;
constexpr uint32_t kGfxRtypeIndexBuffer = 7;

// Primitive types.
constexpr uint32_t kGfxPtPointList = 1;
constexpr uint32_t kGfxPtLineList = 2;
constexpr uint32_t kGfxPtLineStrip = 3;
constexpr uint32_t kGfxPtTriangleList = 4;
constexpr uint32_t kGfxPtTriangleStrip = 5;
constexpr uint32_t kGfxPtTriangleFan = 6;

// Vertex declaration types and usages.
constexpr uint8_t kGfxDeclFloat1 = 0, kGfxDeclFloat2 = 1, kGfxDeclFloat3 = 2, kGfxDeclFloat4 = 3, kGfxDeclColor = 4,
                  kGfxDeclUbyte4 = 5, kGfxDeclShort2 = 6, kGfxDeclShort4 = 7, kGfxDeclUbyte4N = 8, kGfxDeclShort2N = 9,
                  kGfxDeclShort4N = 10, kGfxDeclUshort2N = 11, kGfxDeclUshort4N = 12, kGfxDeclUdec3 = 13,
                  kGfxDeclDec3N = 14, kGfxDeclFloat16_2 = 15, kGfxDeclFloat16_4 = 16, kGfxDeclUnused = 17;
constexpr uint8_t kGfxDeclMethodDefault = 0;
constexpr uint8_t kGfxUsagePosition = 0, kGfxUsageBlendWeight = 1, kGfxUsageBlendIndices = 2, kGfxUsageNormal = 3,
                  kGfxUsagePSize = 4, kGfxUsageTexCoord = 5, kGfxUsageTangent = 6, kGfxUsageBinormal = 7,
                  kGfxUsageTessFactor = 8, kGfxUsagePositionT = 9, kGfxUsageColor = 10, kGfxUsageFog = 11,
                  kGfxUsageDepth = 12, kGfxUsageSample = 13;
// Byte size of a declaration type, 0 for an unknown one.
uint32_t GfxDeclTypeSize(uint32_t type);

// Render states the renderer names; every state 0..kGfxRenderStateCount-1 is kept.
constexpr uint32_t kGfxRenderStateCount = 256;
constexpr uint32_t kGfxRsZEnable = 7, kGfxRsFillMode = 8, kGfxRsZWriteEnable = 14, kGfxRsAlphaTestEnable = 15,
                   kGfxRsSrcBlend = 19, kGfxRsDestBlend = 20, kGfxRsCullMode = 22, kGfxRsZFunc = 23,
                   kGfxRsAlphaRef = 24, kGfxRsAlphaFunc = 25, kGfxRsAlphaBlendEnable = 27, kGfxRsStencilEnable = 52,
                   kGfxRsTextureFactor = 60, kGfxRsLighting = 137, kGfxRsColorWriteEnable = 168,
                   kGfxRsBlendOp = 171, kGfxRsScissorTestEnable = 174, kGfxRsColorWriteEnable1 = 190,
                   kGfxRsColorWriteEnable2 = 191, kGfxRsColorWriteEnable3 = 192, kGfxRsDepthBias = 195,
                   kGfxRsSeparateAlphaBlendEnable = 206, kGfxRsSrcBlendAlpha = 207, kGfxRsDestBlendAlpha = 208,
                   kGfxRsBlendOpAlpha = 209;
constexpr uint32_t kGfxRsStencilFail = 53, kGfxRsStencilZFail = 54, kGfxRsStencilPass = 55, kGfxRsStencilFunc = 56,
                   kGfxRsStencilRef = 57, kGfxRsStencilMask = 58, kGfxRsStencilWriteMask = 59;
// Compare functions and stencil operations.
constexpr uint32_t kGfxCmpNever = 1, kGfxCmpLess = 2, kGfxCmpEqual = 3, kGfxCmpLessEqual = 4, kGfxCmpGreater = 5,
                   kGfxCmpNotEqual = 6, kGfxCmpGreaterEqual = 7, kGfxCmpAlways = 8;
constexpr uint32_t kGfxStencilOpKeep = 1, kGfxStencilOpZero = 2, kGfxStencilOpReplace = 3;
// Blend factors and operations.
constexpr uint32_t kGfxBlendZero = 1, kGfxBlendOne = 2, kGfxBlendSrcColor = 3, kGfxBlendSrcAlpha = 5,
                   kGfxBlendInvSrcAlpha = 6;
constexpr uint32_t kGfxBlendOpAdd = 1;
// Cull modes.
constexpr uint32_t kGfxCullNone = 1, kGfxCullCW = 2, kGfxCullCCW = 3;

// Sampler states 1..13 on stages 0..15 and on the vertex samplers 257..260.
constexpr uint32_t kGfxSampAddressU = 1, kGfxSampAddressV = 2, kGfxSampAddressW = 3, kGfxSampBorderColor = 4,
                   kGfxSampMagFilter = 5, kGfxSampMinFilter = 6, kGfxSampMipFilter = 7, kGfxSampMipLodBias = 8,
                   kGfxSampMaxMipLevel = 9, kGfxSampMaxAnisotropy = 10, kGfxSampSrgbTexture = 11,
                   kGfxSampElementIndex = 12, kGfxSampDmapOffset = 13;
constexpr uint32_t kGfxSamplerStateCount = 14;
constexpr uint32_t kGfxPixelSamplers = 16;
constexpr uint32_t kGfxVertexSampler0 = 257;
constexpr uint32_t kGfxVertexSamplers = 4;
constexpr uint32_t kGfxFilterNoneTex = 0, kGfxFilterPointTex = 1, kGfxFilterLinearTex = 2, kGfxFilterAnisoTex = 3;
constexpr uint32_t kGfxAddressWrap = 1, kGfxAddressMirror = 2, kGfxAddressClamp = 3, kGfxAddressBorder = 4;

// Texture stage states: stages 0..7, types 1..32.
constexpr uint32_t kGfxTextureStages = 8;
constexpr uint32_t kGfxTextureStageStateCount = 33;

// Transforms: view 2, projection 3, texture 16..23, world 256..511.
constexpr uint32_t kGfxTsView = 2, kGfxTsProjection = 3, kGfxTsTexture0 = 16, kGfxTsWorld = 256;
constexpr uint32_t kGfxTransformSlots = 512;

// Register counts of the shader-model-3 stages.
constexpr uint32_t kGfxVsFloatRegs = 256, kGfxPsFloatRegs = 224, kGfxIntRegs = 16, kGfxBoolRegs = 16;

constexpr uint32_t kGfxMaxRenderTargets = 4;
constexpr uint32_t kGfxMaxStreams = 16;
constexpr uint32_t kGfxMaxClipPlanes = 6;
// Stream frequency bits: the indexed-geometry stream and the instance-data streams.
constexpr uint32_t kGfxStreamIndexedData = 0x40000000u;
constexpr uint32_t kGfxStreamInstanceData = 0x80000000u;

// Clear flags.
constexpr uint32_t kGfxClearTarget = 1, kGfxClearZBuffer = 2, kGfxClearStencil = 4;

// Texture filters of StretchRect.
constexpr uint32_t kGfxTexfNone = 0, kGfxTexfPoint = 1, kGfxTexfLinear = 2;

// Queries.
constexpr uint32_t kGfxQueryEvent = 8, kGfxQueryOcclusion = 9;
constexpr uint32_t kGfxIssueEnd = 1, kGfxIssueBegin = 2;
constexpr uint32_t kGfxGetDataFlush = 1;

// Cube faces: +x, -x, +y, -y, +z, -z.
constexpr uint32_t kGfxCubeFaces = 6;

// Device types and creation flags.
constexpr uint32_t kGfxDevTypeHal = 1;
constexpr uint32_t kGfxCreateMultithreaded = 4;
constexpr uint32_t kGfxCreateHardwareVertexProcessing = 0x40;
constexpr uint32_t kGfxSwapEffectDiscard = 1;

// Image-loader filters and file formats.
constexpr uint32_t kGfxDefault = 0xFFFFFFFFu;
constexpr uint32_t kGfxFilterNone = 1, kGfxFilterPoint = 2, kGfxFilterLinear = 3, kGfxFilterTriangle = 4,
                   kGfxFilterBox = 5;
constexpr uint32_t kGfxFileBmp = 0, kGfxFileJpg = 1, kGfxFileTga = 2, kGfxFilePng = 3, kGfxFileDds = 4;

struct GfxRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct GfxLockedRect {
    int32_t pitch = 0;
    void* bits = nullptr;
};

struct GfxSurfaceDesc {
    uint32_t format = 0;
    uint32_t type = 0;
    uint32_t usage = 0;
    uint32_t pool = 0;
    uint32_t multiSampleType = 0;
    uint32_t multiSampleQuality = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct GfxBufferDesc {
    uint32_t format = 0;
    uint32_t type = 0;
    uint32_t usage = 0;
    uint32_t pool = 0;
    uint32_t size = 0;
    uint32_t fvf = 0;
};

struct GfxVertexElement {
    uint16_t stream = 0;
    uint16_t offset = 0;
    uint8_t type = 0;
    uint8_t method = 0;
    uint8_t usage = 0;
    uint8_t usageIndex = 0;
};
// Closes every element list.
constexpr GfxVertexElement kGfxDeclEnd = {0xFF, 0, kGfxDeclUnused, 0, 0, 0};
constexpr uint32_t kGfxMaxDeclElements = 64;

struct GfxViewport {
    uint32_t x = 0, y = 0, width = 0, height = 0;
    float minZ = 0.0f, maxZ = 1.0f;
};

struct GfxMatrix {
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};

struct GfxGammaRamp {
    uint16_t red[256] = {}, green[256] = {}, blue[256] = {};
};

struct GfxPresentParameters {
    uint32_t backBufferWidth = 0;
    uint32_t backBufferHeight = 0;
    uint32_t backBufferFormat = kGfxFmtA8R8G8B8;
    uint32_t backBufferCount = 1;
    uint32_t multiSampleType = 0;
    uint32_t multiSampleQuality = 0;
    uint32_t swapEffect = kGfxSwapEffectDiscard;
    void* deviceWindow = nullptr;
    int32_t windowed = 1;
    int32_t enableAutoDepthStencil = 0;
    uint32_t autoDepthStencilFormat = 0;
    uint32_t flags = 0;
    uint32_t fullScreenRefreshRate = 0;
    uint32_t presentationInterval = 0;
};

struct GfxDisplayMode {
    uint32_t width = 0, height = 0, refreshRate = 0, format = 0;
};

// The identity of an adapter; deviceIdentifier is stable for one adapter (the shader cache keys on it).
struct GfxAdapterIdentifier {
    char driver[512] = {};
    char description[512] = {};
    char deviceName[32] = {};
    uint32_t vendorId = 0, deviceId = 0, subSysId = 0, revision = 0;
    uint8_t deviceIdentifier[16] = {};
    uint32_t whqlLevel = 0;
};

struct GfxCaps {
    uint32_t deviceType = kGfxDevTypeHal;
    uint32_t adapterOrdinal = 0;
    uint32_t maxTextureWidth = 0, maxTextureHeight = 0;
    uint32_t maxPrimitiveCount = 0;
    uint32_t maxVertexIndex = 0;
    uint32_t maxStreams = 0;
    uint32_t maxStreamStride = 0;
    uint32_t vertexShaderVersion = 0; // 0xFFFE0000 | major << 8 | minor
    uint32_t pixelShaderVersion = 0;  // 0xFFFF0000 | major << 8 | minor
    uint32_t maxVertexShaderConst = 0;
    uint32_t numSimultaneousRTs = 0;
    uint32_t maxAnisotropy = 0;
    uint32_t maxUserClipPlanes = 0;
    uint32_t maxSimultaneousTextures = 0;
    // 1: the renderer draws into a render-target texture's own level rather than into a surface it copies from at
    // the target's end (the copy stalls a deferred rasteriser); 0 keeps the surfaces apart.
    uint32_t drawIntoTextures = 0;
};
