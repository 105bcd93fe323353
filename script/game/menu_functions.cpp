// Rows 179-240: cover and climbing moves, the button bar and its key names, message boxes, the full-screen
// main menu and the menu states; the minimap, the game and display options and the pause menu's steps.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/input.h"
#include "app/input_keys.h"
#include "camera/camera_object.h"
#include "camera/game_cameras.h"
#include "game/acts.h"
#include "game/game_flow.h"
#include "game/menu_state.h"
#include "script/behaviour_event_funcs.h"
#include "script/game/game_function_areas.h"
#include "script/game/game_function_owners.h"
#include "script/game/game_functions.h"
#include "world/map.h"

namespace {

const ScriptGameOwners::Character& Ch() { return g_ScriptGameOwners.character; }
const ScriptGameOwners::Hud& Hud() { return g_ScriptGameOwners.hud; }
const ScriptGameOwners::MiniMap& Mm() { return g_ScriptGameOwners.minimap; }

// --- Cover and climbing --------------------------------------------------------------------------------------

uint32_t ClimbWord(int i) {
    uint32_t words[2] = {};
    return Ch().climbFlags && Ch().climbFlags(words) ? words[i] : 0u;
}
void LadderClimbAvailable(ScriptValueBlock&, ScriptValueBlock& r) {
    r.AddInt(((ClimbWord(0) | ClimbWord(1)) & 1u) ? 1 : 0);
}
void ClimbAvailable(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt((ClimbWord(0) & 2u) ? 1 : 0); }
void TurnCoverCornerAvailable(ScriptValueBlock&, ScriptValueBlock& r) {
    r.AddInt(Ch().cornerTurnAvailable && Ch().cornerTurnAvailable() ? 1 : 0);
}

// --- Button bar ----------------------------------------------------------------------------------------------

void SetButtons(ScriptValueBlock& a, ScriptValueBlock&) { g_ScriptGameFunctionState.buttonMask = uint32_t(a.GetInt(0)); }
void AddButton(ScriptValueBlock& a, ScriptValueBlock&) { g_ScriptGameFunctionState.buttonMask |= uint32_t(a.GetInt(0)); }
void RemoveButton(ScriptValueBlock& a, ScriptValueBlock&) { g_ScriptGameFunctionState.buttonMask &= ~uint32_t(a.GetInt(0)); }
// Scripts reach the label only through a movie: the Lua road passes no UTF-16 value, so the button keeps its
// own label there.
void SetButtonLabel(ScriptValueBlock& a, ScriptValueBlock&) {
    if (Hud().setButtonLabel) Hud().setButtonLabel(a.GetInt(0), a.count >= 2 ? a.GetWideString(1) : nullptr);
}
void ShowButtonBar(ScriptValueBlock& a, ScriptValueBlock&) { g_ScriptGameFunctionState.buttonBarState = a.GetBool(0) ? 1 : 3; }

void GetButtonTexture(ScriptValueBlock& a, ScriptValueBlock& r) {
    const int id = a.GetInt(0);
    r.AddInt(ButtonTextureOfId(id, Hud().buttonTextureCount ? Hud().buttonTextureCount() : 0,
                               Hud().buttonTexture));
}
void GetKeyName(ScriptValueBlock& a, ScriptValueBlock& r) {
    char name[64];
    if (const char* key = KeyNameOfButton(a.GetInt(0), name, int(sizeof name))) r.AddString(key);
}

// --- Message boxes -------------------------------------------------------------------------------------------

void CopyWide(uint16_t (&out)[256], const uint16_t* text) {
    int n = 0;
    while (text && text[n] && n < 255) out[n] = text[n], ++n;
    out[n] = 0;
}
// The movie road hands the four texts; the Lua road passes no UTF-16 value and gives only the choice and the
// flag.
void ShowMessageBox(ScriptValueBlock& a, ScriptValueBlock&) {
    static ScriptMessageBox box;
    box = {};
    const bool texts = a.count >= 6;
    const int first = texts ? 4 : 0;
    box.owner = g_ScriptGameOwners.movies.runningSlot ? g_ScriptGameOwners.movies.runningSlot() : -1;
    box.choice = a.GetInt(first);
    box.flag = a.GetBool(first + 1) ? 1 : 0;
    if (texts) {
        CopyWide(box.title, a.GetWideString(0));
        for (int i = 1; i <= 3; ++i) {
            const uint16_t* t = a.GetWideString(i);
            if (t && t[0] && box.entryCount < 3) CopyWide(box.entries[box.entryCount++], t);
        }
    }
    if (Hud().showMessageBox) Hud().showMessageBox(box);
}
void CancelMessageBox(ScriptValueBlock&, ScriptValueBlock&) {
    if (Hud().cancelMessageBox) Hud().cancelMessageBox();
}
void SetMessageBoxChoice(ScriptValueBlock& a, ScriptValueBlock&) {
    if (Hud().setMessageBoxChoice) Hud().setMessageBoxChoice(a.GetInt(0));
}
void OfflineMessageClosed(ScriptValueBlock&, ScriptValueBlock&) {
    if (FrontEndState == 33) FrontEndState = 18;
}

// --- Full-screen main menu and the menu states ---------------------------------------------------------------

void SetFullScreenMainMenu(ScriptValueBlock& a, ScriptValueBlock&) {
    const bool on = a.GetBool(0);
    const float time = a.GetFloat(1);
    GameFlowMenuFields& m = GameFlowMenu;
    if (!m.fullScreenMenu || !on) m.fadeTime = time;
    m.fullScreenMenu = on ? 1 : 0;
    m.targetTime = time;
    m.noBackground = 0;
}
void SetInstant(ScriptValueBlock& a, bool noBackground) {
    const bool on = a.GetBool(0);
    GameFlowMenuFields& m = GameFlowMenu;
    m.fadeTime = m.targetTime = a.GetFloat(1);
    m.fullScreenMenu = on ? 1 : 0;
    m.noBackground = noBackground ? 1 : 0;
    m.instant = on ? 1 : 0;
}
void SetFullScreenMainMenuInstant(ScriptValueBlock& a, ScriptValueBlock&) { SetInstant(a, false); }
void SetFullScreenMainMenuInstantNoBG(ScriptValueBlock& a, ScriptValueBlock&) { SetInstant(a, true); }
void LoadAvailable(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(SaveStore.saveAvailable ? 1 : 0); }
void LoadGameAvailable(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(GameFlowMenu.loadGame ? 1 : 0); }
void InPauseMenu(ScriptValueBlock&, ScriptValueBlock& r) {
    const int s = FrontEndState;
    r.AddInt(s == 17 || (s >= 19 && s <= 21) ? 1 : 0);
}
void ChapterSelect(ScriptValueBlock& a, ScriptValueBlock&) {
    CurrentDifficulty = 1;
    const int chapter = a.GetInt(0);
    if (chapter <= 0) return;
    if (FrontEndState == kStateMainMenu) ResetMainMenuSequences();
    g_ScriptGameFunctionState.startMode = 1;
    GameStartRequest.startFlags[0] = GameStartRequest.startFlags[1] = 1;
    GameOptions.chapterToStart = chapter;
    g_ScriptGameFunctionState.lastChapterSelect = chapter;
    SelectChapter(chapter);  // front-end state 54
}
void DisableMenuHDR(ScriptValueBlock& a, ScriptValueBlock&) { MenuHdrSwitch = a.GetBool(0) ? 1 : 0; }
void AllowAttractMode(ScriptValueBlock&, ScriptValueBlock&) { GameFlowMenu.attractMode = 1; }

// --- Minimap -------------------------------------------------------------------------------------------------

bool MiniMap(ScriptMiniMapState* m) {
    *m = {};
    m->regionIndex = -1;
    return Mm().state && Mm().state(m);
}
void OpenMiniMap(int mode) {
    float position[3] = {}, direction[3] = {1, 0, 0};
    auto& player = g_ScriptGameOwners.player;
    // Without the player the map opens where the current game camera looks from, along its view.
    ZWMap* map = GetLiveMap();
    const ZWCameraObject* camera = map ? GetCurrentGameCamera(*map) : nullptr;
    if (!(player.placement && player.placement(position, direction)) && camera) {
        const Vec3 eye = camera->GetPosition(), target = camera->GetTarget();
        const float e[3] = {eye.x, eye.y, eye.z};
        const float d[3] = {target.x - eye.x, target.y - eye.y, target.z - eye.z};
        const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (int i = 0; i < 3; ++i) {
            position[i] = e[i];
            direction[i] = len > 0.0f ? d[i] / len : (i == 0 ? 1.0f : 0.0f);
        }
    }
    if (Mm().open) Mm().open(mode, position, direction);
}
void MiniMapOpen(ScriptValueBlock&, ScriptValueBlock&) { OpenMiniMap(0); }
void MiniMapOpenAtCurrentObjective(ScriptValueBlock&, ScriptValueBlock&) { OpenMiniMap(1); }
void MiniMapClose(ScriptValueBlock&, ScriptValueBlock&) {
    ScriptMiniMapState m;
    if (MiniMap(&m) && m.open && Mm().requestClose) Mm().requestClose();
}
void MiniMapTexture(ScriptValueBlock&, ScriptValueBlock& r) {
    ScriptMiniMapState m;
    r.AddInt(MiniMap(&m) && m.open ? m.texture : 0);
}
void MiniMapRegionName(ScriptValueBlock&, ScriptValueBlock& r) {
    ScriptMiniMapState m;
    r.AddString(MiniMap(&m) && m.regionIndex != -1 && m.regionName ? m.regionName : "undefined");
}
void MiniMapRegionNameIdx(ScriptValueBlock&, ScriptValueBlock& r) {
    ScriptMiniMapState m;
    r.AddInt(MiniMap(&m) ? m.regionIndex : -1);
}
void MiniMapRegionUIDStr(ScriptValueBlock&, ScriptValueBlock& r) {
    ScriptMiniMapState m;
    char text[16] = "";
    if (MiniMap(&m) && m.regionUid >= 0) std::snprintf(text, sizeof text, "<%x>", unsigned(m.regionUid));
    r.AddString(text);
}
void MiniMapAxis(ScriptValueBlock& r, int axis) {
    ScriptMiniMapState m;
    float v = 0.0f;
    if (MiniMap(&m) && m.valid && m.open) v = (m.cursor[axis] + m.offset[axis]) * 0.01f * (axis == 2 ? -1.0f : 1.0f);
    char text[48];
    std::snprintf(text, sizeof text, "%.2f\n", double(v));
    r.AddString(text);
}
void MiniMapX(ScriptValueBlock&, ScriptValueBlock& r) { MiniMapAxis(r, 0); }
void MiniMapY(ScriptValueBlock&, ScriptValueBlock& r) { MiniMapAxis(r, 1); }
void MiniMapZ(ScriptValueBlock&, ScriptValueBlock& r) { MiniMapAxis(r, 2); }
void MiniMapControlsOn(ScriptValueBlock& a, ScriptValueBlock&) {
    if (Mm().setControlsEnabled) Mm().setControlsEnabled(a.GetBool(0));
}
void MiniMapObjVerticalDist(ScriptValueBlock&, ScriptValueBlock& r) {
    ScriptMiniMapState m;
    const float d = MiniMap(&m) ? std::fabs(m.objectiveVerticalOffset) * 0.01f : 0.0f;
    r.AddFloat(d < 2.0f ? 0.0f : d);
}
void MiniMapObjVerticalOff(ScriptValueBlock&, ScriptValueBlock& r) {
    ScriptMiniMapState m;
    const float off = MiniMap(&m) ? m.objectiveVerticalOffset : 0.0f;
    r.AddInt(std::fabs(off) < 200.0f ? 0 : off > 0.0f ? -1 : 1);
}

// --- Game and display options --------------------------------------------------------------------------------

void GetYAxis(ScriptValueBlock& a, ScriptValueBlock& r) {
    const int scheme = a.GetInt(0);
    r.AddInt(scheme >= 0 && scheme <= 1 && !GameOptions.invertY[scheme] ? 1 : 0);
}
void GetVibration(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(GameOptions.vibration ? 1 : 0); }
void GetWaypoints(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(GameOptions.waypoints ? 1 : 0); }
void SetWaypoints(ScriptValueBlock& a, ScriptValueBlock&) { GameOptions.waypoints = a.GetBool(0) ? 1 : 0; }
void SetYAxis(ScriptValueBlock& a, ScriptValueBlock&) {
    const int scheme = a.GetInt(0);
    if (scheme < 0 || scheme > 1) return;
    GameOptions.invertY[scheme] = a.GetInt(1) ? 0 : 1;
    if (scheme == 0) GameOptions.invertLook = GameOptions.invertY[0];  // the cameras' inversion
}
void SetVibration(ScriptValueBlock& a, ScriptValueBlock&) {
    GameOptions.vibration = InputVibrationEnable = a.GetInt(0) ? 1 : 0;
    if (!GameOptions.vibration) StopPadVibration();
}
void GameOptionsResetDefault(ScriptValueBlock&, ScriptValueBlock&) {
    GameOptionWords& o = GameOptions;
    for (int s = 0; s < 2; ++s) o.invertY[s] = o.defaultInvertY[s];
    o.invertLook = o.invertY[0];
    o.vibration = InputVibrationEnable = o.defaultVibration;
    o.waypoints = o.defaultWaypoints;
    o.extraOption = 0;
    g_ScriptGameFunctionState.sensitiveLevel = 0.5f;
    InputPointerAndMouseSettings& input = InputPointerAndMouseState;
    input.mouseSensitivity[0] = input.mouseSensitivity[1] = kDefaultMouseSensitivity;
    input.deadZoneX = input.deadZoneY = kDefaultPointerDeadZone;
}
void GetSubtitles(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(GameOptions.subtitles ? 1 : 0); }
void SetSubtitles(ScriptValueBlock& a, ScriptValueBlock&) { GameOptions.subtitles = a.GetInt(0) ? 1 : 0; }
void DisplayOptionsResetDefault(ScriptValueBlock&, ScriptValueBlock&) {
    GameOptions.brightness = 0.0f;
    GameOptions.subtitles = 0;
    GameOptions.contrast = 1.0f;
    GameOptions.displayChanged = 1;
}
void GetBrightness(ScriptValueBlock&, ScriptValueBlock& r) { r.AddFloat(GameOptions.brightness + 0.5f); }
void SetBrightness(ScriptValueBlock& a, ScriptValueBlock&) {
    GameOptions.brightness = a.GetFloat(0) - 0.5f;
    GameOptions.displayChanged = 1;
}
void GetContrast(ScriptValueBlock&, ScriptValueBlock& r) { r.AddFloat(GameOptions.contrast - 0.5f); }
void SetContrast(ScriptValueBlock& a, ScriptValueBlock&) {
    GameOptions.contrast = a.GetFloat(0) + 0.5f;
    GameOptions.displayChanged = 1;
}

// --- Pause menu ----------------------------------------------------------------------------------------------

void ResumeGame(ScriptValueBlock&, ScriptValueBlock&) { FrontEndState = 18; }
void ShowLoadingScreen(ScriptValueBlock&, ScriptValueBlock&) {
    if (Hud().suspendHud) Hud().suspendHud();
    FrontEndState = 56;
}
void GetLastChapterSelect(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(g_ScriptGameFunctionState.lastChapterSelect); }
void RestartFromCheckpoint(ScriptValueBlock&, ScriptValueBlock&) { FrontEndState = 55; }
void InGameLoad(ScriptValueBlock&, ScriptValueBlock&) { FrontEndState = kStateLoadAndRestart; }

}  // namespace

int ButtonTextureOfId(int id, int count, int (*texture)(int position)) {
    static const int kTwoToFour[3] = {12, 11, 2};
    int position = -1;
    if (id >= 0 && id <= 1) position = id;
    else if (id >= 2 && id <= 4) position = kTwoToFour[id - 2];
    else if (id >= 5 && id <= 6) position = id + 2;
    else if (id >= 7 && id <= 10) position = id - 4;
    else if (id >= 11 && id <= 12) position = id - 2;
    else if (id >= 13 && id <= 14) position = 27 - id;
    else if (id >= 15 && id <= 18) position = id;
    else if (id >= 28 && id <= 33) position = id - 9;
    else if (id >= 35 && id <= 45) position = id - 10;
    if (position < 0) return -1;
    if (position >= count || !texture) return 0;
    return texture(position);
}

const char* KeyNameOfButton(int id, char* buffer, int size) {
    static const struct {
        int id;
        const char* action;
    } kActions[] = {
        {0, "Jump"},          {6, "Jump"},          {1, "Cover"},         {5, "Action"},
        {7, "TriggerDynamicDevice"}, {27, "TriggerDynamicDevice"}, {8, "Aiming"}, {9, "ToggleWaterPowers"},
        {10, "ActivateItem"}, {14, "Inventory"},    {15, "Torch"},        {16, "RadialTools"},
        {18, "RadialAmmo"},   {23, "LadderRelease"}, {24, "StealthMode"}, {26, "StealthMode"},
        {25, "Dive"},         {45, "ZEPT"},         {46, "ZEPTCamPrev"},  {47, "ZEPTCamNext"},
    };
    for (const auto& k : kActions)
        if (k.id == id) return GetInputCodeName(g_InputActionMap.FindBoundCode(InputActionSets.playSet, k.action));
    const MovementKeys move = MovementKeyBindings();
    switch (id) {
        case 2: return GetInputCodeName(move.forward);
        case 3: case 4: case 13: case 17: return nullptr;
        case 11: return "the Movement keys";
        case 12: case 28: return GetInputCodeName(kSourceMouse);
        case 19: return GetInputCodeName(move.back);
        case 20: return GetInputCodeName(move.left);
        case 21: return GetInputCodeName(move.right);
        case 29: return GetInputCodeName(kSourceMouseLR);
        case 30: return GetInputCodeName(kSourceMouseUD);
        case 31: return "Left Mouse Button";
        case 32: return "Middle Mouse Button";
        case 33: return "Right Mouse Button";
        default: break;
    }
    const int scanCode = id == 34 ? 47 : 57;  // 22, 35-44 and every other id
    if (!buffer || size <= 0) return nullptr;
    buffer[0] = 0;
    GetKeyboardKeyName(buffer, scanCode, size);
    return buffer;
}

const GameFuncImpl kMenuImpls[kMenuCount] = {
    GameFunctionFalse, script_MarraLateralCoverAvailable, script_MarraCoverVaultAvailable, script_MarraSprintFromCoverAvailable,
    LadderClimbAvailable, ClimbAvailable, GameFunctionFalse, TurnCoverCornerAvailable,                           // 179-186
    SetButtons, AddButton, RemoveButton, SetButtonLabel, ShowButtonBar, GetButtonTexture, GetKeyName,  // 187-193
    ShowMessageBox, CancelMessageBox, SetMessageBoxChoice, OfflineMessageClosed,                     // 194-197
    SetFullScreenMainMenu, SetFullScreenMainMenuInstant, SetFullScreenMainMenuInstantNoBG,           // 198-200
    LoadAvailable, LoadGameAvailable, InPauseMenu, ChapterSelect, DisableMenuHDR, AllowAttractMode, GameFunctionTrue,  // 201-207
    GameFunctionNothing, MiniMapOpen, MiniMapClose, MiniMapTexture, MiniMapOpenAtCurrentObjective, MiniMapRegionName,
    MiniMapRegionNameIdx, MiniMapRegionUIDStr, MiniMapX, MiniMapY, MiniMapZ, MiniMapControlsOn,
    MiniMapObjVerticalDist, MiniMapObjVerticalOff,                                                   // 208-221
    GetYAxis, GetVibration, GetWaypoints, SetWaypoints, SetYAxis, SetVibration, GameOptionsResetDefault,  // 222-228
    GetSubtitles, SetSubtitles, DisplayOptionsResetDefault, GetBrightness, SetBrightness, GetContrast,
    SetContrast,                                                                                     // 229-235
    ResumeGame, ShowLoadingScreen, GetLastChapterSelect, RestartFromCheckpoint, InGameLoad,          // 236-240
};
