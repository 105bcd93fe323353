#pragma once
// What the appliers of placed records share: a float's bits, a commit's vector fields, the uids that name no
// record, and appending a zeroed record to the current area's column.
#include <cstdint>
#include <cstring>

#include "editorlink/commit_chain.h"
#include "world/map.h"

namespace commit_records {

inline uint32_t Bits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}
inline Vec4 V4(const ZWCommit& c, uint32_t at) { return {c.Float(at), c.Float(at + 4), c.Float(at + 8), c.Float(at + 12)}; }
inline bool RealUid(uint32_t uid) { return uid != 0 && uid != 0xFFFFFFFFu; }

// Appends a zeroed record to the current area's column; null without an area or memory.
template <class T>
T* Append(ZWMap& map, ZWAreaColumn<T>& column, int granule) {
    const int a = map.GetCurrentArea();
    if (a < 0 || a >= kZWMaxAreas) return nullptr;
    ++column.count[a];
    if (!column.GrowToCount(a, granule)) {
        --column.count[a];
        return nullptr;
    }
    T* t = column.At(a, column.count[a] - 1);
    if (t) std::memset(static_cast<void*>(t), 0, sizeof(T));
    return t;
}
template <class T>
int LastIndex(ZWMap& map, const ZWAreaColumn<T>& column) { return column.count[map.GetCurrentArea()] - 1; }

}  // namespace commit_records
