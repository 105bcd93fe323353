#include "vantalib/script/as_rules.h"

#include "vantalib/script/as_object.h"

#include <cmath>

namespace vantalib {

const CASValue& FollowReferences(const CASValue& value) {
    static const CASValue undefined;
    const CASValue* v = &value;
    for (int i = 0; i < 8 && v && v->GetType() == kASReference; ++i) v = v->GetReferenced();
    return (v && v->GetType() != kASReference) ? *v : undefined;
}

bool ToBoolean(const CASValue& value) {
    const CASValue& v = Dereference(value);
    switch (v.GetType()) {
    case kASBoolean: return v.GetBool();
    case kASString:
        if (v.Text().Equals("false")) return false;
        if (v.Text().Equals("true")) return true;
        return ParseNumber(v.Text()) != 0.0f;
    case kASNumber: return v.GetNumber() != 0.0f;
    case kASObject: return v.GetObject() != nullptr;
    case kASNativeFunction: return v.GetNativeFunction() != nullptr;
    case kASScriptFunction: return v.GetScriptFunction() != nullptr;
    default: return false;
    }
}

CPooledString ToStringForVersion(const CASValue& value, int32_t version) {
    if (Dereference(value).GetType() == kASUndefined && version <= 6) return CPooledString();
    return value.ToString();
}

void ToStringForVersionInPlace(CASValue& value, int32_t version) {
    const CPooledString text = ToStringForVersion(value, version);
    value.SetString(text);
}

void AppendToStringForm(CASValue& value, const CPooledString& text) {
    CPooledString form = value.ToString();
    form.Append(text);
    value.SetString(form);
}

void ToNumberInPlace(CASValue& value) { value.SetNumber(value.ToNumber()); }

bool AreEqual(const CASValue& aIn, const CASValue& bIn) {
    const CASValue& a = Dereference(aIn);
    const CASValue& b = Dereference(bIn);
    const bool aAbsent = a.GetType() == kASUndefined || a.GetType() == kASNull;
    const bool bAbsent = b.GetType() == kASUndefined || b.GetType() == kASNull;
    if (aAbsent || bAbsent) return aAbsent && bAbsent;
    switch (a.GetType()) {
    case kASString: return a.Text().Equals(b.ToString());
    case kASNumber: return a.GetNumber() == b.ToNumber();
    case kASBoolean: return a.GetBool() == ToBoolean(b);
    case kASObject: return b.GetType() == kASObject && a.GetObject() == b.GetObject();
    default: return a.GetType() == b.GetType();
    }
}

const char* TypeName(const CASValue& value) {
    const CASValue& v = Dereference(value);
    switch (v.GetType()) {
    case kASUndefined: return "undefined";
    case kASNull: return "null";
    case kASBoolean: return "boolean";
    case kASString: return "string";
    case kASNumber: return "number";
    case kASObject: return (v.GetObject() && v.GetObject()->AsMovie()) ? "movieclip" : "object";
    case kASNativeFunction:
    case kASScriptFunction: return "function";
    default: return "undefined";
    }
}

void TypeOfInPlace(CASValue& value) { value.SetString(TypeName(value)); }

}  // namespace vantalib
