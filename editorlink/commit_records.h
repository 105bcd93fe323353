#pragma once
// What the appliers of placed records share: a float's bits, a commit's vector fields, the uids that name no
// record, appending a zeroed record to the current area's column, a payload's text field and the check of a name
// that a loader opens later.
#include <cstdint>
#include <cstring>
#include <string>

#include "app/core/console.h"
#include "app/core/data_names.h"

#include "editorlink/commit_chain.h"
#include "world/map.h"

namespace commit_records {

// Records a column grows by when a commit appends past its room.
constexpr int kRecordGranule = 16;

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

// The text of a payload field: up to its width or the payload's end, whichever comes first.
inline std::string FieldText(const ZWCommit& c, uint32_t at, uint32_t width) {
    if (!c.Has(at + 1)) return {};
    const char* src = reinterpret_cast<const char*>(c.payload + at);
    const size_t avail = c.size - at < width ? c.size - at : width;
    return std::string(src, strnlen(src, avail));
}

// A name a loader opens later: a data-folder name, or refused with a message.
inline bool SafeName(const std::string& name, const char* what) {
    const char* reason = nullptr;
    if (IsSafeDataName(name.c_str(), &reason)) return true;
    ConsolePrint("Editor link: %s \"%s\" refused (%s)\n", what, name.c_str(), reason ? reason : "not a data name");
    return false;
}

}  // namespace commit_records
