#include <gtest/gtest.h>

#include <string>

#include "camera/game_cameras.h"
#include "ai/actors/actor_manager.h"
#include "script_fixture.h"
#include "script/script_object.h"
#include "script/script_services.h"

namespace {

using ScriptObjects = ScriptFixture;

TEST_F(ScriptObjects, EachHandleHasItsOwnFieldsAndInheritsItsClass) {
    lua_State* s = L();
    PushScriptObject(s, kScriptObjectScript, 3);
    lua_setglobal(s, "a");
    PushScriptObject(s, kScriptObjectScript, 3);
    lua_setglobal(s, "b");
    Run("a.nUserValue = 9 seen = tostring(b.nUserValue) name = a:GetClassname() "
        "text = tostring(a) same = rawequal(a, b) class = a:GetClass() == ScriptObject");
    EXPECT_EQ(Global("seen"), "nil");
    EXPECT_EQ(Global("name"), "ScriptObject");
    EXPECT_EQ(Global("text").rfind("userdata: ", 0), 0u);  // no to-text function for this type
    EXPECT_EQ(Global("same"), "false");
    EXPECT_EQ(Global("class"), "true");
    uint32_t handle = 0;
    lua_getglobal(s, "a");
    EXPECT_TRUE(ReadScriptObjectHandle(s, -1, &handle));
    EXPECT_EQ(handle, 3u);
    lua_settop(s, 0);

    EXPECT_EQ(ClassNameToObjectType("PlayerObject"), int(kScriptObjectPlayer));
    EXPECT_EQ(ClassNameToObjectType("playerobject"), 0);
    EXPECT_EQ(ClassNameToObjectType(nullptr), 0);
    EXPECT_EQ(GetObjectTypeName(0), nullptr);
    EXPECT_STREQ(GetObjectTypeName(kScriptObjectFlashMovie), "FlashMovieObject");

    // A type whose class meta is missing from the registry.
    lua_pushstring(s, "ContentObjectMeta");
    lua_pushnil(s);
    lua_rawset(s, LUA_REGISTRYINDEX);
    ScriptLogClear();
    PushScriptObject(s, kScriptObjectContent, 0);
    EXPECT_EQ(LastMessage(1), "Couldn't set metatable for QenObject of type ContentObject");
    lua_settop(s, 0);
}

TEST_F(ScriptObjects, VectorsAreTablesOfThreeNumbers) {
    lua_State* s = L();
    Run("t = {1, '2', x = 3}");
    lua_getglobal(s, "t");
    Vec4 v;
    EXPECT_TRUE(ReadScriptVector(s, -1, v));
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, 2.0f);
    EXPECT_EQ(v.z, 0.0f);
    EXPECT_EQ(v.w, 0.0f);
    EXPECT_FALSE(ReadScriptVector(s, 1000, v));
    PushScriptVector(s, Vec4{4, 5, 6, 7});
    lua_setglobal(s, "p");
    lua_settop(s, 0);
    Run("n = #p k = tostring(p[4]) m = p:Magnitude() > 8.77");
    EXPECT_EQ(Global("n"), "3");
    EXPECT_EQ(Global("k"), "nil");
    EXPECT_EQ(Global("m"), "true");
}

TEST_F(ScriptObjects, HandlesResolveAgainstTheCurrentArea) {
    MakeMap(1);
    ZWMap* m = map.get();
    m->m_content.count[0] = 3;
    ASSERT_TRUE(m->m_content.GrowToCount(0, 4));
    m->m_cameras.count[0] = 2;
    ASSERT_TRUE(m->m_cameras.GrowToCount(0, 4));
    EXPECT_EQ(GetScriptObjectRecord(m, 2, kScriptObjectContent, 0), m->GetContent(2));
    EXPECT_EQ(GetScriptObjectRecord(m, 3, kScriptObjectContent, 0), nullptr);
    EXPECT_EQ(GetScriptObjectRecord(m, 1, kScriptObjectCamera, 0), m->m_cameras.At(0, 1));
    EXPECT_EQ(GetScriptObjectRecord(m, 40, kScriptObjectCamera, 0), reinterpret_cast<void*>(uintptr_t(40)));
    EXPECT_EQ(GetScriptObjectRecord(m, 7, kScriptObjectSound, 1), reinterpret_cast<void*>(uintptr_t(7)));
    EXPECT_EQ(GetScriptObjectRecord(m, 7, kScriptObjectSound, 0), nullptr);
    EXPECT_EQ(GetScriptObjectRecord(m, 0x80000000u, kScriptObjectPlayer, 0), nullptr);
    EXPECT_EQ(GetScriptObjectRecord(m, 5, 16, 0), nullptr);
    EXPECT_EQ(GetScriptObjectRecord(nullptr, 0, kScriptObjectContent, 0), nullptr);
    // A movie handle is a slot of the front end's table, 0 to 11, resolved through the game's service.
    EXPECT_EQ(GetScriptObjectRecord(m, 0, kScriptObjectFlashMovie, 0), nullptr) << "no movie table";
    static int slots[kScriptMovieSlots];
    const ScriptGameServicesTable saved = g_ScriptGameServices;
    g_ScriptGameServices.flashMovieSlot = [](int slot) -> void* { return &slots[slot]; };
    EXPECT_EQ(GetScriptObjectRecord(m, 0, kScriptObjectFlashMovie, 0), &slots[0]);
    EXPECT_EQ(GetScriptObjectRecord(m, 11, kScriptObjectFlashMovie, 0), &slots[11]);
    EXPECT_EQ(GetScriptObjectRecord(m, 12, kScriptObjectFlashMovie, 0), nullptr) << "past the table, not asked";
    EXPECT_EQ(GetScriptObjectRecord(nullptr, 1, kScriptObjectFlashMovie, 0), nullptr) << "no map";
    g_ScriptGameServices = saved;
}

TEST_F(ScriptObjects, GlobalObjectsNameTheCamerasMusicAndLiveActors) {
    MakeMap(1);
    static int dummyCamera;
    map->m_cameraTable[3] = &dummyCamera;
    // The game's cameras and actor table as start-up makes them: the chase camera's slot, the device camera's slot
    // outside the table, one named live actor and one without a name.
    const GameCameraSlots savedSlots = g_GameCameraSlots;
    g_GameCameraSlots.zept = 65;
    CActorManager& actors = *GetActorManager();
    actors.Reset();
    CActor* guard = actors.CreateActor(1, "Guard01");
    ASSERT_NE(guard, nullptr);
    actors.CreateActor(1, "");
    for (int32_t slot : {0, 3}) {
        g_GameCameraSlots.thirdPerson = slot;
        RegisterGlobalScriptObjects();
        uint32_t handle = 1;
        lua_getglobal(L(), "MainCamera");
        ASSERT_TRUE(ReadScriptObjectHandle(L(), -1, &handle));
        EXPECT_EQ(handle, slot ? kCameraSlotHandleBase + 3 : 0u);
        lua_getglobal(L(), "MainFPCamera");
        ASSERT_TRUE(ReadScriptObjectHandle(L(), -1, &handle));
        EXPECT_EQ(handle, 0u);
        lua_settop(L(), 0);
    }
    g_GameCameraSlots = savedSlots;
    Run("music = MainMusic:GetClassname() guard = Guard01:GetClassname()");
    EXPECT_EQ(Global("music"), "MusicObject");
    EXPECT_EQ(Global("guard"), "PlayerObject");
    uint32_t handle = 0;
    lua_getglobal(L(), "Guard01");
    ReadScriptObjectHandle(L(), -1, &handle);
    EXPECT_EQ(handle, uint32_t(guard->m_iId));
    actors.Reset();
    lua_getglobal(L(), "MainMusic");
    ReadScriptObjectHandle(L(), -1, &handle);
    EXPECT_EQ(handle, kMainMusicHandle);
    lua_settop(L(), 0);
}

}  // namespace
