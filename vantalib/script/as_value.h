#pragma once
// The script value of movies: a type code, the value's own text (the string of a string value and
// the cache where ToString leaves its result) and a payload. Numbers are 32-bit floats; the
// payload is wide enough for a pointer on every build.
#include "vantalib/script/player_containers.h"
#include "vantalib/script/string_pool.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vantalib {

class CASObjectInterface;
class CASASFunction;
struct CASFunctionCall;
using CASNativeFunction = void (*)(CASFunctionCall* call);

enum CASType : int32_t {
    kASUndefined = 0,
    kASNull = 1,
    kASBoolean = 2,
    kASReference = 3,       // points at a register or local; neither counted nor owned
    kASString = 4,
    kASNumber = 5,
    kASObject = 6,          // counted
    kASNativeFunction = 7,
    kASScriptFunction = 8,  // counted
};

class CASValue {
public:
    CASValue() = default;
    explicit CASValue(float number) : m_type(kASNumber) { m_payload.bits = NumberBits(number); }
    explicit CASValue(int32_t number) : m_type(kASNumber) { m_payload.bits = NumberBits(float(number)); }
    explicit CASValue(const char* text) { SetString(text); }
    explicit CASValue(const uint16_t* text) { SetWideString(text); }
    CASValue(const CASValue& other) {
        if (IsPlainType(other.m_type)) {
            m_type = other.m_type;
            m_payload = other.m_payload;
        } else if (other.m_type == kASString) {
            m_text = other.m_text;
            m_type = kASString;
            m_payload = other.m_payload;
        } else {
            CopyHeld(other);
        }
    }
    CASValue(CASValue&& other) noexcept
        : m_type(other.m_type), m_text(std::move(other.m_text)), m_payload(other.m_payload) {
        other.m_type = kASUndefined;
        other.m_payload = Payload{};
    }
    CASValue& operator=(const CASValue& other) {
        if (this != &other) Assign(other);
        return *this;
    }
    // Types whose copy is their type code and payload: undefined, null, boolean, reference,
    // number, native function.
    static bool IsPlainType(int32_t type) { return uint32_t(type) < 9 && ((1u << type) & 0xAFu) != 0; }
    CASValue& operator=(CASValue&& other) noexcept {
        if (this != &other) {
            Drop();
            m_type = other.m_type;
            m_text = std::move(other.m_text);
            m_payload = other.m_payload;
            other.m_type = kASUndefined;
            other.m_payload = Payload{};
        }
        return *this;
    }
    virtual ~CASValue() {
        if (m_type == kASObject || m_type == kASScriptFunction) Release();
        else m_text.Release();
    }

    CASType GetType() const { return CASType(m_type); }
    // The type after following one reference.
    CASType GetEffectiveType() const {
        if (m_type != kASReference) return CASType(m_type);
        return m_payload.reference ? CASType(m_payload.reference->m_type) : kASUndefined;
    }

    void SetUndefined() { SetType(kASUndefined); }
    void SetNull() { SetType(kASNull); }
    void SetBool(bool value) {
        SetType(kASBoolean);
        m_payload.bits = value ? 1 : 0;
    }
    void SetNumber(float value) {
        SetType(kASNumber);
        m_payload.bits = NumberBits(value);
    }
    void SetString(const CPooledString& text);
    void SetString(const char* text, int32_t length = -1);
    void SetWideString(const uint16_t* text, int32_t length = -1);
    void SetNativeFunction(CASNativeFunction function);
    void SetObject(CASObjectInterface* object);
    void SetScriptFunction(CASASFunction* function);
    void SetReference(CASValue* target);

    // Copies by the source's type; an unknown type code changes nothing.
    void Assign(const CASValue& source) {
        if (IsPlainType(source.m_type) && !HoldsResources()) {
            m_type = source.m_type;
            m_payload = source.m_payload;
        } else if (this != &source) {
            AssignHeld(source);
        }
    }
    // Drops what the value holds (a counted target's reference) and makes it undefined.
    void Release();

    bool GetBool() const { return m_type == kASBoolean && m_payload.boolean; }
    float GetNumber() const { return m_type == kASNumber ? m_payload.number : 0.0f; }
    CASObjectInterface* GetObject() const { return m_type == kASObject ? m_payload.object : nullptr; }
    CASValue* GetReferenced() const { return m_type == kASReference ? m_payload.reference : nullptr; }
    // The function reached by following references, else null.
    CASASFunction* GetScriptFunction() const {
        if (m_type == kASScriptFunction) return m_payload.function;
        return m_type == kASReference ? FollowedScriptFunction() : nullptr;
    }
    CASNativeFunction GetNativeFunction() const {
        if (m_type == kASNativeFunction) return m_payload.native;
        return m_type == kASReference ? FollowedNativeFunction() : nullptr;
    }
    // The string of a string value (no conversion).
    const CPooledString& Text() const { return m_text; }
    // Moves the text out of a value that is about to go, leaving it the empty text.
    CPooledString TakeText() { return std::move(m_text); }

    float ToNumber() const { return m_type == kASNumber ? m_payload.number : ConvertToNumber(); }
    // The text form, left in the value's own text field.
    const CPooledString& ToString() const { return m_type == kASString ? m_text : ConvertToString(); }

private:
    const CASValue* Follow() const;
    float ConvertToNumber() const;
    void CopyHeld(const CASValue& other);
    void AssignHeld(const CASValue& source);
    const CPooledString& ConvertToString() const;
    CASASFunction* FollowedScriptFunction() const;
    CASNativeFunction FollowedNativeFunction() const;
    // Whether releasing has more to do than clearing the fields: a counted target or a text.
    bool HoldsResources() const {
        return m_type == kASObject || m_type == kASScriptFunction || m_text.HasString();
    }
    void SetType(CASType type) {
        Drop();
        m_type = type;
    }
    // Release with the text-only case inline.
    void Drop() {
        if (m_type == kASObject || m_type == kASScriptFunction) {
            Release();
            return;
        }
        m_type = kASUndefined;
        m_payload = Payload{};
        m_text.Release();
    }

    int32_t m_type = kASUndefined;
    mutable CPooledString m_text;
    // Numbers and booleans are written as the whole word: a copy then reads what the last store
    // wrote, at full width.
    static uint64_t NumberBits(float number) {
        static_assert(std::endian::native == std::endian::little, "the float is the low half of the word");
        uint32_t bits;
        std::memcpy(&bits, &number, sizeof bits);
        return bits;
    }
    union Payload {
        uint64_t bits;
        float number;
        bool boolean;
        CASObjectInterface* object;
        CASNativeFunction native;
        CASASFunction* function;
        CASValue* reference;
    } m_payload{};
};

// --- Conversions and the numeric operators (A the top of the stack, B below it) ------------

// Parses text as the C library's atof does (blanks, sign, digits, fraction, exponent); text
// without a leading number gives 0, never NaN.
float ParseNumber(const CPooledString& text);
// Truncation toward zero; NaN and values outside the 32-bit range give -2147483648.
int32_t ToInt32(float value);
// A 1-based frame number as a 0-based index; the lowest number stays the lowest index.
inline int32_t FrameIndexOf(int32_t oneBased) { return oneBased == INT32_MIN ? INT32_MIN : oneBased - 1; }
float ASAdd(const CASValue& b, const CASValue& a);
float ASSubtract(const CASValue& b, const CASValue& a);
float ASMultiply(const CASValue& b, const CASValue& a);
float ASDivide(const CASValue& b, const CASValue& a);
bool ASLess(const CASValue& b, const CASValue& a);
int32_t ASBitAnd(const CASValue& b, const CASValue& a);
int32_t ASBitOr(const CASValue& b, const CASValue& a);
int32_t ASBitXor(const CASValue& b, const CASValue& a);
int32_t ASShiftLeft(const CASValue& b, const CASValue& a);
int32_t ASShiftRight(const CASValue& b, const CASValue& a);
// The unsigned 32-bit result as a float.
float ASShiftRightUnsigned(const CASValue& b, const CASValue& a);

// Decodes NUL-terminated action text of at most `available` bytes (UTF-8 read into 16-bit
// codes, the apostrophe as U+2019) into a string value: wide when an apostrophe or a byte above
// 127 was met, else narrow from the bytes as read. Decoding stops at the terminator, also in the
// middle of a sequence, and at the end of the bytes. Returns the bytes consumed, the terminator
// included.
size_t DecodeActionString(const uint8_t* bytes, size_t available, CASValue& out);

// --- Value-stack pushes ----------------------------------------------------------------------

using CASValueStack = CArray<CASValue>;
bool PushNumber(CASValueStack& stack, int32_t number);
bool PushNumber(CASValueStack& stack, float number);
bool PushBool(CASValueStack& stack, bool value);
bool PushText(CASValueStack& stack, const char* text);
bool PushWideText(CASValueStack& stack, const uint16_t* text);
bool PushString(CASValueStack& stack, const CPooledString& text);
bool PushValue(CASValueStack& stack, const CASValue& value);

}  // namespace vantalib
