#pragma once
// When a value counts as true, when two values are equal, how undefined reads as text in old and
// new movies, and the type names of the typeof action.
#include "vantalib/script/as_value.h"

#include <cstdint>

namespace vantalib {

bool ToBoolean(const CASValue& value);
// Undefined reads "undefined" from version 7 on and as the empty text before.
CPooledString ToStringForVersion(const CASValue& value, int32_t version);
void ToStringForVersionInPlace(CASValue& value, int32_t version);
// The value becomes its own string form with text appended.
void AppendToStringForm(CASValue& value, const CPooledString& text);
void ToNumberInPlace(CASValue& value);
// Equality by the left operand's type: a string compares texts, a number numbers, a boolean truths.
bool AreEqual(const CASValue& a, const CASValue& b);
inline bool AreNotEqual(const CASValue& a, const CASValue& b) { return !AreEqual(a, b); }
const char* TypeName(const CASValue& value);
void TypeOfInPlace(CASValue& value);
// The value a reference reaches (the value itself otherwise); undefined for a broken chain.
const CASValue& FollowReferences(const CASValue& value);
inline const CASValue& Dereference(const CASValue& value) {
    return value.GetType() == kASReference ? FollowReferences(value) : value;
}

}  // namespace vantalib
