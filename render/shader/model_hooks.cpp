#include "render/shader/model_hooks.h"

RenderServiceModelHooks RenderServiceHooks;
