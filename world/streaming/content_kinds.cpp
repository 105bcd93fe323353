#include "world/streaming/content_kinds.h"

bool IsKindBlocking(int32_t kind) { return kind == 1 || kind == 3 || kind == 4; }
