#pragma once
// A small generated map for the classes of placed objects: records appended to the current area's
// arrays, handles made in C++ as the game makes them, and expressions evaluated through Lua.
#include <cstring>
#include <string>
#include <vector>

#include <lua.h>

#include "../script_fixture.h"
#include "script/script_object.h"

class PlacedObjectFixture : public ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        MakeMap(2);
        // Vectors and several results as one text: "1,2,3", "nil".
        Run("function V(...) local n = select('#', ...) if n == 0 then return 'none' end local s = '' "
            "for i = 1, n do local v = select(i, ...) if type(v) == 'table' then "
            "v = tostring(v[1] + 0) .. ',' .. tostring(v[2] + 0) .. ',' .. tostring(v[3] + 0) "
            "elseif type(v) == 'number' then v = tostring(v + 0) else v = tostring(v) end "
            "if i > 1 then s = s .. ' ' end s = s .. v end return s end");
    }

    template <class T>
    T* Append(ZWAreaColumn<T>& column) {
        int area = map->GetCurrentArea();
        ++column.count[area];
        EXPECT_EQ(column.GrowToCount(area, 4), 1);
        T* r = column.At(area, column.count[area] - 1);
        std::memset(static_cast<void*>(r), 0, sizeof *r);
        return r;
    }

    // A global of the shared table holding a new object handle (with a user value when not 0).
    void Handle(const char* name, int type, uint32_t handle, int32_t userValue = 0) {
        lua_State* s = L();
        MasterThread().RestoreGlobals();
        PushScriptObject(s, type, handle);
        if (userValue) {
            lua_pushnumber(s, lua_Number(userValue));
            lua_setfield(s, -2, "nUserValue");
        }
        lua_setglobal(s, name);
    }

    // V(expression) as text.
    std::string Eval(const std::string& expression) {
        Run("r = V(" + expression + ")");
        return Global("r");
    }

    struct Case {
        const char* code;      // run first ("" none)
        const char* expected;  // V() of the expression
        const char* expression;
    };
    void RunCases(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            if (*c.code) {
                EXPECT_EQ(Run(c.code), 1) << c.code;
            }
            EXPECT_EQ(Eval(c.expression), c.expected) << c.code << " / " << c.expression;
        }
    }
};
