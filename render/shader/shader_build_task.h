#pragma once
// The shader builder's build tasks and their shared pool of nodes.
#include <cstdint>

#include "render/node_array.h"
#include "render/shader/shader_key.h"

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
