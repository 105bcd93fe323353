#pragma once
// Bounded reads of a graph element's parameter fields for the graph actions: every read checks the
// field against the element's block, a missing field reads as 0 or "". Values are read in the
// element's scope (its root's uid, or its own, and its rectangle).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "app/core/byte_io.h"
#include "app/core/maths.h"
#include "script/game/graphs/graph_handlers.h"
#include "script/game_variables.h"
#include "world/graphs/graph_elements.h"
#include "world/graphs/graph_types.h"

class CActor;
class ZWMap;

namespace GSActions {

constexpr int kTrue = 1, kFalse = 2;

// A field of the element's block, null when the block does not reach it.
inline const uint8_t* Field(const GSElement* e, int row, int field, uint32_t size) {
    const GSRowLayout* l = GSRowLayoutOf(row);
    if (!l || field < 0 || field >= l->count || !e || !e->params) return nullptr;
    const uint32_t at = uint32_t(l->offsets[field]);
    return at + size <= e->paramSize ? e->params + at : nullptr;
}
inline int32_t Int(const GSElement* e, int row, int field) {
    const uint8_t* p = Field(e, row, field, 4);
    return p ? int32_t(LoadLE32(p)) : 0;
}
inline float Float(const GSElement* e, int row, int field, int word) {
    const uint8_t* p = Field(e, row, field, uint32_t(4 * (word + 1)));
    if (!p) return 0.0f;
    const uint32_t bits = LoadLE32(p + 4 * word);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
inline void Text(const GSElement* e, int row, int field, char* out, size_t size) { GSFieldText(e, row, field, out, size); }
inline uint32_t Owner(const GSElement* e) { return e->root ? e->root->uid : e->uid; }
inline float Value(const GSElement* e, int row, int field) {
    char text[33];
    Text(e, row, field, text, sizeof text);
    return ReadGameVariable(text, Owner(e), e->rectUid);
}
inline int Compare(const GSElement* e, int row, int opField, int valueField, float x) {
    char text[33];
    Text(e, row, valueField, text, sizeof text);
    return CompareOrAssignGameVariable(text, Int(e, row, opField), x, Owner(e), e->rectUid);
}
// A row of an owner that may not be there: its code, or the failure code while it is null.
inline int RouteOwner(int (*owner)(int, GSElement*, ZWMap*), int row, GSElement* e, ZWMap* map, int failure) {
    return owner ? owner(row, e, map) : failure;
}
inline int Bool(bool b) { return b ? kTrue : kFalse; }

// The content index of the uid in the element's field, -1 for none, 0 or -1 as the uid, or no such item.
int ContentIndexOf(const GSElement* e, int row, int field, ZWMap* map);

// Truncation of a value into a word; false for a value no word holds (NaN, infinite, too large).
inline bool ToWord(float v, int32_t* out) {
    if (!(v > -2147483648.0f && v < 2147483648.0f)) return false;
    *out = int32_t(v);
    return true;
}
// A value field truncated into a word; 0 for a value no word holds.
inline int32_t WordValue(const GSElement* e, int row, int field) {
    int32_t w = 0;
    return ToWord(Value(e, row, field), &w) ? w : 0;
}

// The actor of a character uid: none for 0 or -1, a uid outside the character definitions' table,
// or a definition without a live actor.
CActor* CharacterActorOf(uint32_t uid);
// The view test of the current game camera: the point lies in front of the eye (depth 1 or more)
// within radius (at least 0.1) of the view's centre line in the view's tangent units.
bool InGameView(ZWMap* map, const Vec3& p, float radius);

}  // namespace GSActions
