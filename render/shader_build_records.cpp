#include "render/shader_build_records.h"

#include <cstring>

KLShaderBuildTaskPool ShaderBuildTaskPool;

void ResetShaderBuildRequest(KLCompiledShader& record) { record.Reset(); }

void CopyShaderDescription(ShaderKey& to, const ShaderKey& from) { to = from; }

int32_t CompareShaderDescriptions(const ShaderKey& a, const ShaderKey& b) {
    if (a.hash != b.hash) return a.hash < b.hash ? -1 : 1;
    return std::memcmp(a.features, b.features, sizeof a.features);
}
