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

void RegisterGameClass(lua_State* L) {
    static const ScriptClassFunc funcs[] = {
        QEN_SCRIPT_FUNC("SequenceStart", "Game_SequenceStart", "sf v", GameSequenceStart),
    };
    RegisterScriptClassFuncs(L, "Game", funcs, int(sizeof funcs / sizeof funcs[0]), nullptr, 0);
}
