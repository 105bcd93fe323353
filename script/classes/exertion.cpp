#include "script/classes/exertion.h"

#include <cstring>

#include "app/input.h"
#include "script/classes/script_classes.h"

ExertionState g_ExertionState;

namespace {

// Clears the model; drain and reward are tuning and stay.
void ResetModel(ExertionState& s) {
    std::memset(s.history, 0, sizeof s.history);
    s.historyIndex = 0;
    s.strokeState = 0;
    s.rawExertion = s.smoothedExertion = s.scriptedExertion = 0.0f;
    s.drainAccumulator = s.rhythm = s.gracePeriod = s.graceTimer = 0.0f;
    s.idleCount = 0;
    s.pressThreshold = 0.7f;
    s.releaseThreshold = 0.3f;
}

ExertionState& E() { return g_ExertionState; }

void ExertionScripted(ScriptValueBlock& a, ScriptValueBlock&) {
    E().scripted = a.GetBool(0) ? 1u : 0u;
    if (!E().scripted) ResetModel(E());
}
void ExertionIsScripted(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(E().scripted ? 1 : 0); }
void ExertionSetExertion(ScriptValueBlock& a, ScriptValueBlock&) {
    float v = a.GetFloat(0);
    if (IsFiniteScriptNumber(v)) E().scriptedExertion = FloatClamp(v, 0.0f, 1.0f);
}
void ExertionGetExertion(ScriptValueBlock&, ScriptValueBlock& r) {
    r.AddFloat(E().scripted ? E().scriptedExertion : E().smoothedExertion);
}
void ExertionSetPressRelease(ScriptValueBlock& a, ScriptValueBlock&) {
    float p = a.GetFloat(0), q = a.GetFloat(1);
    if (!IsFiniteScriptNumber(p) || !IsFiniteScriptNumber(q)) return;
    p = FloatClamp(p, 0.0f, 1.0f), q = FloatClamp(q, 0.0f, 1.0f);
    E().pressThreshold = p > q ? p : q;
    E().releaseThreshold = q;
}
void ExertionGetPressRelease(ScriptValueBlock&, ScriptValueBlock& r) {
    r.AddFloat(E().pressThreshold);
    r.AddFloat(E().releaseThreshold);
}
void ExertionSetGracePeriod(ScriptValueBlock& a, ScriptValueBlock&) {
    float v = a.GetFloat(0);
    if (IsFiniteScriptNumber(v)) E().gracePeriod = v < 0.0f ? 0.0f : v;
}
void ExertionGetGracePeriod(ScriptValueBlock&, ScriptValueBlock& r) { r.AddFloat(E().gracePeriod); }
void ExertionSetDrainReward(ScriptValueBlock& a, ScriptValueBlock&) {
    float d = a.GetFloat(0), w = a.GetFloat(1);
    if (!IsFiniteScriptNumber(d) || !IsFiniteScriptNumber(w)) return;
    E().drain = d < 0.0f ? 0.0f : d;
    E().reward = w < 0.0f ? 0.0f : w;
}
void ExertionGetDrainReward(ScriptValueBlock&, ScriptValueBlock& r) {
    r.AddFloat(E().drain);
    r.AddFloat(E().reward);
}
void ExertionActual(ScriptValueBlock&, ScriptValueBlock& r) { r.AddFloat(E().smoothedExertion); }

}  // namespace

void ResetExertionState(ExertionState& state) {
    std::memset(&state, 0, sizeof state);
    state.reward = 0.2f;
    state.drain = 0.00275f;
    state.releaseThreshold = 0.3f;
    state.pressThreshold = 0.7f;
    state.inputSource = 11;
}

bool DetectExertionStroke(ExertionState& s) {
    float v = ReadInputSource(&g_InputActionMap, s.inputSource).x;
    switch (s.strokeState) {
    case 0:
        if (v != 0.0f) s.strokeState = 2;
        return false;
    case 2:
        if (v < s.pressThreshold) return false;
        s.strokeState = 8;
        return true;
    case 8:
        if (v > s.releaseThreshold) return false;
        s.strokeState = 2;
        return true;
    default: return false;
    }
}

void UpdateExertion(ExertionState& s, float steps) {
    float t = steps * (1.0f / 30.0f);
    bool stroke = DetectExertionStroke(s);
    float d = t * 0.5f;
    if (d > s.rawExertion - s.smoothedExertion) s.smoothedExertion = s.rawExertion;
    else s.smoothedExertion += d;
    s.smoothedExertion = FloatClamp(s.smoothedExertion, 0.0f, 1.0f);
    if (stroke) {
        s.graceTimer = s.gracePeriod;
        s.rawExertion += s.rhythm * s.reward;
        s.drainAccumulator = 0.0f;
        s.idleCount = 0;
    } else if (s.graceTimer <= 0.0f) {
        s.drainAccumulator += s.drain * steps;
        if (++s.idleCount > 10) {
            s.strokeState = 0;
            s.idleCount = 0;
        }
    }
    if (s.graceTimer <= 0.0f) {
        s.rawExertion -= s.drainAccumulator * steps;
    } else {
        s.graceTimer -= t;
        if (s.graceTimer < 0.0f) s.graceTimer = 0.0f;
        if (!stroke) return;
    }
    if (s.rawExertion < 0.0f) {
        s.rawExertion = 0.0f;
        s.drainAccumulator = 0.0f;
    } else if (s.rawExertion > 1.0f) {
        s.rawExertion = 1.0f;
    }
    s.history[s.historyIndex % 10] = stroke ? 1 : 0;
    s.historyIndex = uint8_t((s.historyIndex + 1) % 10);
    int sum = 0;
    for (uint8_t h : s.history) sum += h;
    s.rhythm = float(sum) * 0.1f;
}

void RegisterExertionClass(lua_State* L) {
    static const ScriptClassFunc funcs[] = {
        QEN_SCRIPT_FUNC("SetScripted", "Exertion_Scripted", "b v", ExertionScripted),
        QEN_SCRIPT_FUNC("IsScripted", "Exertion_IsScripted", "v b", ExertionIsScripted),
        QEN_SCRIPT_FUNC("SetExertion", "Exertion_SetExertion", "f v", ExertionSetExertion),
        QEN_SCRIPT_FUNC("GetExertion", "Exertion_GetExertion", "v f", ExertionGetExertion),
        QEN_SCRIPT_FUNC("SetPressRelease", "Exertion_SetPressRelease", "ff v", ExertionSetPressRelease),
        QEN_SCRIPT_FUNC("GetPressRelease", "Exertion_GetPressRelease", "v ff", ExertionGetPressRelease),
        QEN_SCRIPT_FUNC("SetGracePeriod", "Exertion_SetGracePeriod", "f v", ExertionSetGracePeriod),
        QEN_SCRIPT_FUNC("GetGracePeriod", "Exertion_GetGracePeriod", "v f", ExertionGetGracePeriod),
        QEN_SCRIPT_FUNC("SetDrainReward", "Exertion_SetDrainReward", "ff v", ExertionSetDrainReward),
        QEN_SCRIPT_FUNC("GetDrainReward", "Exertion_GetDrainReward", "v ff", ExertionGetDrainReward),
        QEN_SCRIPT_FUNC("GetActualExertion", "Exertion_ActualExertion", "v f", ExertionActual),
    };
    RegisterScriptClassFuncs(L, "Exertion", funcs, int(sizeof funcs / sizeof funcs[0]), nullptr, 0);
}
