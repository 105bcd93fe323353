#pragma once
// The Array class and the string methods: arrays answer element indices, "length" and their
// method names themselves; string values, the String constructor and String objects share one
// method dispatcher.
#include "vantalib/script/as_object.h"

#include <cstdint>

namespace vantalib {

// Elements beyond this count are refused (an index past it is ignored), so a script cannot ask
// for unbounded memory.
inline constexpr int32_t kMaxArrayElements = 1 << 14;

class CASArrayObject : public CASObject {
public:
    void SetMember(const CPooledString& name, const CASValue& value) override;
    bool GetMember(const CPooledString& name, CASValue& value, bool inherit) override;

    CArray<CASValue> elements;
};

class CASStringObject : public CASObject {
public:
    CPooledString text;  // interned; none until the constructor is given a text
};

// The index a member name stands for: atoi of the text when not 0, or 0 for the text "0";
// false when the name is no index.
bool ArrayIndexOfName(const CPooledString& name, int32_t& index);

void ArrayConstructor(CASFunctionCall* call);
void StringConstructor(CASFunctionCall* call);
// Answers a string method called on text; unknown names leave the result undefined.
void CallStringMethod(const CPooledString& method, CASFunctionCall* call, const CPooledString& text);

}  // namespace vantalib
