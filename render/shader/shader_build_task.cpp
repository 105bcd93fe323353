#include "render/shader/shader_build_task.h"

KLShaderBuildTaskPool ShaderBuildTaskPool;
