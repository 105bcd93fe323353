#include "world/spatial/decal_layer.h"

EditorInputBlock g_EditorInputBlock = {};

void ClearDecalSurface(ZWDecalSurface& out) {
    out.model = out.uid = out.kind = out.side = out.region = -1;
    out.point = MakeVec3(-1, -1, -1);
    out.normal = MakeVec3(-1, -1, -1);
}
