// Rows 310-360: skippable cut-scenes, the cheats and the HUD's visibility, graph-script variables, the
// tutorial texts and video, the challenge room; the motion-controller and pointer rows this platform answers
// with fixed values, the pointer dead zone, the mouse, and the feedback screen's topic tree and report.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/input.h"
#include "game/feedback.h"
#include "game/game_flow.h"
#include "game/menu_state.h"
#include "script/classes/binding_accessors.h"
#include "script/game/game_function_areas.h"
#include "script/game/game_function_owners.h"
#include "script/game/game_functions.h"
#include "script/game_variables.h"
#include "script/script_log.h"
#include "world/map.h"

namespace {

const ScriptGameOwners::Sequences& Sq() { return g_ScriptGameOwners.sequences; }
const ScriptGameOwners::Video& V() { return g_ScriptGameOwners.video; }

constexpr uint32_t kTutorialVideoKey = 42;

// --- Cut-scenes, cheats, HUD ---------------------------------------------------------------------------------

// The current area's cut-scene state as its sequence update leaves it: whether a playing sequence carries the skip
// check, and the skip progress of the sequences that do.
void InSkippableCutscene(ScriptValueBlock&, ScriptValueBlock& r) {
    const bool movie = V().moviePlaying && V().moviePlaying();
    const ZWMap* map = GetLiveMap();
    const int area = map ? map->GetCurrentArea() : -1;
    r.AddInt(!movie && area >= 0 && area < kZWMaxAreas && map->m_areaSequenceSkipChecked[area] ? 1 : 0);
}
void CutsceneSkipProgress(ScriptValueBlock&, ScriptValueBlock& r) { r.AddFloat(GetCutsceneSkipProgress(GetLiveMap())); }
void CutsceneFading(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(Sq().fading && Sq().fading() ? 1 : 0); }
void ToggleInvincible(ScriptValueBlock&, ScriptValueBlock&) { InvincibleSwitch = InvincibleSwitch ? 0 : 1; }
void IsInvincible(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(InvincibleSwitch ? 1 : 0); }
void UnlockCollectables(ScriptValueBlock&, ScriptValueBlock&) {
    const auto& s = g_ScriptGameOwners.scoring;
    if (s.collectAll) s.collectAll();
    if (s.completeObjectives) s.completeObjectives();
}
void SetHUDVisible(ScriptValueBlock& a, ScriptValueBlock&) {
    const auto& hud = g_ScriptGameOwners.hud;
    if (!hud.setMovieVisible) return;
    hud.setMovieVisible("flash\\hud_fullscreen", a.GetBool(0));
    hud.setMovieVisible("flash\\LoadSave", a.GetBool(0));
}

// --- Variables and tutorials ---------------------------------------------------------------------------------

// The name with "$", else with "&"; a name that would not fit 64 bytes with its prefix is refused.
void GetGSVariable(ScriptValueBlock& a, ScriptValueBlock& r) {
    const char* name = a.GetString(0);
    if (std::strlen(name) > 62) {
        ScriptLog(0, "script_GetGSVariable: name \"%.40s...\" is longer than 62 characters", name);
        return (void)r.AddFloat(0.0f);
    }
    char prefixed[64];
    float value = 0.0f;
    std::snprintf(prefixed, sizeof prefixed, "$%s", name);
    if (!FindScriptVariable(prefixed, &value)) {
        prefixed[0] = '&';
        if (!FindScriptVariable(prefixed, &value)) value = 0.0f;
    }
    r.AddFloat(value);
}
void TutorialString(ScriptValueBlock& r, const char* part) {
    float index = 0.0f;
    if (!FindScriptVariable("&tutorialIndex", &index) || !std::isfinite(index) || std::fabs(index) >= 2.0e9f)
        return (void)r.AddString("Error");
    char text[48];
    std::snprintf(text, sizeof text, "STR_TUTORIAL_%d_%s", int(index), part);
    r.AddString(text);
}
void TutorialTitle(ScriptValueBlock&, ScriptValueBlock& r) { TutorialString(r, "TITLE"); }
void TutorialBody(ScriptValueBlock&, ScriptValueBlock& r) { TutorialString(r, "BODY"); }
void SetTutorialFinished(ScriptValueBlock&, ScriptValueBlock&) {
    if (FindScriptVariable("&tutorialFinished", nullptr)) WriteGameVariable("v:&tutorialFinished", 1.0f, 0, 0);
}
void GetFlashVideoTexture(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(V().flashVideoTexture ? V().flashVideoTexture() : 0); }
void StopTutorialVideo(ScriptValueBlock&, ScriptValueBlock&) {
    if (V().stopKey) V().stopKey(kTutorialVideoKey);
    if (V().clearFlashVideoTexture) V().clearFlashVideoTexture();
}

// --- Challenge room ------------------------------------------------------------------------------------------

void IsChallengeRoom(ScriptValueBlock&, ScriptValueBlock& r) {
    const int32_t c = GameOptions.chapterToStart;
    r.AddInt(c == 40 ? 1 : c == 41 ? 2 : 0);
}
void SwitchChallengeToPractice(ScriptValueBlock&, ScriptValueBlock&) {
    FrontEndState = 55;
    if (GameOptions.chapterToStart == 41) GameOptions.chapterToStart = 40;
}
void SwitchPracticeToChallenge(ScriptValueBlock&, ScriptValueBlock&) {
    FrontEndState = 55;
    if (GameOptions.chapterToStart == 40) GameOptions.chapterToStart = 41;
}
void FirstTimeChallenge(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(FirstTimeChallengeUnlocked ? 1 : 0); }

// --- Pointer dead zone and mouse -----------------------------------------------------------------------------

InputPointerAndMouseSettings& In() { return InputPointerAndMouseState; }
void DeadZoneWidth(ScriptValueBlock&, ScriptValueBlock& r) { r.AddFloat(In().deadZoneX * 640.0f); }
void DeadZoneHeight(ScriptValueBlock&, ScriptValueBlock& r) { r.AddFloat(In().deadZoneY * 480.0f); }
void SetDeadZoneX(ScriptValueBlock& a, ScriptValueBlock&) { In().deadZoneX = a.GetFloat(0) * 0.8f + 0.1f; }
void SetDeadZoneY(ScriptValueBlock& a, ScriptValueBlock&) { In().deadZoneY = a.GetFloat(0) * 0.8f + 0.1f; }
void GetDeadZoneX(ScriptValueBlock&, ScriptValueBlock& r) { r.AddFloat((In().deadZoneX - 0.1f) * 1.25f); }
void GetDeadZoneY(ScriptValueBlock&, ScriptValueBlock& r) { r.AddFloat((In().deadZoneY - 0.1f) * 1.25f); }
void GetMouseSensitivity(ScriptValueBlock&, ScriptValueBlock& r) {
    r.AddFloat((In().mouseSensitivity[0] - 0.5f) * 0.22222222f);
}
void SetMouseSensitivity(ScriptValueBlock& a, ScriptValueBlock&) {
    In().mouseSensitivity[0] = In().mouseSensitivity[1] = a.GetFloat(0) * 4.5f + 0.5f;
}
void MouseDown(ScriptValueBlock&, ScriptValueBlock& r) {
    r.AddInt(((In().mouseButtonFlags[0] | In().mouseButtonFlags[1]) & 0x10u) ? 1 : 0);
}

// --- Feedback ------------------------------------------------------------------------------------------------

void AddFeedbackText(ScriptValueBlock& r, const char* field) {
    uint16_t wide[kFeedbackTopicTextBytes + 1];
    Utf8ToWide(wide, kFeedbackTopicTextBytes + 1, field, field ? kFeedbackTopicTextBytes : 0);
    r.AddWideString(wide);
}
void FeedbackGetTitle(ScriptValueBlock& a, ScriptValueBlock& r) {
    const FeedbackTopicNode* n = FeedbackTopicAt(a.GetInt(0));
    AddFeedbackText(r, n ? n->title : nullptr);
}
void FeedbackGetLabel(ScriptValueBlock& a, ScriptValueBlock& r) {
    const FeedbackTopicNode* n = FeedbackTopicAt(a.GetInt(0));
    AddFeedbackText(r, n ? n->label : nullptr);
}
void FeedbackGetNumSubNodes(ScriptValueBlock& a, ScriptValueBlock& r) {
    const FeedbackTopicNode* n = FeedbackTopicAt(a.GetInt(0));
    r.AddInt(n ? n->subNodeCount : 0);
}
// Sub-node i of the node: 0 outside 0..6 or at or past the node's count.
void FeedbackGetSubNodeIdx(ScriptValueBlock& a, ScriptValueBlock& r) {
    const FeedbackTopicNode* n = FeedbackTopicAt(a.GetInt(0));
    const int i = a.GetInt(1);
    r.AddInt(n && i >= 0 && i < kFeedbackTopicSubNodes && i < n->subNodeCount ? n->subNodes[i] : 0);
}
void FeedbackGetParent(ScriptValueBlock& a, ScriptValueBlock& r) {
    const FeedbackTopicNode* n = FeedbackTopicAt(a.GetInt(0));
    r.AddInt(n ? n->parent : 0);
}
void FeedbackSendFeedback(ScriptValueBlock& a, ScriptValueBlock&) {
    float position[3] = {}, facing[3] = {}, save[3] = {};
    ScriptGameOwners::Player& p = g_ScriptGameOwners.player;
    if (p.placement) p.placement(position, facing);
    if (p.feedbackVector) p.feedbackVector(save);
    SendFeedbackTopic(a.GetInt(0), position, save);
}

}  // namespace

int Utf8ToWide(uint16_t* out, int outSize, const char* text, int bytes) {
    if (!out || outSize <= 0) return 0;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    int n = 0, i = 0;
    while (s && i < bytes && s[i] && n < outSize - 1) {
        const uint32_t lead = s[i];
        int extra = 0;
        uint32_t c = lead;
        if (lead >= 0xC2 && lead < 0xE0) extra = 1, c = lead & 0x1Fu;
        else if (lead >= 0xE0 && lead < 0xF0) extra = 2, c = lead & 0x0Fu;
        else if (lead >= 0xF0 && lead < 0xF5) extra = 3, c = lead & 0x07u;
        else if (lead >= 0x80) {
            out[n++] = 0xFFFD;  // a stray continuation or a byte no sequence starts with
            ++i;
            continue;
        }
        int k = 1;
        for (; k <= extra; ++k) {
            if (i + k >= bytes || (s[i + k] & 0xC0u) != 0x80u) break;
            c = (c << 6) | (s[i + k] & 0x3Fu);
        }
        if (k <= extra) {  // cut short: by the field's end or by a byte that does not continue it
            out[n++] = 0xFFFD;
            i += k;
            continue;
        }
        i += extra + 1;
        if (c >= 0x10000u) {
            if (n + 2 > outSize - 1) break;
            c -= 0x10000u;
            out[n++] = uint16_t(0xD800u + (c >> 10));
            out[n++] = uint16_t(0xDC00u + (c & 0x3FFu));
        } else {
            out[n++] = uint16_t(c);
        }
    }
    out[n] = 0;
    return n;
}

const GameFuncImpl kCutsceneImpls[kCutsceneCount] = {
    InSkippableCutscene, CutsceneSkipProgress, CutsceneFading, ToggleInvincible, IsInvincible, UnlockCollectables,
    SetHUDVisible, GameFunctionFalse, GetGSVariable, TutorialTitle, TutorialBody, SetTutorialFinished, GetFlashVideoTexture,
    StopTutorialVideo, IsChallengeRoom, SwitchChallengeToPractice, SwitchPracticeToChallenge,
    FirstTimeChallenge,                                                                                 // 310-327
    GameFunctionFalse, GameFunctionFalse, GameFunctionFalse, GameFunctionNothing, GameFunctionFalse, GameFunctionFalse, GameFunctionZero, GameFunctionNothing, GameFunctionNothing, GameFunctionNothing, GameFunctionNothing, GameFunctionNothing,  // 328-339
    DeadZoneWidth, DeadZoneHeight, GameFunctionNothing, GameFunctionNothing, GameFunctionNothing, GameFunctionFalse, GameFunctionNothing,                       // 340-346
    SetDeadZoneX, SetDeadZoneY, GetDeadZoneX, GetDeadZoneY, GetMouseSensitivity, SetMouseSensitivity, MouseDown,  // 347-353
    GameFunctionTrue, FeedbackGetTitle, FeedbackGetLabel, FeedbackGetNumSubNodes, FeedbackGetSubNodeIdx, FeedbackGetParent,
    FeedbackSendFeedback,                                                                               // 354-360
};
