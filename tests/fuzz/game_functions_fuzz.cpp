// Feeds arbitrary argument lists to the global game functions: two bytes pick the row (row mod 361; 0 is
// "FlashCall", whose movie side reads every value it is handed), the rest is a list of script values, each a
// kind byte (mod 5: nil, boolean, number, string, a number read as an integer) and its bytes (a number four
// bytes, a string a length byte and that many bytes, repeated to make long texts). The function runs with an
// empty owners table; every call must end without a crash and without a read past the blocks.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <lua.h>

#include "script/game/game_function_owners.h"
#include "script/game/game_functions.h"
#include "script/lua_manager.h"
#include "script/script_services.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// The movie side of FlashCall: touches every value of the block by the letters it was given.
int ReadingMovieCall(const char*, const char* path, const char* function, const char* letters,
                     const ScriptValueBlock* args, char* resultTypes, int resultTypesSize, ScriptValueBlock* results) {
    size_t sum = std::strlen(path) + std::strlen(function);
    for (int i = 0; letters[i]; ++i) {
        if (letters[i] == 's') sum += std::strlen(args->GetString(i));
        else if (letters[i] == 'f') sum += size_t(args->GetFloat(i) != 0.0f);
        else sum += size_t(args->GetInt(i) & 1);
    }
    if (resultTypesSize >= 2) std::strcpy(resultTypes, sum & 1 ? "s" : "f");
    if (sum & 1) results->AddString(path);
    else results->AddFloat(float(sum));
    return 1;
}

lua_State* State() {
    static bool started = [] {
        g_ScriptServices.registerGlobalGameFuncs = RegisterGameScriptFunctions;
        g_ScriptServices.flashCall = FlashCall;
        g_ScriptGameOwners.movies.call = ReadingMovieCall;
        LuaManager::Init();
        RegisterGameScriptFunctions();
        return true;
    }();
    (void)started;
    return MasterThread().state;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lua_State* L = State();
    if (!L || size < 2) return 0;
    const int row = (data[0] | data[1] << 8) % (kGameScriptFunctionCount + 1);
    const int top = lua_gettop(L);
    lua_getglobal(L, row ? kGameScriptFunctionRows[row - 1].name : "FlashCall");
    if (!lua_isfunction(L, -1)) std::abort();  // every row and FlashCall are globals
    int count = 0;
    size_t at = 2;
    while (at < size && count < 40) {
        const uint8_t kind = data[at++] % 5;
        float number = 0.0f;
        if ((kind == 2 || kind == 4) && at + 4 <= size) std::memcpy(&number, data + at, 4), at += 4;
        switch (kind) {
            case 0: lua_pushnil(L); break;
            case 1: lua_pushboolean(L, at < size ? data[at++] & 1 : 0); break;
            case 2: lua_pushnumber(L, number); break;
            case 3: {
                const size_t n = at < size ? data[at++] : 0;
                const size_t take = n < size - at ? n : size - at;
                std::string text(reinterpret_cast<const char*>(data + at), take);
                at += take;
                // A repeat byte makes a text of up to 255 copies: longer than any value block.
                const size_t repeat = at < size ? data[at++] : 1;
                std::string longText;
                for (size_t i = 0; i < repeat; ++i) longText += text;
                lua_pushlstring(L, longText.data(), longText.size());
                break;
            }
            default: {  // a whole number, held to the int32 range (NaN is 0)
                const double d = number;
                lua_pushnumber(L, d >= 2147483647.0 ? double(INT32_MAX) : d <= -2147483648.0 ? double(INT32_MIN)
                                  : d == d ? double(int32_t(d)) : 0.0);
                break;
            }
        }
        ++count;
    }
    // The movie road: the same values by the row's signature, UTF-16 texts included (Lua passes none).
    if (row) {
        static ScriptValueBlock args, results;
        args.Clear();
        results.Clear();
        int k = 0;
        for (const char* c = kGameScriptFunctionRows[row - 1].signature; *c && *c != ' ' && k < count; ++c, ++k) {
            const int at = top + 2 + k;
            if (*c == 'S' || *c == 's') {
                size_t n = 0;
                const char* text = lua_isstring(L, at) ? lua_tolstring(L, at, &n) : "";
                if (*c == 's') {
                    args.AddString(text);
                    continue;
                }
                std::u16string wide(text, text + (n < 600 ? n : 600));
                for (char16_t& u : wide)
                    if (!u) u = u'?';
                args.AddWideString(reinterpret_cast<const uint16_t*>(wide.c_str()));
            } else if (*c == 'f') {
                args.AddFloat(float(lua_tonumber(L, at)));
            } else {
                const double d = lua_tonumber(L, at);
                args.AddInt(d >= 2147483647.0 ? INT32_MAX : d <= -2147483648.0 ? INT32_MIN : d == d ? int32_t(d) : 0);
            }
        }
        RunGameScriptFunction(row, args, results);
    }
    lua_pcall(L, count, LUA_MULTRET, 0);
    lua_settop(L, top);
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    auto number = [](float f) {
        std::vector<uint8_t> b(4);
        std::memcpy(b.data(), &f, 4);
        return b;
    };
    auto with = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    seeds.Add("health", {1, 0}, {});
    seeds.Add("attribute_int", {18, 0}, with(with({4}, number(1.0f)), {3, 4, 't', 'y', 'p', 'e', 1}));
    seeds.Add("pause_music_long", {96, 0}, {3, 8, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 40});
    seeds.Add("security_cams_extra", {144, 0}, with({2}, number(3.0f)));
    seeds.Add("flash_call", {0, 0}, with({3, 3, 'H', 'U', 'D', 1, 3, 0, 1, 3, 7, 'S', 'e', 't', 'F', 'e', 'a', 'r', 1, 2},
                                         number(0.5f)));
    seeds.Add("flash_call_long_label", {0, 0},
              {3, 3, 'H', 'U', 'D', 1, 3, 0, 1, 3, 11, 'g', 'o', 't', 'o', 'A', 'n', 'd', 'P', 'l', 'a', 'y', 1, 3, 16,
               'f', 'r', 'a', 'm', 'e', 'f', 'r', 'a', 'm', 'e', 'f', 'r', 'a', 'm', 'e', 'x', 200});
    seeds.Add("score_ripple", {0x29, 1}, with(with(with({2}, number(1.0f)), {2}), number(2.0f)));
    // Row 194: four long texts, the choice and the flag; row 358: a sub-node far outside the seven.
    seeds.Add("message_box_long", {0xC2, 0},
              with({3, 4, 'T', 'i', 't', 'l', 100, 3, 0, 1, 3, 5, 'e', 'n', 't', 'r', 'y', 90, 3, 1, 'x', 1, 1, 1},
                   {1, 1}));
    seeds.Add("feedback_sub_node", {0x66, 1}, with(with({2}, number(0.0f)), with({2}, number(1e9f))));
}
