#pragma once
// The shader cache files and the start-up shader load. Every compiled shader is appended to the caches as its
// compiled code with the fragment names and define values that describe it; at start-up the task "ThreadShaderLoad"
// reads them back while the main thread draws the loading screen: records whose fragments are unchanged become
// compiled-shader records from the stored code, the others are compiled again.
//
// File (little-endian): the 16-byte adapter identity, then records back to back. Record (n fragments):
//   0 magic 0x71771711, 4 version 0x10000, 8 xor of the fragments' checksums, 12 their end-around-carry sum,
//   16 n, 20 n zero-padded 64-byte fragment names, then 72 define entries (64-byte name, flag, value), then the
//   vertex code size v (64..0x20000) and code, then the pixel code size p (64..0x20000) and code.
#include <atomic>
#include <cstdint>
#include <vector>

#include "render/shader/shader_key.h"

struct KLCompiledShader;

inline constexpr const char* kShaderCacheDXName = "shaderCacheDX.bin";
inline constexpr const char* kShaderCachePCName = "shaderCachePC.bin";
constexpr uint32_t kShaderCacheMagic = 0x71771711u;
constexpr uint32_t kShaderCacheVersion = 0x10000u;
constexpr uint32_t kShaderCacheIdentitySize = 16;
constexpr uint32_t kShaderCacheNameSize = 64;
constexpr uint32_t kShaderCacheDefineEntrySize = 72;
constexpr uint32_t kShaderCacheMinCode = 64, kShaderCacheMaxCode = 0x20000;
constexpr uint32_t kShaderCacheMaxNames = 256;  // what a reader accepts; a writer writes at most 32

enum ShaderCacheWriteFlagBits : uint32_t {
    kShaderCacheWritePC = 1,       // append new records to "shaderCachePC.bin" (outside release mode)
    kShaderCacheWriteDX = 2,       // append new records to "shaderCacheDX.bin"
    kShaderCacheDXWasMissing = 4,  // at start-up the DX cache was missing, empty, damaged or another adapter's
};
extern std::atomic<uint32_t> ShaderCacheWriteFlags;

// Load state: the latch set once the DX cache has failed, the done flag and the progress counters the loading
// screen shows.
extern std::atomic<int32_t> ShaderCacheUsePC;
extern std::atomic<int32_t> ShaderLoadDone;
extern std::atomic<int32_t> ShaderLoadToCompile;
extern std::atomic<int32_t> ShaderLoadCompiled;

// Record assembly, during a compilation (under the shader lock).
void BeginShaderCacheRecord(const ShaderKey& description);
// Appends a 32-bit size and the bytes; a block outside 64..0x20000 bytes spoils the record (it is not written).
void AppendShaderCacheBlock(uint32_t size, const void* bytes);
// Writes the assembled record to the files the write flags select; nothing for a spoiled or incomplete record.
void FlushShaderCacheRecord();
// Opens (creating) fileName in the working folder, writes the adapter identity at offset 0 and appends the
// record. 0 on success, else the system error code.
int WriteShaderCacheFile(const char* fileName);

// The record data after the identity header, and its size (0 when there is none). The DX cache is deleted (and
// the missing bit set) when it is missing, empty, another adapter's or damaged; a damaged PC cache reads as
// missing. Damaged: the data holds no record magic at all, or a record that passes the range checks runs past the
// data, names more than 32 fragments or carries code that is not a compiled shader of its stage.
int32_t ReadShaderCacheDX(std::vector<uint8_t>& out);
int32_t ReadShaderCachePC(std::vector<uint8_t>& out);
// 1 when the record data holds no damaged record.
int ValidateShaderCacheData(const uint8_t* data, size_t size);

// One pass (0 or 1) of the start-up load; the number of compiled-shader records afterwards, 0 without a cache.
int StartupShaderLoad(int pass);
void ShaderLoadTask(int workerIndex, uintptr_t user);
// Runs the load on the task list "ThreadShaderLoad" and draws the loading screen every 33 ms until it is done.
void RunStartupShaderLoad();
// A new record from stored code, without compiling; null when the table is full. A stage the device refuses
// stays without its shader.
KLCompiledShader* CreateShaderFromCache(const ShaderKey& description, const uint8_t* vertexCode, uint32_t vertexSize,
                                        const uint8_t* pixelCode, uint32_t pixelSize);

// Xor and end-around-carry sum of the checksums of a description's fragments in feature order (0 for an id
// that names no fragment).
void ShaderFragmentChecksums(const ShaderKey& description, uint32_t* xorSum, uint32_t* carrySum);
// The load state as at program start (tests and shut-down).
void ResetShaderCacheState();
