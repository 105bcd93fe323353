#pragma once
// Shader constant tables: one global registry of constant names gives every constant a small id; each compiled
// shader carries a vertex and a pixel table that turn an id into this shader's register. Render code sets shader
// inputs by id; a constant the shader lacks is skipped (setters return 0, register queries -1).
//
// Tables and the registry are written while a shader is compiled or loaded (under the shader lock, or in the
// single-threaded start-up load) and read afterwards from any thread; device writes go to the main device.
#include <cstdint>

#include "platform/gfx/gfx.h"
#include "render/deferred_objects.h"
#include "render/sampler_states.h"

constexpr int32_t kShaderConstantNameSlots = 279;
constexpr int32_t kShaderConstantNameBytes = 64;  // 63 characters and the terminating zero
constexpr int32_t kShaderConstantBuiltInNames = 215;
constexpr int32_t kShaderConstantPoolSize = 40000;
constexpr uint8_t kShaderConstantAbsent = 255;
// Sampler stage of a vertex table's sampler register 0.
constexpr uint32_t kVertexTextureSamplerBase = 257;

// Fixed ids of the built-in names.
constexpr int32_t kConstWvp = 1, kConstBones = 6, kConstDiffuseMapSampler = 10, kConstNormalMapSampler = 17,
                  kConstOmniLightLoop = 36, kConstNrCirculars = 38, kConstDiffuseColour = 60,
                  kConstGlassCrackData = 173, kConstTexelDimensions = 187;

// Class codes of a descriptor.
constexpr uint32_t kConstClassVector = 1, kConstClassMatrixColumns = 2, kConstClassMatrixRows = 3,
                   kConstClassStruct = 4, kConstClassObject = 5;

// Where one constant of one shader lives; 6 bytes.
struct __attribute__((packed)) KLShaderConstantDesc {
    int64_t registerIndex : 14;  // -1 while absent
    uint64_t present : 1;
    uint64_t registerCount : 10;
    uint64_t classCode : 3;
    uint64_t registerSet : 8;  // kGfxRegSetBool, Int4, Float4, Sampler
    uint64_t structMembers : 6;
};
static_assert(sizeof(KLShaderConstantDesc) == 6);

class KLShaderConstantTable {
public:
    KLShaderConstantTable() { Init(0); }
    // Stage 1 vertex, 0 pixel; every id absent.
    void Init(int32_t tableStage);
    // Registers one compiled constant: its name gets an id (appended to the registry when new) and a pool
    // descriptor. A name the registry cannot take, or a full pool, leaves the constant absent.
    void AddConstant(const GfxShaderConstantDesc& desc);
    // Every constant of a compiled stage in table order; returns how many are present afterwards.
    int32_t AddConstants(GfxConstantTable* constants);

    // The descriptor of an id, or the absent sentinel (also for an id outside the registry's slots).
    const KLShaderConstantDesc& Find(int32_t id) const;
    int IsPresent(int32_t id) const { return Find(id).present ? 1 : 0; }

    // Setters: 0 when the shader lacks the constant, 1 otherwise.
    // n float4 registers from reg + offset, n clamped to the declared count minus offset.
    int SetFloats(uint32_t n, int32_t id, uint32_t offset, const float* data) const;
    int SetFloat(int32_t id, uint32_t offset, const float* data) const { return SetFloats(1, id, offset, data); }
    // Four float4 registers from the constant's register, not clamped.
    int SetMatrix(int32_t id, const float* matrix16) const;
    int SetBool(int32_t id, int32_t value) const;
    // {n, 0, 1, 0}: loop count, start, step; 0 also for a register set other than int4 or float4.
    int SetLoopCount(int32_t id, int32_t n) const;
    // The int4 register of "g_nrCirculars".
    int SetCircularLightCount(int32_t a, int32_t b, int32_t c, int32_t d) const;
    // Binds a texture handle on sampler stage reg + stageOffset (plus 257 on a vertex table).
    int SetTexture(int32_t handle, int32_t id, uint32_t stageOffset) const;
    // Pixel tables only.
    int SetDeviceTexture(int32_t id, VLBaseTexture* texture) const;
    // Recorded sampler states on stage reg + stageOffset (stages 0..7 only).
    void SetSamplerStates(int32_t id, const SamplerStatePair* pairs, uint32_t count, uint32_t stageOffset) const;
    // Pixel tables only; a state of 13 or above is refused but still returns 1.
    int SetSamplerState(int32_t id, uint32_t type, uint32_t value, uint32_t stageOffset) const;

    // Register queries: -1 when absent.
    int32_t GetRegister(int32_t id, uint32_t* registerSet) const;
    // reg + offset; count clamped to the declared count minus offset.
    int32_t GetRegisterRange(uint32_t offset, uint32_t* count, int32_t id) const;
    int32_t GetSamplerIndex(int32_t id, uint32_t stageOffset) const;
    int32_t GetBonesRegister() const;
    // count clamped to the declared size of "g_iOmniLightLoop".
    int32_t GetOmniLightLoopRegister(uint32_t* count) const;

    int32_t stage = 0;
    KLShaderConstantDesc* descriptors = nullptr;  // this table's first pool descriptor; the rest follow it
    uint8_t map[kShaderConstantNameSlots] = {};   // id -> descriptor index, 255 absent
    uint8_t descriptorCount = 0;

private:
    bool IsRegisteredId(int32_t id) const;
};

// The name registry. Ids are slot indices; names compare exactly, case-sensitive.
// -1 when the name is null, empty, 64 characters or longer, or the 279 slots are taken (with a message).
int32_t GetShaderConstantId(const char* name);
// Null for an id outside the registry.
const char* GetShaderConstantName(int32_t id);
int32_t GetShaderConstantCount();

// The descriptor pool's use: 40000 and the used count.
void GetPoolConstantStats(int32_t* capacity, int32_t* used);
// The console command "dedevirud.printpoolconstantstats".
int PrintPoolConstantStats(const char* args, void* userData);

// The renderer's debug-console filter: console command "dedevirud.debugconsolefilter" stores the first word of
// its argument, or the empty text.
extern char DebugConsoleFilter[kShaderConstantNameBytes];
extern int32_t DebugConsoleFilterLength;
int SetDebugConsoleFilter(const char* args, void* userData);

// Test support: roll the registry back to count names (never below the built-in names) and the pool back to a
// used count taken earlier; descriptors past it become absent again.
void TruncateShaderConstantRegistry(int32_t count);
void RollBackShaderConstantPool(int32_t used);
