#pragma once
// What the exports share in answering the editor: a vector written to its float array, the live map's records by
// index (null without a map or outside the list).
#include "app/core/maths.h"
#include "world/map.h"

// Writes v's four floats to out; nothing for a null out.
inline void PutVec4(float* out, const Vec4& v) {
    if (!out) return;
    out[0] = v.x, out[1] = v.y, out[2] = v.z, out[3] = v.w;
}

// Light i of the live map's current area; null without a map or light.
inline ZWLight* CurrentAreaLight(int i) {
    ZWMap* m = GetLiveMap();
    return m ? m->m_lights.At(m->GetCurrentArea(), i) : nullptr;
}

inline ZWContent* LiveContent(int i) {
    ZWMap* m = GetLiveMap();
    return m && i >= 0 && i < m->GetContentCount() ? m->GetContent(i) : nullptr;
}
inline ZWConnectedContent* LiveConnectedContent(int i) {
    ZWMap* m = GetLiveMap();
    return m ? m->m_connectedContent.At(m->GetCurrentArea(), i) : nullptr;
}
inline ZWEdge* LiveEdge(int i) {
    ZWMap* m = GetLiveMap();
    return m && i >= 0 && i < m->GetEdgeCount() ? m->GetEdge(i) : nullptr;
}
inline ZWRect* LiveRect(int i) {
    ZWMap* m = GetLiveMap();
    return m && i >= 0 && i < m->GetRectCount() ? m->GetRect(i) : nullptr;
}
