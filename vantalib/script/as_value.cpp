#include "vantalib/script/as_value.h"

#include "vantalib/script/as_object.h"

#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace vantalib {

namespace {

// References point at registers and locals; a chain longer than this is treated as undefined
// rather than followed into a loop.
constexpr int kMaxReferenceChain = 8;

CRefCount* Counted(CASObjectInterface* object) { return object; }
CRefCount* Counted(CASASFunction* function) { return function; }

}  // namespace

// The copy of Assign made directly: a string shares its text, a counted target gains a reference.
void CASValue::CopyHeld(const CASValue& other) {
    switch (other.m_type) {
    case kASString: m_text = other.m_text; break;
    case kASObject:
        if (other.m_payload.object) Counted(other.m_payload.object)->AddRef();
        break;
    case kASScriptFunction:
        if (other.m_payload.function) Counted(other.m_payload.function)->AddRef();
        break;
    case kASUndefined:
    case kASNull:
    case kASBoolean:
    case kASNumber:
    case kASReference:
    case kASNativeFunction: break;
    default: return;
    }
    m_type = other.m_type;
    m_payload = other.m_payload;
}



const CASValue* CASValue::Follow() const {
    const CASValue* v = this;
    for (int i = 0; i < kMaxReferenceChain && v && v->m_type == kASReference; ++i) v = v->m_payload.reference;
    return (v && v->m_type == kASReference) ? nullptr : v;
}

// The new text is made before the old content goes: it may belong to an object the value held.
void CASValue::SetString(const CPooledString& text) {
    CPooledString copy(text);
    SetType(kASString);
    m_text = std::move(copy);
}

void CASValue::SetString(const char* text, int32_t length) {
    CPooledString copy = CPooledString::MakeEmpty(false);
    copy.Assign(text, length);
    SetType(kASString);
    m_text = std::move(copy);
}

void CASValue::SetWideString(const uint16_t* text, int32_t length) {
    CPooledString copy = CPooledString::MakeEmpty(true);
    copy.AssignWide(text, length);
    SetType(kASString);
    m_text = std::move(copy);
}

void CASValue::SetNativeFunction(CASNativeFunction function) {
    SetType(kASNativeFunction);
    m_payload.native = function;
}

void CASValue::SetObject(CASObjectInterface* object) {
    if (object) Counted(object)->AddRef();
    SetType(kASObject);
    m_payload.object = object;
}

void CASValue::SetScriptFunction(CASASFunction* function) {
    if (function) Counted(function)->AddRef();
    SetType(kASScriptFunction);
    m_payload.function = function;
}

void CASValue::SetReference(CASValue* target) {
    SetType(kASReference);
    m_payload.reference = target;
}

void CASValue::AssignHeld(const CASValue& source) {
    switch (source.m_type) {
    case kASUndefined: SetUndefined(); break;
    case kASNull: SetNull(); break;
    case kASBoolean: SetBool(source.m_payload.boolean); break;
    case kASNumber: SetNumber(source.m_payload.number); break;
    case kASString: SetString(source.m_text); break;
    case kASReference: SetReference(source.m_payload.reference); break;
    case kASObject: SetObject(source.m_payload.object); break;
    case kASScriptFunction: SetScriptFunction(source.m_payload.function); break;
    case kASNativeFunction: SetNativeFunction(source.m_payload.native); break;
    default: break;
    }
}

void CASValue::Release() {
    CRefCount* counted = nullptr;
    if (m_type == kASObject && m_payload.object) counted = Counted(m_payload.object);
    if (m_type == kASScriptFunction && m_payload.function) counted = Counted(m_payload.function);
    m_type = kASUndefined;
    m_payload = Payload{};
    if (m_text.HasString()) m_text.Release();
    // Dropped last: the target's destructor may release values of its own.
    if (counted) counted->DropRef();
}

CASASFunction* CASValue::FollowedScriptFunction() const {
    const CASValue* v = Follow();
    return (v && v->m_type == kASScriptFunction) ? v->m_payload.function : nullptr;
}

CASNativeFunction CASValue::FollowedNativeFunction() const {
    const CASValue* v = Follow();
    return (v && v->m_type == kASNativeFunction) ? v->m_payload.native : nullptr;
}

float CASValue::ConvertToNumber() const {
    const CASValue* v = Follow();
    if (!v) return 0.0f;
    switch (v->m_type) {
    case kASBoolean: return v->m_payload.boolean ? 1.0f : 0.0f;
    case kASNumber: return v->m_payload.number;
    case kASString: return ParseNumber(v->m_text);
    case kASObject: {
        if (!v->m_payload.object) return 0.0f;
        const CPooledString text = v->m_payload.object->GetText();
        return text.Length() > 0 ? ParseNumber(text) : 0.0f;
    }
    default: return 0.0f;
    }
}

const CPooledString& CASValue::ConvertToString() const {
    char buffer[64];
    const char* text = "<bad type>";
    const CASValue* v = Follow();
    const int32_t type = v ? v->m_type : kASUndefined;
    switch (type) {
    case kASUndefined: text = "undefined"; break;
    case kASNull: text = "null"; break;
    case kASBoolean: text = v->m_payload.boolean ? "true" : "false"; break;
    case kASString: m_text.Copy(v->m_text); return m_text;
    case kASNumber:
        std::snprintf(buffer, sizeof buffer, "%.14g", double(v->m_payload.number));
        text = buffer;
        break;
    case kASObject: {
        CPooledString objectText = v->m_payload.object ? v->m_payload.object->GetText() : CPooledString();
        if (objectText.Length() > 0) {
            m_text = std::move(objectText);
            return m_text;
        }
        text = "[object Object]";
        break;
    }
    // The whole address: a 64-bit build prints more digits than "0x%X" would.
    case kASNativeFunction:
        std::snprintf(buffer, sizeof buffer, "<c_function 0x%" PRIXPTR ">", uintptr_t(v->m_payload.native));
        text = buffer;
        break;
    case kASScriptFunction:
        std::snprintf(buffer, sizeof buffer, "<as_function 0x%" PRIXPTR ">", uintptr_t(v->m_payload.function));
        text = buffer;
        break;
    default: break;
    }
    m_text = CPooledString::MakeEmpty(false);
    m_text.Assign(text);
    return m_text;
}

// --- Conversions -----------------------------------------------------------------------------

float ParseNumber(const CPooledString& text) {
    const int32_t n = text.Length();
    int32_t i = 0;
    auto at = [&](int32_t k) -> uint32_t { return k < n ? text.CharAt(k) : 0; };
    auto digit = [](uint32_t c) { return c >= '0' && c <= '9'; };
    while (at(i) == ' ' || (at(i) >= '\t' && at(i) <= '\r')) ++i;
    std::string number;
    if (at(i) == '+' || at(i) == '-') number += char(at(i++));
    bool digits = false;
    while (digit(at(i))) {
        number += char(at(i++));
        digits = true;
    }
    if (at(i) == '.') {
        number += char(at(i++));
        while (digit(at(i))) {
            number += char(at(i++));
            digits = true;
        }
    }
    if (!digits) return 0.0f;
    if (at(i) == 'e' || at(i) == 'E') {
        int32_t k = i + 1;
        std::string exponent = "e";
        if (at(k) == '+' || at(k) == '-') exponent += char(at(k++));
        if (digit(at(k))) {
            while (digit(at(k))) exponent += char(at(k++));
            number += exponent;
        }
    }
    return float(std::strtod(number.c_str(), nullptr));
}

int32_t ToInt32(float value) {
    if (!(value > -2147483649.0f && value < 2147483648.0f)) return INT32_MIN;
    return int32_t(value);
}

float ASAdd(const CASValue& b, const CASValue& a) { return b.ToNumber() + a.ToNumber(); }
float ASSubtract(const CASValue& b, const CASValue& a) { return b.ToNumber() - a.ToNumber(); }
float ASMultiply(const CASValue& b, const CASValue& a) { return b.ToNumber() * a.ToNumber(); }
float ASDivide(const CASValue& b, const CASValue& a) { return b.ToNumber() / a.ToNumber(); }
bool ASLess(const CASValue& b, const CASValue& a) { return b.ToNumber() < a.ToNumber(); }
int32_t ASBitAnd(const CASValue& b, const CASValue& a) { return ToInt32(b.ToNumber()) & ToInt32(a.ToNumber()); }
int32_t ASBitOr(const CASValue& b, const CASValue& a) { return ToInt32(b.ToNumber()) | ToInt32(a.ToNumber()); }
int32_t ASBitXor(const CASValue& b, const CASValue& a) { return ToInt32(b.ToNumber()) ^ ToInt32(a.ToNumber()); }

int32_t ASShiftLeft(const CASValue& b, const CASValue& a) {
    return int32_t(uint32_t(ToInt32(b.ToNumber())) << (ToInt32(a.ToNumber()) & 31));
}

int32_t ASShiftRight(const CASValue& b, const CASValue& a) {
    return ToInt32(b.ToNumber()) >> (ToInt32(a.ToNumber()) & 31);
}

namespace {

// Truncation to 64 bits; NaN and values outside the range give the integer indefinite value.
int64_t ToInt64(float value) {
    if (!(value > -9.2233720e18f && value < 9.2233720e18f)) return INT64_MIN;
    return int64_t(value);
}

}  // namespace

float ASShiftRightUnsigned(const CASValue& b, const CASValue& a) {
    const uint32_t value = uint32_t(uint64_t(ToInt64(b.ToNumber())));
    const uint32_t shift = uint32_t(uint64_t(ToInt64(a.ToNumber()))) & 31;
    return float(value >> shift);
}

size_t DecodeActionString(const uint8_t* bytes, size_t available, CASValue& out) {
    std::vector<uint16_t> codes;
    size_t i = 0;
    bool wide = false;
    // The next continuation byte; 0 at the terminator or past the end.
    auto next = [&]() -> uint32_t { return i < available ? bytes[i] : 0; };
    while (i < available && bytes[i] != 0) {
        const uint32_t lead = bytes[i++];
        if (lead == 39) {
            codes.push_back(8217);
            wide = true;
        } else if (lead >= 0x80) {
            wide = true;
            int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
            if (extra == 0) continue;  // a stray continuation byte
            uint32_t c[3] = {0, 0, 0};
            bool cut = false;
            for (int k = 0; k < extra; ++k) {
                c[k] = next();
                if (c[k] == 0) {
                    cut = true;
                    break;
                }
                ++i;
            }
            if (cut) break;
            uint32_t code = 0;
            if (extra == 3) code = (c[0] << 12) | ((c[1] << 6) & 0xFFF) | (c[2] & 0x3F);
            else if (extra == 2) code = (lead << 12) | ((c[0] << 6) & 0xFFF) | (c[1] & 0x3F);
            else code = ((lead << 6) & 0xFFF) | (c[0] & 0x3F);
            codes.push_back(uint16_t(code));
        } else {
            codes.push_back(uint16_t(lead));
        }
    }
    const size_t textEnd = i;
    // Skip the rest of a sequence cut by the terminator.
    while (i < available && bytes[i] != 0) ++i;
    const size_t consumed = i < available ? i + 1 : i;
    if (wide) {
        codes.push_back(0);
        out.SetWideString(codes.data(), int32_t(codes.size() - 1));
    } else {
        out.SetString(reinterpret_cast<const char*>(bytes), int32_t(textEnd));
    }
    return consumed;
}

// --- Value-stack pushes ----------------------------------------------------------------------

bool PushNumber(CASValueStack& stack, int32_t number) { return stack.Append(CASValue(number)); }
bool PushNumber(CASValueStack& stack, float number) { return stack.Append(CASValue(number)); }

bool PushBool(CASValueStack& stack, bool value) {
    CASValue v;
    v.SetBool(value);
    return stack.Append(std::move(v));
}

bool PushText(CASValueStack& stack, const char* text) { return stack.Append(CASValue(text)); }
bool PushWideText(CASValueStack& stack, const uint16_t* text) { return stack.Append(CASValue(text)); }

bool PushString(CASValueStack& stack, const CPooledString& text) {
    CASValue v;
    v.SetString(text);
    return stack.Append(std::move(v));
}

bool PushValue(CASValueStack& stack, const CASValue& value) { return stack.Append(value); }

}  // namespace vantalib
