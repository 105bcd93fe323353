// Null backend: the system.
#include "platform/gfx/null_system.h"

GfxSystem* GfxCreateNullSystem() { return new gfx_null::NullSystem(); }
