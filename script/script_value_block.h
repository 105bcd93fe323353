#pragma once
// The script value block: the one fixed-size record through which every call between the game and
// scripts passes its values, and the signature strings that describe them.
//
// Signature letters: b boolean, i integer, f float, s string, S UTF-16 string, z vector, p object
// reference, t table reference, x Lua thread, v none. A signature is the argument letters, one
// blank, then the result letters ("zz z", "iss t"); v sets its side back to none, any other
// character is ignored. A missing value reads as its kind's default.
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "app/core/maths.h"

struct lua_State;

constexpr int kScriptValueMax = 8;
constexpr int kScriptValueBytes = 1024;

// An object handle with its type (0..15, 0 an untyped pointer) and a user value. A type-0
// reference carries a raw pointer: its low word in the handle, its high word beside it.
struct ScriptObjectRef {
    uint32_t handle;
    int32_t type;
    int32_t userValue;
    uint32_t pointerHigh;

    void* Pointer() const;
};
static_assert(sizeof(ScriptObjectRef) == 16);

// A table (or any value) on a Lua stack.
struct ScriptTableRef {
    lua_State* state;
    int32_t index;
    int32_t spare;

    // Looks field name of the table up (with metamethods); a table stays pushed and gives true,
    // anything else restores the stack and gives false.
    static bool GetSubTable(const ScriptTableRef& ref, const char* name);
    // Stores a new empty table under name (with metamethods) and pushes it; false unless the
    // reference names a table.
    static bool CreateSubTable(const ScriptTableRef& ref, const char* name);
    static bool EnsureSubTable(const ScriptTableRef& ref, const char* name);
    // out = the field as a number (0 when it is none); the stack is restored.
    static bool GetNumberField(const ScriptTableRef& ref, const char* name, float& out);
    // Ensures the sub-table and writes x, y, z as its elements 1, 2, 3.
    static bool SetVectorField(const ScriptTableRef& ref, const char* name, const Vec4& v);
    // out = (element 1, 2, 3, 0) of the sub-table (non-numbers 0); false and zero without it.
    static bool GetVectorField(const char* name, const ScriptTableRef& ref, Vec4& out);
};
static_assert(sizeof(void*) != 8 || sizeof(ScriptTableRef) == 16);

struct ScriptValueBlock {
    uint8_t data[kScriptValueBytes];
    int32_t offsets[kScriptValueMax];
    int32_t count;
    int32_t used;

    void Clear() { count = used = 0; }

    // Adders append one value at `used`, padded to a multiple of 4 bytes. A value that would
    // be the ninth or would pass the 1024 data bytes is refused (0) with a warning in the script
    // messages; a string is cut to the room left instead (its terminator kept) while any is left.
    int AddInt(int32_t value);
    int AddFloat(float value);
    // Null adds nothing. Bytes below 32 other than line feed become blanks in the copy.
    int AddString(const char* text);
    // Null adds nothing; the UTF-16 units and their terminator are copied unchanged.
    int AddWideString(const uint16_t* text);
    int AddVector(const Vec4& v);
    int AddObjectRef(uint32_t handle, int32_t type, int32_t userValue);
    int AddPointer(const void* pointer);
    int AddTableRef(lua_State* state, int32_t index);
    int AddThread(lua_State* thread);

    // Readers: an index that is not below count is a missing value.
    int32_t GetInt(int i) const;
    bool GetBool(int i) const;
    float GetFloat(int i) const;
    const char* GetString(int i) const;       // "" when missing
    const uint16_t* GetWideString(int i) const;  // an empty text when missing
    Vec4 GetVector(int i) const;
    ScriptObjectRef GetObjectRef(int i) const;  // null handle, type 0 when missing
    lua_State* GetThread(int i) const;
    // Address of value i, or of a shared block of 16 zero bytes when missing.
    const void* GetValue(int i) const;
    // False when missing; otherwise out is the reference, true only for a table on a live state.
    bool GetTableRef(int i, ScriptTableRef& out) const;

private:
    // Bytes left for a new value (a multiple of 4), 0 when eight values are held.
    uint32_t Room() const;
    // Reserves size bytes for a new value; null (with a warning) when it does not fit.
    uint8_t* Append(uint32_t size, const char* kind);
    // Copies size bytes of value i into out; zero when missing or shorter than size.
    void Read(int i, void* out, uint32_t size) const;
};
static_assert(sizeof(ScriptValueBlock) == 1064);

// Counts the letters of each side of a signature.
void CountSignature(const char* signature, int32_t* argCount, int32_t* resultCount);
// The argument letters of a signature fill the block from a variadic list: b and i take an int,
// f a double, s a text pointer, p a ScriptObjectRef pointer, t a ScriptTableRef pointer, x a
// thread pointer; the other letters take nothing.
void FillValueBlockFromArgs(const char* signature, ScriptValueBlock& block, va_list args);
// The same with the arguments given directly. The list form takes the block by pointer and the signature last:
// va_start needs a last named parameter of a type the arguments would promote to, never a reference.
void FillValueBlockList(ScriptValueBlock* block, const char* signature, ...);
template <typename... Args>
void FillValueBlock(const char* signature, ScriptValueBlock& block, Args... args) {
    FillValueBlockList(&block, signature, args...);
}

// Copies at most size - 1 characters and a terminator; the number copied (0 for a null source).
int CopyNameBounded(const char* source, char* buffer, int size);
