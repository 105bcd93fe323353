#pragma once
// Record utilities of the shader builder: resetting a compiled-shader record, copying and ordering shader
// descriptions, and the pool of build-task nodes.
#include <cstdint>

#include "render/shader/shader_key.h"
#include "render/node_array.h"
#include "render/shader/shader_builder.h"

// A new record's state: description zeroed, both constant tables' 279-entry maps absent (0xFF), counters 0,
// cache flag 1, vertex table stage 1, pixel table stage 0; shaders and code held are released.
void ResetShaderBuildRequest(KLCompiledShader& record);
// Every field of the description: hash, feature set, count, order, define flags and values.
void CopyShaderDescription(ShaderKey& to, const ShaderKey& from);
// The start-up map's order as a three-way result (negative, 0, positive): the hash compared as unsigned, then
// the 32 bytes of the feature set as unsigned bytes. Define values and the feature order do not count.
int32_t CompareShaderDescriptions(const ShaderKey& a, const ShaderKey& b);

// One build task: the description asked for and its normalised form.
struct KLShaderBuildTask {
    ShaderKey requested;
    ShaderKey normalised;
};

constexpr int kShaderBuildTaskCount = 64;

// Made at static initialisation as a shared pool: allocate and free take its lock.
class KLShaderBuildTaskPool : public KLTNodeArray<KLShaderBuildTask, kShaderBuildTaskCount> {
public:
    KLShaderBuildTaskPool() { m_lockFlag = 1; }
};
extern KLShaderBuildTaskPool ShaderBuildTaskPool;
