// The "Game" script class: the global game services that level scripts call without an object.
// Until the class's other functions arrive it holds the start of a sequence of the current area.
#include "app/core/console.h"
#include "camera/sequence/sequence_player.h"
#include "script/classes/script_classes.h"
#include "script/script_log.h"
#include "script/script_runner.h"
#include "world/map.h"

namespace {

ZWSequence* FindScriptSequence(ZWMap* map, const char* name) {
    const int area = map ? map->GetCurrentArea() : -1;
    if (area < 0 || !name) return nullptr;
    return static_cast<ZWSequence*>(map->m_sequences[area].At(map->FindNamedEntry(name), sizeof(ZWSequence)));
}

// "sf v": starts the named sequence at 0 with a step of rate / 30 (a rate of 0 plays at the normal rate).
void GameSequenceStart(ScriptValueBlock& a, ScriptValueBlock&) {
    ZWMap* map = g_ScriptRunner.map ? g_ScriptRunner.map : GetLiveMap();
    const char* name = a.GetString(0);
    ZWSequence* s = FindScriptSequence(map, name);
    if (!s) {
        ScriptLog(0, "Unable to find sequence '%s'", name ? name : "");
        return;
    }
    float step = a.GetFloat(1) * kSequenceStep;
    if (step == 0.0f) step = kSequenceStep;
    SequencePlay(s, map, 0.0f, step);
    ConsolePrint("Sequences: \"%.64s\" started\n", s->name);
}

}  // namespace

namespace {
// The functions of the "Game" class that higher layers add before the scripts start.
ScriptClassFunc g_extraGameFuncs[24];
int g_extraGameFuncCount = 0;
}  // namespace

int AddGameClassFuncs(const ScriptClassFunc* funcs, int count) {
    int added = 0;
    for (int i = 0; i < count && g_extraGameFuncCount < int(sizeof g_extraGameFuncs / sizeof g_extraGameFuncs[0]); ++i)
        g_extraGameFuncs[g_extraGameFuncCount++] = funcs[i], ++added;
    return added;
}

void RegisterGameClass(lua_State* L) {
    static const ScriptClassFunc own[] = {
        QEN_SCRIPT_FUNC("SequenceStart", "Game_SequenceStart", "sf v", GameSequenceStart),
    };
    constexpr int kOwn = int(sizeof own / sizeof own[0]);
    ScriptClassFunc funcs[kOwn + sizeof g_extraGameFuncs / sizeof g_extraGameFuncs[0]];
    for (int i = 0; i < kOwn; ++i) funcs[i] = own[i];
    for (int i = 0; i < g_extraGameFuncCount; ++i) funcs[kOwn + i] = g_extraGameFuncs[i];
    RegisterScriptClassFuncs(L, "Game", funcs, kOwn + g_extraGameFuncCount, nullptr, 0);
}
