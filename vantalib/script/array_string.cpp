#include "vantalib/script/array_string.h"

#include "vantalib/movie/character.h"
#include "vantalib/script/as_calls.h"
#include "vantalib/script/as_rules.h"
#include "vantalib/script/interpreter.h"

#include <cstdlib>
#include <string>
#include <utility>

namespace vantalib {

namespace {

CASArrayObject* ThisArray(CASFunctionCall* call) {
    return call->self ? dynamic_cast<CASArrayObject*>(call->self) : nullptr;
}

int32_t IndexArg(const CASFunctionCall& call, int32_t i) { return ToInt32(CallArgument(call, i).ToNumber()); }

void SetResultArray(CASFunctionCall* call, CASArrayObject* array) {
    CASValue v;
    v.SetObject(array);
    if (call->result) *call->result = v;
}

CPooledString Joined(const CArray<CASValue>& elements, const CPooledString& separator) {
    CPooledString out;
    for (int32_t i = 0; i < elements.Count(); ++i) {
        if (i > 0) out.Append(separator);
        out.Append(elements[i].ToString());
        if (!ChargeActions(1)) break;
    }
    return out;
}

// The exchange sort of every sort: a swap when element i is greater than element j.
template <typename Greater>
void ExchangeSort(CArray<CASValue>& e, Greater&& greater) {
    for (int32_t i = 0; i + 1 < e.Count(); ++i)
        for (int32_t j = i + 1; j < e.Count(); ++j) {
            if (!ChargeActions(1)) return;
            if (greater(e[i], e[j])) std::swap(e[i], e[j]);
        }
}

void Concat(CASFunctionCall* call) {
    CASArrayObject* self = ThisArray(call);
    if (!self) return;
    auto* out = new CASArrayObject;
    SetResultArray(call, out);
    out->elements = self->elements;
    for (int32_t i = 0; i < call->argumentCount && out->elements.Count() < kMaxArrayElements; ++i)
        out->elements.Append(CASValue(CallArgument(*call, i)));
    if (!call->result) delete out;
}

void Push(CASFunctionCall* call) {
    CASArrayObject* self = ThisArray(call);
    if (!self) return;
    for (int32_t i = 0; i < call->argumentCount && self->elements.Count() < kMaxArrayElements; ++i)
        self->elements.Append(CASValue(CallArgument(*call, i)));
    if (call->result) call->result->SetNumber(float(self->elements.Count()));
}

void Pop(CASFunctionCall* call) {
    CASArrayObject* self = ThisArray(call);
    if (!self || self->elements.Empty()) return;
    CASValue last(std::move(self->elements.Last()));
    self->elements.Pop(1);
    if (call->result) *call->result = std::move(last);
}

void Shift(CASFunctionCall* call) {
    CASArrayObject* self = ThisArray(call);
    if (!self || self->elements.Empty()) return;
    CASValue first(std::move(self->elements[0]));
    self->elements.EraseAt(0);
    if (call->result) *call->result = std::move(first);
}

void Unshift(CASFunctionCall* call) {
    CASArrayObject* self = ThisArray(call);
    if (!self) return;
    for (int32_t i = call->argumentCount - 1; i >= 0; --i)
        if (self->elements.Count() < kMaxArrayElements) self->elements.InsertAt(0, CASValue(CallArgument(*call, i)));
    if (call->result) call->result->SetNumber(float(self->elements.Count()));
}

// Positions are clamped to the elements: a negative start counts from the end.
void Splice(CASFunctionCall* call) {
    CASArrayObject* self = ThisArray(call);
    if (!self || call->argumentCount < 1) return;
    const int32_t count = self->elements.Count();
    int32_t start = IndexArg(*call, 0);
    if (start < 0) start = start < -count ? 0 : start + count;
    if (start > count) start = count;
    int32_t k = call->argumentCount >= 2 ? IndexArg(*call, 1) : count - start;
    if (k > count - start) k = count - start;
    for (int32_t i = 0; i < k; ++i) self->elements.EraseAt(start);
    for (int32_t i = 2; i < call->argumentCount && self->elements.Count() < kMaxArrayElements; ++i)
        self->elements.InsertAt(start + i - 2, CASValue(CallArgument(*call, i)));
}

void Join(CASFunctionCall* call) {
    CASArrayObject* self = ThisArray(call);
    if (!self || !call->result) return;
    const CPooledString separator =
        call->argumentCount >= 1 ? CPooledString(CallArgument(*call, 0).ToString()) : CPooledString(", ");
    call->result->SetString(Joined(self->elements, separator));
}

void ToStringMethod(CASFunctionCall* call) {
    CASArrayObject* self = ThisArray(call);
    if (!self || !call->result) return;
    call->result->SetString(Joined(self->elements, CPooledString(",")));
}

void Slice(CASFunctionCall* call) {
    CASArrayObject* self = ThisArray(call);
    if (!self) return;
    const int32_t count = self->elements.Count();
    int64_t start = IndexArg(*call, 0);
    int64_t end = call->argumentCount == 2 ? IndexArg(*call, 1) : -1;
    if (start < 0) start += count;
    if (end < 0) end += count;
    if (end < start) std::swap(start, end);
    if (start < 0) start = 0;
    if (end >= count) end = count - 1;
    auto* out = new CASArrayObject;
    SetResultArray(call, out);
    for (int64_t i = start; i <= end; ++i) out->elements.Append(self->elements[int32_t(i)]);
    if (!call->result) delete out;
}

void Reverse(CASFunctionCall* call) {
    CASArrayObject* self = ThisArray(call);
    if (!self) return;
    for (int32_t i = 0, j = self->elements.Count() - 1; i < j; ++i, --j) std::swap(self->elements[i], self->elements[j]);
}

void Sort(CASFunctionCall* call) {
    CASArrayObject* self = ThisArray(call);
    if (!self) return;
    CRef<CASArrayObject> hold(self);
    if (call->argumentCount == 0) {
        ExchangeSort(self->elements, [](const CASValue& a, const CASValue& b) {
            return CPooledString(a.ToString()).Compare(b.ToString()) > 0;
        });
        return;
    }
    const CASValue compare(CallArgument(*call, 0));
    if (!compare.GetNativeFunction() && !compare.GetScriptFunction()) return;
    CASEnvironment* env = call->environment;
    if (!env) return;
    // Sorted on a copy: the compare function may change the array.
    CArray<CASValue> work(self->elements);
    ExchangeSort(work, [&](const CASValue& a, const CASValue& b) {
        CASValueStack& stack = env->GetStack();
        const int32_t height = stack.Count();
        stack.Append(b);
        stack.Append(a);
        CASValue result;
        CallFunctionValue(compare, &result, *env, self, 2, stack.Count() - 1);
        if (stack.Count() > height) stack.Pop(stack.Count() - height);
        return ToInt32(result.ToNumber()) > 0;
    });
    self->elements = std::move(work);
}

void SortOn(CASFunctionCall* call) {
    CASArrayObject* self = ThisArray(call);
    if (!self || call->argumentCount < 1) return;
    CRef<CASArrayObject> hold(self);
    const CPooledString field(CallArgument(*call, 0).ToString());
    CArray<CASValue> work(self->elements);
    ExchangeSort(work, [&](const CASValue& a, const CASValue& b) {
        CASObjectInterface* oa = a.GetObject();
        CASObjectInterface* ob = b.GetObject();
        if (!oa || !ob) return false;
        CASValue ka, kb;
        oa->GetMember(field, ka, true);
        ob->GetMember(field, kb, true);
        return CPooledString(ka.ToString()).Compare(kb.ToString()) > 0;
    });
    self->elements = std::move(work);
}

struct Method {
    const char* name;
    CASNativeFunction function;
};
const Method kArrayMethods[] = {
    {"concat", Concat}, {"push", Push},   {"pop", Pop},           {"splice", Splice},
    {"join", Join},     {"toString", ToStringMethod}, {"slice", Slice}, {"shift", Shift},
    {"unshift", Unshift}, {"sortOn", SortOn}, {"sort", Sort},      {"reverse", Reverse},
};

// --- String objects --------------------------------------------------------------------------

CASStringObject* ThisString(CASFunctionCall* call) {
    return call->self ? dynamic_cast<CASStringObject*>(call->self) : nullptr;
}

void StringObjectToString(CASFunctionCall* call) {
    if (CASStringObject* s = ThisString(call))
        if (call->result) call->result->SetString(s->text);
}

template <const char* Name>
void StringObjectMethod(CASFunctionCall* call) {
    CASStringObject* s = ThisString(call);
    CallStringMethod(CPooledString(Name), call, s ? s->text : CPooledString());
}
constexpr char kFromCharCode[] = "fromCharCode";
constexpr char kCharCodeAt[] = "charCodeAt";
constexpr char kCharAt[] = "charAt";
constexpr char kLastIndexOf[] = "lastIndexOf";

}  // namespace

bool ArrayIndexOfName(const CPooledString& name, int32_t& index) {
    const std::string text = ToPrintable(name);
    const long v = std::strtol(text.c_str(), nullptr, 10);
    if (v == 0 && text != "0") return false;
    index = (v > INT32_MAX || v < INT32_MIN) ? -1 : int32_t(v);
    return true;
}

void CASArrayObject::SetMember(const CPooledString& name, const CASValue& value) {
    const CASValue& v = Dereference(value);
    const CASType type = v.GetType();
    int32_t index = 0;
    const bool elementType = type == kASBoolean || type == kASString || type == kASNumber || type == kASObject ||
                             type == kASScriptFunction;
    if (elementType && ArrayIndexOfName(name, index)) {
        // Negative indices and indices past the limit name no element: ignored.
        if (index < 0 || index >= kMaxArrayElements) return;
        if (index >= elements.Count() && !elements.Resize(index + 1)) return;
        elements[index] = v;
        return;
    }
    CASObject::SetMember(name, v);
}

bool CASArrayObject::GetMember(const CPooledString& name, CASValue& value, bool inherit) {
    int32_t index = 0;
    if (ArrayIndexOfName(name, index)) {
        const CASValue* e = elements.At(index);
        if (!e) return false;
        value = *e;
        return true;
    }
    if (name.Equals("length")) {
        value.SetNumber(float(elements.Count()));
        return true;
    }
    for (const Method& m : kArrayMethods)
        if (name.Equals(m.name)) {
            value.SetNativeFunction(m.function);
            return true;
        }
    return CASObject::GetMember(name, value, inherit);
}

void ArrayConstructor(CASFunctionCall* call) {
    auto* array = new CASArrayObject;
    SetResultArray(call, array);
    if (call->argumentCount == 1 && CallArgument(*call, 0).GetType() == kASNumber) {
        int32_t n = ToInt32(CallArgument(*call, 0).GetNumber());
        if (n < 0) n = 0;
        if (n > kMaxArrayElements) n = kMaxArrayElements;
        array->elements.Resize(n);
    } else {
        for (int32_t i = 0; i < call->argumentCount; ++i) {
            CPooledString name;
            name.AssignInt(i);
            array->SetMember(name, CallArgument(*call, i));
        }
    }
    if (!call->result) delete array;
}

void StringConstructor(CASFunctionCall* call) {
    auto* object = new CASStringObject;
    CASValue v;
    v.SetObject(object);
    if (call->argumentCount >= 1) {
        object->text = CallArgument(*call, 0).ToString();
        InternText(object->text);
    }
    object->PutNative("toString", StringObjectToString);
    object->PutNative("fromCharCode", StringObjectMethod<kFromCharCode>);
    object->PutNative("charCodeAt", StringObjectMethod<kCharCodeAt>);
    object->PutNative("charAt", StringObjectMethod<kCharAt>);
    object->PutNative("lastIndexOf", StringObjectMethod<kLastIndexOf>);
    if (call->result) *call->result = v;
}

void CallStringMethod(const CPooledString& method, CASFunctionCall* call, const CPooledString& text) {
    CASValue* result = call->result;
    if (!result) return;
    const int32_t length = text.Length();
    const int32_t argc = call->argumentCount;
    if (method.Equals("charCodeAt")) {
        const int32_t i = IndexArg(*call, 0);
        result->SetNumber(float(i >= 0 && i < length ? text.CharAt(i) : 0));
    } else if (method.Equals("charAt")) {
        const int32_t i = IndexArg(*call, 0);
        CPooledString c = CPooledString::MakeEmpty(text.IsWide());
        if (i >= 0 && i < length) {
            c = text;
            c.Keep(1, i);
        }
        result->SetString(c);
    } else if (method.Equals("fromCharCode")) {
        CPooledString out = CPooledString::MakeEmpty(true);
        for (int32_t i = 0; i < argc; ++i) {
            const uint16_t c[2] = {uint16_t(ToInt32(CallArgument(*call, i).ToNumber()) & 0xFFFF), 0};
            out.AppendWideText(c, 1);
        }
        result->SetString(out);
    } else if (method.Equals("toUpperCase") || method.Equals("toLowerCase")) {
        CPooledString out(text);
        if (method.Equals("toUpperCase")) out.ToUpper();
        else out.ToLower();
        result->SetString(out);
    } else if (method.Equals("indexOf")) {
        if (argc < 1) {
            result->SetNumber(-1.0f);
            return;
        }
        const CPooledString needle(CallArgument(*call, 0).ToString());
        int32_t start = argc >= 2 ? IndexArg(*call, 1) : 0;
        if (start < 0) start = 0;
        int32_t at = -1;
        result->SetNumber(start <= length && text.Find(needle, start, at) ? float(at) : -1.0f);
    } else if (method.Equals("substring")) {
        int32_t a = argc >= 1 ? IndexArg(*call, 0) : 0;
        int32_t b = argc >= 2 ? IndexArg(*call, 1) : length;
        a = a < 0 ? 0 : (a > length ? length : a);
        b = b < 0 ? 0 : (b > length ? length : b);
        if (b < a) std::swap(a, b);
        CPooledString out(text);
        out.Keep(b - a, a);
        result->SetString(out);
    } else if (method.Equals("substr")) {
        int32_t start = argc >= 1 ? IndexArg(*call, 0) : 0;
        if (start < 0) {
            start = start < -length ? 0 : start + length;
        }
        if (start > length) start = length;
        int32_t count = argc >= 2 ? IndexArg(*call, 1) : length;
        if (count < 0) {
            result->SetString(CPooledString());
            return;
        }
        if (count > length - start) count = length - start;
        CPooledString out(text);
        out.Keep(count, start);
        result->SetString(out);
    } else if (method.Equals("getDepth")) {
        CASObjectInterface* o = ObjectOfValue(CallArgument(*call, 0));
        auto* clip = o ? dynamic_cast<CCHARACTER*>(o->AsMovie()) : nullptr;
        if (clip) result->SetNumber(float(clip->GetDepth()));
    }
}

}  // namespace vantalib
