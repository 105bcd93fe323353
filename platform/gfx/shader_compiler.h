#pragma once
// HLSL compile stand-in. The HLSL is parsed, checked and linked by the HLSL front end (hlsl_front_end.h); an error
// fails the compile with the compiler's message as the error text. The constant table lists the uniform globals the
// entry point uses, in declaration order: explicit register() bindings kept, the others given the lowest free
// registers. A declaration scan of our own runs before the front end: it preprocesses the text, reads the global
// declarations (and the register() letters, as the front end drops register(iN) bindings) and checks that every
// bracket of a function body is balanced; text it refuses fails the compile without reaching the front end.
//
// Compiled blob (little-endian 32-bit words, total size a multiple of 4):
//   0  magic "QSHB"            4  stage (0 vertex, 1 pixel) << 16 | major << 8 | minor
//   8  total byte size        12  constant count          16  offset of the constant records
//   20 offset of the strings  24  byte size of the strings 28  offset of the SPIR-V
//   32 byte size of the SPIR-V (a multiple of 4)           36 offset of the entry point name (into the strings)
//   Constant record, 24 bytes: name offset (into the strings), register set u16, register index u16,
//   register count u16, class u16, type u16, rows u8, columns u8, elements u16, struct members u16, bytes u32.
// The SPIR-V (entry point "main" after translation) is for a backend that runs the shader.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/gfx_device.h"

constexpr uint32_t kGfxShaderBlobMagic = 0x42485351; // "QSHB"
constexpr uint32_t kGfxShaderBlobHeaderBytes = 40;

// Compiler flags the renderer passes; the stand-in accepts and ignores them.
constexpr uint32_t kGfxShaderDebug = 0x1, kGfxShaderAvoidFlowControl = 0x200, kGfxShaderPreferFlowControl = 0x400,
                   kGfxShaderBackwardsCompatibility = 0x1000;

// Register sets and classes of constants.
constexpr uint32_t kGfxRegSetBool = 0, kGfxRegSetInt4 = 1, kGfxRegSetFloat4 = 2, kGfxRegSetSampler = 3;
constexpr uint32_t kGfxClassScalar = 0, kGfxClassVector = 1, kGfxClassMatrixRows = 2, kGfxClassMatrixColumns = 3,
                   kGfxClassObject = 4, kGfxClassStruct = 5;
constexpr uint32_t kGfxTypeVoid = 0, kGfxTypeBool = 1, kGfxTypeInt = 2, kGfxTypeFloat = 3, kGfxTypeSampler = 10,
                   kGfxTypeSampler1D = 11, kGfxTypeSampler2D = 12, kGfxTypeSampler3D = 13, kGfxTypeSamplerCube = 14;

struct GfxShaderConstantDesc {
    std::string name;
    uint32_t registerSet = 0;
    uint32_t registerIndex = 0;
    uint32_t registerCount = 0;
    uint32_t constantClass = 0;
    uint32_t type = 0;
    uint32_t rows = 0;
    uint32_t columns = 0;
    uint32_t elements = 1;
    uint32_t structMembers = 0;
    uint32_t bytes = 0;
};

// A byte buffer with a reference count (compiled code, error texts).
class GfxBlob : public GfxUnknown {
public:
    virtual void* GetBufferPointer() = 0;
    virtual uint32_t GetBufferSize() = 0;
};

class GfxConstantTable : public GfxUnknown {
public:
    virtual uint32_t GetConstantCount() = 0;
    // Null for an index out of range.
    virtual const GfxShaderConstantDesc* GetConstantDesc(uint32_t index) = 0;
    // Index of a constant by exact name, -1 when absent.
    virtual int32_t FindConstant(const char* name) = 0;
};

struct GfxShaderMacro {
    const char* name;
    const char* definition;
};

const char* D3DXGetVertexShaderProfile(GfxDevice* device);
const char* D3DXGetPixelShaderProfile(GfxDevice* device);

// length is the byte count of source (a terminating zero inside it ends the text). macros end with a null name;
// include must be null (the stand-in has no include handler). On failure *errors gets the message text.
GfxResult D3DXCompileShader(const char* source, uint32_t length, const GfxShaderMacro* macros, void* include,
                            const char* function, const char* profile, uint32_t flags, GfxBlob** shader,
                            GfxBlob** errors, GfxConstantTable** constants);
// Reads the table of a compiled blob; kGfxErrInvalidData for a damaged one.
GfxResult D3DXGetShaderConstantTable(const uint32_t* function, GfxConstantTable** constants);
// Bounded form used by readers of stored code (cache files): never reads past size.
GfxResult GfxGetShaderConstantTable(const void* function, uint32_t size, GfxConstantTable** constants);
// Checks a blob's header; gives its byte size and stage (0 vertex, 1 pixel). 0 when it is not a blob.
int GfxShaderBlobInfo(const void* function, uint32_t available, uint32_t* size, uint32_t* stage);
GfxBlob* GfxCreateBlob(const void* data, uint32_t size);
