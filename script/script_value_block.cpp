#include "script/script_value_block.h"

#include <cstring>

#include <lua.h>

#include "script/script_log.h"

namespace {

// The value a missing index reads as; never written.
const uint8_t kZeroValue[16] = {};

uint32_t Padded(uint32_t n) { return (n + 3u) & ~3u; }

size_t WideLength(const uint16_t* text) {
    size_t n = 0;
    while (text[n]) ++n;
    return n;
}

}  // namespace

void* ScriptObjectRef::Pointer() const {
    return reinterpret_cast<void*>(uintptr_t(handle) | (uintptr_t(pointerHigh) << 16 << 16));
}

uint8_t* ScriptValueBlock::Append(uint32_t size, const char* kind) {
    if (count < 0 || count >= kScriptValueMax || used < 0 || used > kScriptValueBytes ||
        size > uint32_t(kScriptValueBytes - used)) {
        ScriptLog(1, "Script value block full: %s value refused\n", kind);
        return nullptr;
    }
    uint8_t* at = data + used;
    offsets[count++] = used;
    used += int32_t(size);
    return at;
}

int ScriptValueBlock::AddInt(int32_t value) {
    uint8_t* at = Append(4, "integer");
    if (at) std::memcpy(at, &value, 4);
    return at ? 1 : 0;
}

int ScriptValueBlock::AddFloat(float value) {
    uint8_t* at = Append(4, "float");
    if (at) std::memcpy(at, &value, 4);
    return at ? 1 : 0;
}

uint32_t ScriptValueBlock::Room() const {
    if (count < 0 || count >= kScriptValueMax || used < 0 || used > kScriptValueBytes) return 0;
    return uint32_t(kScriptValueBytes - used) & ~3u;
}

int ScriptValueBlock::AddString(const char* text) {
    if (!text) return 0;
    size_t length = std::strlen(text);
    uint32_t room = Room();
    if (length + 1 > room) {
        if (room < 4) return Append(kScriptValueBytes + 1, "string") ? 1 : 0;
        ScriptLog(1, "Script value block full: string of %zu characters cut to %u\n", length, room - 1);
        length = room - 1;
    }
    uint8_t* at = Append(Padded(uint32_t(length) + 1), "string");
    if (!at) return 0;
    std::memcpy(at, text, length);
    at[length] = 0;
    for (size_t i = 0; i < length; ++i)
        if (at[i] < 32 && at[i] != '\n') at[i] = ' ';
    return 1;
}

int ScriptValueBlock::AddWideString(const uint16_t* text) {
    if (!text) return 0;
    size_t length = WideLength(text);
    uint32_t room = Room();
    if (2 * length + 2 > room) {
        if (room < 4) return Append(kScriptValueBytes + 1, "wide string") ? 1 : 0;
        ScriptLog(1, "Script value block full: wide string of %zu units cut to %u\n", length, (room - 2) / 2);
        length = (room - 2) / 2;
    }
    uint8_t* at = Append(Padded(uint32_t(2 * length) + 2), "wide string");
    if (!at) return 0;
    std::memcpy(at, text, 2 * length);
    at[2 * length] = at[2 * length + 1] = 0;
    return 1;
}

int ScriptValueBlock::AddVector(const Vec4& v) {
    uint8_t* at = Append(16, "vector");
    if (at) std::memcpy(at, &v, 16);
    return at ? 1 : 0;
}

int ScriptValueBlock::AddObjectRef(uint32_t handle, int32_t type, int32_t userValue) {
    ScriptObjectRef ref = {handle, type, userValue, 0};
    uint8_t* at = Append(sizeof ref, "object");
    if (at) std::memcpy(at, &ref, sizeof ref);
    return at ? 1 : 0;
}

int ScriptValueBlock::AddPointer(const void* pointer) {
    uintptr_t p = reinterpret_cast<uintptr_t>(pointer);
    ScriptObjectRef ref = {uint32_t(p), 0, 0, uint32_t(uint64_t(p) >> 32)};
    uint8_t* at = Append(sizeof ref, "object");
    if (at) std::memcpy(at, &ref, sizeof ref);
    return at ? 1 : 0;
}

int ScriptValueBlock::AddTableRef(lua_State* state, int32_t index) {
    ScriptTableRef ref = {state, index, 0};
    uint8_t* at = Append(sizeof ref, "table");
    if (at) std::memcpy(at, &ref, sizeof ref);
    return at ? 1 : 0;
}

int ScriptValueBlock::AddThread(lua_State* thread) {
    ScriptTableRef ref = {thread, 0, 0};
    uint8_t* at = Append(sizeof ref, "thread");
    if (at) std::memcpy(at, &ref, sizeof ref);
    return at ? 1 : 0;
}

void ScriptValueBlock::Read(int i, void* out, uint32_t size) const {
    // A value ends where the next begins (the last at used); a read longer than that is none.
    int32_t end = i + 1 < count && i + 1 < kScriptValueMax ? offsets[i + 1] : used;
    if (i >= 0 && i < count && i < kScriptValueMax && offsets[i] >= 0 && end <= used && used <= kScriptValueBytes &&
        int64_t(offsets[i]) + size <= int64_t(end)) {
        std::memcpy(out, data + offsets[i], size);
        return;
    }
    std::memset(out, 0, size);
}

int32_t ScriptValueBlock::GetInt(int i) const {
    int32_t v;
    Read(i, &v, 4);
    return v;
}

bool ScriptValueBlock::GetBool(int i) const { return GetInt(i) != 0; }

float ScriptValueBlock::GetFloat(int i) const {
    float v;
    Read(i, &v, 4);
    return v;
}

const void* ScriptValueBlock::GetValue(int i) const {
    if (i < 0 || i >= count || i >= kScriptValueMax || offsets[i] < 0 || offsets[i] >= used ||
        used > kScriptValueBytes)
        return kZeroValue;
    return data + offsets[i];
}

const char* ScriptValueBlock::GetString(int i) const {
    const void* v = GetValue(i);
    if (v == kZeroValue) return "";
    // Adders always store the terminator; a block filled otherwise is still read only up to its end.
    const char* text = static_cast<const char*>(v);
    return std::memchr(text, 0, size_t(used - offsets[i])) ? text : "";
}

const uint16_t* ScriptValueBlock::GetWideString(int i) const {
    static const uint16_t kEmpty[1] = {0};
    const void* v = GetValue(i);
    if (v == kZeroValue) return kEmpty;
    const uint8_t* p = static_cast<const uint8_t*>(v);
    for (int32_t at = offsets[i]; at + 1 < used; at += 2, p += 2)
        if (p[0] == 0 && p[1] == 0) return static_cast<const uint16_t*>(v);
    return kEmpty;
}

Vec4 ScriptValueBlock::GetVector(int i) const {
    Vec4 v;
    Read(i, &v, 16);
    return v;
}

ScriptObjectRef ScriptValueBlock::GetObjectRef(int i) const {
    ScriptObjectRef ref;
    Read(i, &ref, sizeof ref);
    return ref;
}

lua_State* ScriptValueBlock::GetThread(int i) const {
    ScriptTableRef ref;
    Read(i, &ref, sizeof ref);
    return ref.state;
}

bool ScriptValueBlock::GetTableRef(int i, ScriptTableRef& out) const {
    if (i < 0 || i >= count) return false;
    Read(i, &out, sizeof out);
    return out.state && lua_type(out.state, out.index) == LUA_TTABLE;
}

void CountSignature(const char* signature, int32_t* argCount, int32_t* resultCount) {
    int32_t counts[2] = {0, 0};
    int side = 0;
    for (const char* c = signature; c && *c; ++c) {
        switch (*c) {
        case 'S': case 'b': case 'f': case 'i': case 'p': case 's': case 't': case 'x': case 'z':
            ++counts[side];
            break;
        case 'v': counts[side] = 0; break;
        case ' ': side = 1; break;
        default: break;
        }
    }
    if (argCount) *argCount = counts[0];
    if (resultCount) *resultCount = counts[1];
}

void FillValueBlockFromArgs(const char* signature, ScriptValueBlock& block, va_list args) {
    block.Clear();
    for (const char* c = signature; c && *c && *c != ' '; ++c) {
        switch (*c) {
        case 'b': case 'i': block.AddInt(va_arg(args, int)); break;
        case 'f': block.AddFloat(float(va_arg(args, double))); break;
        case 's': block.AddString(va_arg(args, const char*)); break;
        case 'p':
            if (const ScriptObjectRef* ref = va_arg(args, const ScriptObjectRef*))
                block.AddObjectRef(ref->handle, ref->type, ref->userValue);
            break;
        case 't':
            if (const ScriptTableRef* ref = va_arg(args, const ScriptTableRef*)) block.AddTableRef(ref->state, ref->index);
            break;
        case 'x': block.AddThread(va_arg(args, lua_State*)); break;
        default: break;
        }
    }
}

void FillValueBlockList(ScriptValueBlock* block, const char* signature, ...) {
    va_list args;
    va_start(args, signature);
    FillValueBlockFromArgs(signature, *block, args);
    va_end(args);
}

int CopyNameBounded(const char* source, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    int n = 0;
    if (source)
        while (n < size - 1 && source[n]) buffer[n] = source[n], ++n;
    buffer[n] = 0;
    return n;
}

// --- Table references -----------------------------------------------------------------------------

bool ScriptTableRef::GetSubTable(const ScriptTableRef& ref, const char* name) {
    lua_State* L = ref.state;
    if (!L || !name) return false;
    int top = lua_gettop(L);
    if (lua_type(L, ref.index) != LUA_TTABLE) return false;
    lua_getfield(L, ref.index, name);
    if (lua_type(L, -1) == LUA_TTABLE) return true;
    lua_settop(L, top);
    return false;
}

bool ScriptTableRef::CreateSubTable(const ScriptTableRef& ref, const char* name) {
    lua_State* L = ref.state;
    if (!L || !name || lua_type(L, ref.index) != LUA_TTABLE) return false;
    int index = ref.index > 0 || ref.index <= LUA_REGISTRYINDEX ? ref.index : lua_gettop(L) + ref.index + 1;
    lua_newtable(L);
    lua_setfield(L, index, name);
    lua_getfield(L, index, name);
    return true;
}

bool ScriptTableRef::EnsureSubTable(const ScriptTableRef& ref, const char* name) {
    return GetSubTable(ref, name) || CreateSubTable(ref, name);
}

bool ScriptTableRef::GetNumberField(const ScriptTableRef& ref, const char* name, float& out) {
    out = 0.0f;
    lua_State* L = ref.state;
    if (!L || !name || lua_type(L, ref.index) != LUA_TTABLE) return false;
    lua_getfield(L, ref.index, name);
    bool ok = lua_isnumber(L, -1) != 0;
    if (ok) out = float(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return ok;
}

bool ScriptTableRef::SetVectorField(const ScriptTableRef& ref, const char* name, const Vec4& v) {
    if (!EnsureSubTable(ref, name)) return false;
    lua_State* L = ref.state;
    const float xyz[3] = {v.x, v.y, v.z};
    for (int k = 0; k < 3; ++k) {
        lua_pushnumber(L, xyz[k]);
        lua_rawseti(L, -2, k + 1);
    }
    lua_pop(L, 1);
    return true;
}

bool ScriptTableRef::GetVectorField(const char* name, const ScriptTableRef& ref, Vec4& out) {
    out = Vec4{0, 0, 0, 0};
    if (!GetSubTable(ref, name)) return false;
    lua_State* L = ref.state;
    float xyz[3];
    for (int k = 0; k < 3; ++k) {
        lua_rawgeti(L, -1, k + 1);
        xyz[k] = lua_isnumber(L, -1) ? float(lua_tonumber(L, -1)) : 0.0f;
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    out = Vec4{xyz[0], xyz[1], xyz[2], 0.0f};
    return true;
}
