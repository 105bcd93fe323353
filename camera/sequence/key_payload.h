#pragma once
// Reading and writing the words of a key payload, shared by the key family handlers. Offsets lie
// within the kind's payload size, which the dispatch guarantees before a handler runs.
#include <cstdint>
#include <cstring>

#include "app/core/byte_io.h"
#include "app/core/maths.h"
#include "camera/sequence/sequence_player.h"
#include "world/map_records.h"

namespace keydata {

inline uint32_t Event(uint32_t event) { return event & ~kReverseStep; }
inline bool NoTime(float time) { return !(time <= kNoTimeMarker); }
inline KeySpan Span(const ZWSequenceKey* key) { return KeySpan{key->start, key->end}; }

inline float F(const ZWSequenceKey* key, int at) {
    float f;
    std::memcpy(&f, key->data + at, 4);
    return f;
}
inline void SetF(ZWSequenceKey* key, int at, float f) { std::memcpy(key->data + at, &f, 4); }
inline int32_t I(const ZWSequenceKey* key, int at) { return int32_t(LoadLE32(key->data + at)); }
inline void SetI(ZWSequenceKey* key, int at, int32_t v) { StoreLE32(key->data + at, uint32_t(v)); }
inline Vec3 V(const ZWSequenceKey* key, int at) { return MakeVec3(F(key, at), F(key, at + 4), F(key, at + 8)); }
// Four words: the vector and a fourth word of w.
inline void SetV(ZWSequenceKey* key, int at, const Vec3& v, float w = 0.0f) {
    SetF(key, at, v.x);
    SetF(key, at + 4, v.y);
    SetF(key, at + 8, v.z);
    SetF(key, at + 12, w);
}
// A text of the payload, read no further than n bytes and terminated in out (n + 1 bytes).
inline void Text(const ZWSequenceKey* key, int at, size_t n, char* out) {
    size_t len = 0;
    while (len < n && key->data[at + len]) ++len;
    std::memcpy(out, key->data + at, len);
    out[len] = 0;
}
inline Vec3 Origin(const ZWSequence* s) { return s->state.origin; }
inline bool Skipping(ZWSequence* s) { return ZWReadSkipTarget(*s) != 0.0f; }
// t clamped to [0, 1] and its smooth step; a zero-length key is at its end.
inline float ClampedT(const ZWSequenceKey* key, float time) {
    const float d = KeyLength(key);
    if (d == 0.0f) return 1.0f;
    float t = time / d;
    return t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
}
inline float ClampedSmooth(const ZWSequenceKey* key, float time) {
    const float t = ClampedT(key, time);
    return (3.0f - 2.0f * t) * t * t;
}
// The ease markers of the camera position keys.
constexpr float kEaseLinear = 1234.5f, kEaseIn = 1235.5f, kEaseOut = 1236.5f;
inline float Eased(float marker, float t) {
    const float s = (3.0f - 2.0f * t) * t * t;
    if (marker == kEaseLinear) return t;
    if (marker == kEaseIn) return (t - s) * t + s;
    if (marker == kEaseOut) return (s + 1.0f - t) * t;
    return s;
}

}  // namespace keydata
