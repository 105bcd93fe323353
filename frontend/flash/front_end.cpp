#include "frontend/flash/front_end.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "app/command_line.h"
#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "app/core/hash.h"
#include "app/engine_frame.h"
#include "app/input.h"
#include "app/input_keys.h"
#include "audio/video/full_screen_movie.h"
#include "audio/video/video_texture.h"
#include "camera/sequence/sequence_game_services.h"
#include "frontend/flash/flash_input.h"
#include "frontend/flash/flash_renderer.h"
#include "frontend/flash/main_menu_background.h"
#include "frontend/flash/movie_table.h"
#include "frontend/hud/hud_game.h"
#include "frontend/hudmap/hud_map.h"
#include "frontend/zept/zept_script.h"
#include "frontend/zept/zept_state.h"
#include "game/achievements.h"
#include "game/acts.h"
#include "game/dev_files.h"
#include "game/front_end_states.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "game/level_end.h"
#include "game/menu_state.h"
#include "script/game/game_function_areas.h"
#include "render/lighting/game/game_post_effects.h"
#include "render/lighting/game/game_pre_render.h"
#include "render/lighting/game/game_render_list.h"
#include "render/device_user.h"
#include "render/scene_targets.h"
#include "render/shader/screen_quads.h"
#include "render/texture_table.h"
#include "script/game/game_function_owners.h"
#include "script/game/game_functions.h"
#include "script/game_func_registry.h"
#include "script/lua_manager.h"
#include "vantalib/characters/character_counts.h"
#include "vantalib/movie/movie_definition.h"
#include "vantalib/movie/sprite_instance.h"
#include "vantalib/script/global_object.h"
#include "world/labels.h"

int32_t CurrentFlashVideoTexture = 0;

namespace {

FlashMovieTable& Table() { return GameFlashMovies(); }

FlashMovieSlot* SlotNamed(const char* name, int32_t layer = 0) {
    const int i = FindFlashMovie(Table(), name, layer);
    return i >= 0 ? &Table().slots[i] : nullptr;
}

// --- Message box ---------------------------------------------------------------------------------

MessageBoxRequest s_box = {};
bool s_boxOpen = false;
int32_t s_boxOwner = -1;  // the slot of the movie that last asked for a box, -1 before any

void CopyField(char* field, size_t size, const char* text) { std::snprintf(field, size, "%s", text ? text : ""); }

// --- Pause -----------------------------------------------------------------------------------------

uint32_t s_pausedMask = 0;
bool s_pauseShown = false;
bool s_menuShown = false;
bool s_playStarted = false;

// --- Input -----------------------------------------------------------------------------------------

bool s_pointerParked = true;  // held off the stage until it moves or clicks
bool s_pointerSeen = false;   // a reading other than (0, 0) was taken while parked
int32_t s_pointerRestX = 0, s_pointerRestY = 0;

// A menu page opens with its first item highlighted: the pointer is held off the stage from where it rests now.
void ParkPointer() {
    uint32_t buttons = 0;
    ReadWindowMousePointer(&s_pointerRestX, &s_pointerRestY, &buttons);
    s_pointerParked = true;
    s_pointerSeen = s_pointerRestX != 0 || s_pointerRestY != 0;
}

bool KeyPressed(int32_t key) { return KeyboardState[key] && !PreviousKeyboardState[key]; }
bool PadPressed(int32_t button) {
    return ActivePadIndex >= 0 && ActivePadIndex < kPlatformPadSlots && PadButtonPressed(ActivePadIndex, button);
}

// --- Script functions --------------------------------------------------------------------------------

void ScriptResumeGame(ScriptValueBlock&, ScriptValueBlock&) {
    if (IsPauseState(FrontEndState)) FrontEndState = 18;
}

FlashMovieSlot* MainMenuSlot();
void ShowMainMenuPage(const char* function);

// "script_ReturnToMainMenu": at the menus (front-end states 14, 15, 39 to 41) the main menu's movie shows (loaded
// when absent; one already shown, frozen or paused stays as it is, as its box or page holds it); from anywhere
// else the game leaves for the main menu (state 43), the box, the pause page and the HUD put away.
void LeaveToMainMenu() {
    const int32_t state = FrontEndState;
    if (state == 14 || state == 15 || (state >= 39 && state <= kStateMainMenu)) {
        FlashMovieSlot* menu = MainMenuSlot();
        if (menu && menu->State() == kFlashSlotHidden) ShowFlashMovie(nullptr, *menu, 0.0f);
        return;
    }
    CancelMessageBox(true);
    ConsolePrint("Front end: back to the main menu\n");
    // The movies the pause stopped play again, so that the HUD can be hidden and shown again with the next play.
    ResumePausedFlashMovies();
    if (FlashMovieSlot* hud = SlotNamed(kHudMovieName)) HideFlashMovie(*hud);
    s_pauseShown = false;
    s_playStarted = false;
    GameFlowFlags.gamePaused = 0;
    ReturnToMainMenu();
}

// "script_ReturnToMainMenuDelayed": the device and HUD movies suspended, the main menu shown and told
// "ReturnToMainMenu"; the game flow moves on by the menu's own calls.
void ReturnToMainMenuDelayed() {
    for (const char* name : {kZeptMovieName, kHudMovieName})
        if (FlashMovieSlot* slot = SlotNamed(name))
            if (slot->State() == kFlashSlotPlaying || slot->State() == kFlashSlotFrozen) PauseFlashMovie(*slot);
    ShowMainMenuPage("ReturnToMainMenu");
}

// The message box rows reach the box through the HUD block of the game functions' owners: the row picks the
// texts (the empty ones left out, each cut to its entry) and the owner, the box shows them as UTF-16 texts.
std::string NarrowBoxText(const uint16_t* w) {
    std::string s;
    for (; w && *w; ++w) s += *w < 128 ? char(*w) : '?';
    return s;
}
void HudShowMessageBox(const ScriptMessageBox& box) {
    const uint16_t* entries[3] = {};
    for (int i = 0; i < box.entryCount && i < 3; ++i) entries[i] = box.entries[i];
    ShowWideMessageBox(box.title, entries, box.owner, box.flag);
}

// A UTF-16 text cut to its field of n units (the terminator within).
void CopyWideField(uint16_t* field, size_t n, const uint16_t* text) {
    size_t i = 0;
    for (; text && text[i] && i + 1 < n; ++i) field[i] = text[i];
    field[i] = 0;
}

// --- Button bar ----------------------------------------------------------------------------------------

// The bar the script rows keep (button mask, shown or hidden) with the labels the movies give it. The HUD movie
// shows it as one line, told through "SetButtonBar" whenever it changes: while the bar shows, the labels of the
// mask's buttons in bit order; hidden, the empty line.
constexpr int kBarButtons = 32;
std::string s_buttonLabels[kBarButtons];
std::string s_barLine;
bool s_barSent = false;

// A null label gives the button back its own, which the demo's buttons do not have: it is left out of the line.
void HudSetButtonLabel(int button, const uint16_t* label) {
    if (button < 0 || button >= kBarButtons) return;
    s_buttonLabels[button] = label ? NarrowBoxText(label) : std::string();
}

std::string ButtonBarLine() {
    const ScriptGameFunctionState& st = g_ScriptGameFunctionState;
    std::string line;
    if (st.buttonBarState != 1) return line;
    for (int b = 0; b < kBarButtons; ++b) {
        if (!((st.buttonMask >> b) & 1u) || s_buttonLabels[b].empty()) continue;
        if (!line.empty()) line += "   ";
        line += s_buttonLabels[b];
    }
    return line;
}

void UpdateButtonBar() {
    FlashMovieSlot* hud = SlotNamed(kHudMovieName);
    if (!hud || hud->State() < kFlashSlotHidden) return;
    const std::string line = ButtonBarLine();
    if (s_barSent && line == s_barLine) return;
    s_barLine = line;
    s_barSent = true;
    ScriptValueBlock args;
    args.Clear();
    args.AddString(line.c_str());
    hud->movie.CallFunction(nullptr, "s", nullptr, "SetButtonBar", &args, nullptr);
    ConsolePrint("Front end: button bar \"%s\"\n", line.c_str());
}

void ResetButtonBar() {
    for (std::string& label : s_buttonLabels) label.clear();
    s_barLine.clear();
    s_barSent = false;
}

void ScriptStopThisMovie(ScriptValueBlock&, ScriptValueBlock&) {
    if (Table().currentSlot >= 0) HideFlashMovie(Table().slots[Table().currentSlot]);
}

// Gives the script nothing: the row's signature has no result.
void ScriptSuspendThisMovie(ScriptValueBlock&, ScriptValueBlock&) {
    const int slot = Table().currentSlot;
    if (slot >= 0) PauseFlashMovie(Table().slots[slot]);
}

void ScriptSetHUDVisible(ScriptValueBlock& args, ScriptValueBlock&) {
    for (const char* name : {"flash\\hud_fullscreen", "flash\\LoadSave"})
        if (FlashMovieSlot* s = SlotNamed(name)) s->drawn = args.GetBool(0) ? 1 : 0;
}

void ScriptPreloadFlashMovie(ScriptValueBlock& args, ScriptValueBlock& results) {
    char name[300];
    std::snprintf(name, sizeof name, "flash\\%s", args.GetString(0));
    results.AddInt(OpenFlashMovieAsync(Table(), name));
}


const struct {
    const char* name;
    const char* signature;
    GameFuncImpl impl;
    GameFuncThunk thunk;
} kScriptRows[] = {
    {"script_StopThisMovie", "v v", ScriptStopThisMovie, &GameFuncThunkOf<ScriptStopThisMovie>},
    {"script_SuspendThisMovie", "v v", ScriptSuspendThisMovie, &GameFuncThunkOf<ScriptSuspendThisMovie>},
    {"script_SetHUDVisible", "b v", ScriptSetHUDVisible, &GameFuncThunkOf<ScriptSetHUDVisible>},
    {"Game_PreloadFlashMovie", "s i", ScriptPreloadFlashMovie, &GameFuncThunkOf<ScriptPreloadFlashMovie>},
    {"script_InGameResumeGame", "v v", ScriptResumeGame, &GameFuncThunkOf<ScriptResumeGame>},
};

// The rows of the game functions' table are served here through their owner entries, registered with the
// table's names and signatures; the others are registered by the front end itself.
void RegisterScriptRows() {
    for (const auto& row : kScriptRows)
        if (!SetGameScriptFunctionOwner(row.name, row.impl) && !FindGameFunc(row.name))
            LuaManager::RegisterGameFunc(row.name, row.thunk, row.signature, row.impl);
    RegisterGameScriptFunctions();
}

// The front end's end: its rows leave the table's owners and the registry (the table itself stays registered, as
// the scripting core keeps it).
void UnregisterScriptRows() {
    for (const auto& row : kScriptRows) {
        SetGameScriptFunctionOwner(row.name, nullptr);
        LuaManager::UnregisterGameFunc(row.thunk);
    }
}

// --- Front-end states ----------------------------------------------------------------------------------

// The main menu's slot, its movie opened when absent (null when it cannot be).
FlashMovieSlot* MainMenuSlot() {
    if (FlashMovieSlot* menu = SlotNamed(kMainMenuMovieName, kMainMenuLayer)) return menu;
    const int i = OpenFlashMovie(Table(), kMainMenuMovieName, kMainMenuLayer, 640.0f, 480.0f, 0);
    return i >= 0 ? &Table().slots[i] : nullptr;
}

void ShowMainMenuPage(const char* function) {
    FlashMovieSlot* menu = MainMenuSlot();
    if (!menu) return;
    if (menu->State() == kFlashSlotHidden || menu->State() == kFlashSlotFrozen) ShowFlashMovie(nullptr, *menu, 0.0f);
    else ResumeFlashMovie(*menu);
    if (!function) return;
    ParkPointer();
    menu->movie.CallFunction(nullptr, "", nullptr, function, nullptr, nullptr);
}

void PauseMainMenu() {
    if (FlashMovieSlot* menu = SlotNamed(kMainMenuMovieName, kMainMenuLayer)) PauseFlashMovie(*menu);
}

// While a menu state is shown (the main menu, the pause page, the score screen) the game's post effects blur the
// frame behind it; play shows it sharp.
void SetMenuShown(bool shown) { GamePostValues.menuShown = shown ? 1 : 0; }

void OnMainMenu(const GameFrameContext& frame) {
    SetMenuShown(true);
    if (!s_menuShown) {
        s_menuShown = true;
        s_playStarted = false;
        if (FlashMovieSlot* hud = SlotNamed(kHudMovieName)) HideFlashMovie(*hud);
        ShowMainMenuPage("ReturnToMainMenu");
        ConsolePrint("Front end: main menu shown\n");
        // Over the act the background start-up task read: its title-screen sequence and the main-menu camera.
        StartMainMenuBackground();
        // A pad replay (and its clock) waits for play by default; at the menu it is the menu's input.
        if (JoyFileMode() == 2) {
            HoldJoyReplay(0);
            ReplayClockHeld = 0;
        }
    } else {
        UpdateMainMenuBackground();
    }
    // The state machine's own step starts the chosen chapter.
    if (FrontEndStateHandler builtIn = BuiltInFrontEndStateHandler(kStateMainMenu)) builtIn(frame);
}

// Play: the HUD shows from the first frame; Escape or the pad's Start pause.
void OnPlay(const GameFrameContext&) {
    SetMenuShown(false);
    if (!s_playStarted) {
        s_playStarted = true;
        if (s_menuShown) {
            s_menuShown = false;
            PauseMainMenu();
            EndFullScreenMenu();
            ConsolePrint("Front end: play started from the main menu (chapter %d)\n", int(ChapterNumber));
            // The world's clock waits again until the player's character steps, as at a start in play, and the
            // replay with it: its frames count the world's frames from the menu on.
            if (JoyFileMode() == 2) ReplayClockHeld = 1;
        }
        if (FlashMovieSlot* hud = SlotNamed(kHudMovieName))
            if (hud->State() == kFlashSlotHidden) {
                ShowFlashMovie(nullptr, *hud, 0.0f);
                ConsolePrint("Front end: HUD shown\n");
            }
    }
    if (KeyPressed(kKeyEscape) || PadPressed(kPadStart)) RequestPause();
}

void OnPaused(const GameFrameContext&) {
    GameFlowFlags.gamePaused = 1;
    SetMenuShown(true);
    if (!s_pauseShown) {
        s_pauseShown = true;
        const int paused = PauseFlashMovies();
        ShowMainMenuPage("ShowPauseMenu");
        ConsolePrint("Front end: paused, %d movies paused\n", paused);
        return;
    }
    if (MessageBoxOpen()) return;
    if (KeyPressed(kKeyEscape) || KeyPressed(0x0E) || PadPressed(kPadBack) || PadPressed(kPadStart))
        FrontEndState = 18;
}

// Leaving the pause menu.
void OnLeavePause(const GameFrameContext&) {
    const int resumed = ResumePausedFlashMovies();
    PauseMainMenu();
    CancelMessageBox(true);
    s_pauseShown = false;
    ConsolePrint("Front end: play resumed, %d movies resumed\n", resumed);
    SetMenuShown(false);
    FrontEndState = kStateResumePlay;
    GameFlowFlags.gamePaused = 0;
}

// The level's end: the menu movie's score page with the results; it closes itself (state 30) when the player
// chooses to go on.
void OpenScoreScreen(const LevelResults& r) {
    FlashMovieSlot* menu = MainMenuSlot();
    if (!menu) {
        ConsolePrint("Front end: no menu movie for the score screen; back to the main menu\n");
        FrontEndState = kStateScoreScreenClosed;
        return;
    }
    // The HUD goes as at the main menu; the next play shows it again.
    if (FlashMovieSlot* hud = SlotNamed(kHudMovieName)) HideFlashMovie(*hud);
    if (menu->State() == kFlashSlotHidden || menu->State() == kFlashSlotFrozen) ShowFlashMovie(nullptr, *menu, 0.0f);
    else ResumeFlashMovie(*menu);
    char time[32];
    FormatPlayTime(r.seconds, time, sizeof time);
    ScriptValueBlock args;
    args.Clear();
    args.AddString("Scores");
    args.AddInt(r.score);
    args.AddString(time);
    args.AddInt(r.collected);
    args.AddInt(r.collectables);
    args.AddInt(r.achievements);
    ParkPointer();
    menu->movie.CallFunction(nullptr, "sisiii", nullptr, "OpenScreen", &args, nullptr);
    SetMenuShown(true);
    ConsolePrint("Front end: score screen shown\n");
}

// Play again from the checkpoint, chosen on the pause page: the page goes and the movies the pause stopped play on.
void OnRestartFromCheckpoint(const GameFrameContext& frame) {
    if (s_pauseShown) {
        const int resumed = ResumePausedFlashMovies();
        PauseMainMenu();
        CancelMessageBox(true);
        s_pauseShown = false;
        GameFlowFlags.gamePaused = 0;
        ConsolePrint("Front end: pause left for the checkpoint, %d movies resumed\n", resumed);
        SetMenuShown(false);
    }
    if (FrontEndStateHandler builtIn = BuiltInFrontEndStateHandler(kStateRestartFromCheckpoint)) builtIn(frame);
}

void RegisterStateHandlers() {
    RegisterFrontEndStateHandler(kStateMainMenu, OnMainMenu);
    RegisterFrontEndStateHandler(kStateRestartFromCheckpoint, OnRestartFromCheckpoint);
    RegisterFrontEndStateHandler(kStatePlay, OnPlay);
    for (int32_t s : {int32_t(kStatePauseFirst), 19, 20, 21}) RegisterFrontEndStateHandler(s, OnPaused);
    RegisterFrontEndStateHandler(18, OnLeavePause);
}

// --- Steps and hooks ---------------------------------------------------------------------------------

// The load line of a movie with what it holds: its frames and its characters by kind.
void PrintMovieLoadLine(const FlashMovieSlot& slot) {
    vantalib::CMovieDefinitionImpl* definition = slot.movie.GetDefinition();
    if (!definition) {
        ConsolePrint("Front end: movie \"%s\" loaded, without a movie in its pack\n", slot.name);
        return;
    }
    const vantalib::CCharacterCounts n = vantalib::CountCharacters(*definition);
    ConsolePrint("Front end: movie \"%s\" loaded: %d frames at %g per second; %d shapes, %d morphs, %d fonts (%d "
                 "glyphs), %d texts, %d edit texts, %d buttons\n",
                 slot.name, definition->GetFrameCount(), double(definition->GetFrameRate()), n.shapes, n.morphs,
                 n.fonts, n.glyphs, n.texts, n.editTexts, n.buttons);
}

void OpenFrontEndMovies(void*) {
    // A timed run (tests, capture, the headless demo) starts in play, without the intro movie, unless the menu is
    // asked for.
    if (g_CommandLine.frames > 0 && !g_CommandLine.menu) g_bDisableMainMenu = g_bDisableSplash = 1;
    s_menuShown = s_pauseShown = s_playStarted = false;
    s_pausedMask = 0;
    ParkPointer();
    s_box = {};
    s_boxOpen = false;
    s_boxOwner = -1;
    ResetButtonBar();
    CreateFlashFrontEndActionSet();
    CreateZeptActionSet();
    CreateMiniMapActionSet();
    if (InitFlashRendering()) ConsolePrint("Front end: movies draw through \"SWF.frg\"\n");
    SortFlashMovieSlots(Table());
    const int hud = OpenFlashMovie(Table(), kHudMovieName, 0, 0.0f, 0.0f, 0);
    if (hud >= 0) PrintMovieLoadLine(Table().slots[hud]);
    const int box = OpenFlashMovie(Table(), kMessageBoxMovieName, 0, 0.0f, 0.0f, 10);
    if (box >= 0) {
        ShowFlashMovie(nullptr, Table().slots[box], 0.0f);
        PauseFlashMovie(Table().slots[box]);
    }
    // The device movie, hidden until the device's screens show it; the HUD map tells it its legend and objective mode.
    OpenFlashMovie(Table(), kZeptMovieName, 0, 0.0f, 0.0f, 0);
    if (!g_bDisableMainMenu) OpenFlashMovie(Table(), kMainMenuMovieName, kMainMenuLayer, 640.0f, 480.0f, 0);
    RegisterStateHandlers();
    RegisterScriptRows();
}

void CloseFrontEndMovies(void*) {
    GamePostValues.menuShown = 0;
    ClearFlashMovieTable(Table());
    vantalib::ClearRegisteredFonts();
    ShutdownFlashRendering();
    UnregisterScriptRows();
}

// The pointer on the virtual 640 x 480 screen to every movie; a movie of its own target is shown across the
// whole screen, so the screen's fractions are its stage's. A pointer that has not moved (or clicked) since the
// front end opened or a menu page was shown is held off the stage: resting where the window put it (its centre,
// over the second item) it would roll over an item and take the highlight from the page's first. (0, 0) before
// any reading is no reading.
void SendFrontEndMouse() {
    int32_t x = 0, y = 0;
    uint32_t buttons = 0;
    ReadWindowMousePointer(&x, &y, &buttons);
    if (s_pointerParked) {
        if (buttons != 0 || (s_pointerSeen && (x != s_pointerRestX || y != s_pointerRestY))) {
            s_pointerParked = false;
        } else {
            if (x != 0 || y != 0) s_pointerSeen = true, s_pointerRestX = x, s_pointerRestY = y;
            x = y = -1000;
        }
    }
    const float w = ScreenSize.width > 0 ? float(ScreenSize.width) : 640.0f;
    const float h = ScreenSize.height > 0 ? float(ScreenSize.height) : 480.0f;
    const float vx = float(x) * 640.0f / w, vy = float(y) * 480.0f / h;
    for (FlashMovieSlot& slot : Table().slots)
        if (slot.movie.RendersToTarget()) {
            slot.movie.mouseX = vx / 640.0f;
            slot.movie.mouseY = vy / 480.0f;
        }
    SendMouseToFlashMovies(Table(), vx, vy, int32_t(buttons));
}

void UpdateFrontEnd(const GameFrameContext& frame, void*) {
    // The scripting core clears its registry when it starts: the rows go in again until it holds them.
    if (!FindGameFunc("Game_PreloadFlashMovie")) RegisterScriptRows();
    ResumeFlashInput();  // after a full-screen video: every key released
    UpdateFlashInput();
    ShowPendingMessageBox();
    SendFrontEndMouse();
    UpdateFlashMovies(Table(), frame.ticks);
    UpdateButtonBar();
    UpdateFullScreenMenu(frame.seconds);
}

// The full-screen main menu's backdrop: the game frame behind the shown menu fades to black by the menu's cover, and
// comes up from black as the menu's 3D background starts; nothing while a clean still image is captured.
void DrawFullScreenMenuBackdrop() {
    if (ReadSetupFlags() & kSetupFlagCaptureMenuImage) return;
    const FlashMovieSlot* menu = SlotNamed(kMainMenuMovieName, kMainMenuLayer);
    if (!menu || menu->State() != kFlashSlotPlaying || !menu->drawn) return;
    // The menu's 3D background fades in from black as it starts.
    const float cover = std::max(GameFlowMenu.noBackground ? 0.0f : FullScreenMenuCover(), MainMenuBackgroundCover());
    if (cover <= 0.0f) return;
    const int32_t white = KLTextureManager::FindByKey(HashFileName("SmallWhite"));
    const uint32_t alpha = uint32_t(cover * 255.0f + 0.5f) << 24;
    DrawScreenQuad(0, 0, 640, 480, 0, white, alpha, 0, 0, 1, 1,
                   kQuadNoAlphaTest | (white > 0 ? 0u : kQuadDefaultTexture));
}

// The front-end render when the game's render list drew no view this frame (the main menu, loading): the targets
// the pre-render passes drew into (shadow maps, movies, signs) may still be bound, so the frame's scene target (its
// colour and depth-stencil surfaces, no clear) is bound again first.
void BindSceneTargetForFrontEnd() {
    if (GameRenderListActive) return;
    if (KLRenderTargetBase* scene = GetSceneTarget()) scene->Bind(KLBindRecord{});
}

// What the game's render list drew of the front end this frame, in its own passes (under the post effects); the
// HUD hook after it draws the rest and clears the word, so nothing is drawn twice and a pass the list skipped (the
// simple list, no view in play, the menu left out by the menu HDR switch) is drawn over the finished frame.
constexpr uint32_t kListDrewBackdrop = 0x1, kListDrewMenu = 0x2, kListDrewMovies = 0x4;
uint32_t s_listDrew = 0;

void RenderMainMenuBackground() {
    DrawFullScreenMenuBackdrop();
    s_listDrew |= kListDrewBackdrop;
}
// The main menu's own target (and any other movie of a target) over the scene.
void RenderMainMenu() {
    DrawFlashMovieTargets(Table());
    s_listDrew |= kListDrewMenu;
}
void RenderActiveFlashMovies() {
    DrawFlashMovies(Table());
    s_listDrew |= kListDrewMovies;
}

void DrawFrontEnd() {
    BindSceneTargetForFrontEnd();
    DrawHudLayer();
    if (!(s_listDrew & kListDrewBackdrop)) DrawFullScreenMenuBackdrop();
    // The menu under the layer-0 movies (a message box over the page that asked), as the list draws them.
    if (!(s_listDrew & kListDrewMenu)) DrawFlashMovieTargets(Table());
    if (!(s_listDrew & kListDrewMovies)) DrawFlashMovies(Table());
    s_listDrew = 0;
}

void PreRenderFlashMovies() { DrawFlashMovieOverlays(Table()); }

// The HUD movie over full-screen videos: its loaded test, its advance and its display into the video's rectangle.
int HudMovieLoaded() {
    FlashMovieSlot* hud = GetHudMovie(Table());
    return hud && hud->movie.HasRoot() ? 1 : 0;
}
void AdvanceHudMovie(int frames) {
    // One player frame per step (an advance moves at most one frame).
    if (FlashMovieSlot* hud = GetHudMovie(Table()))
        for (int i = 0; i < frames; ++i) hud->movie.Update(1.0f);
}
void DisplayHudOverVideo(const float rect[4]) {
    FlashMovieSlot* hud = GetHudMovie(Table());
    if (!hud || !rect || hud->State() != kFlashSlotPlaying) return;
    auto* renderer = dynamic_cast<QenFlashRenderer*>(hud->movie.GetRenderer());
    if (renderer) renderer->SetViewportRect(true, int32_t(rect[0]), int32_t(rect[1]), int32_t(rect[2]), int32_t(rect[3]));
    hud->movie.Display();
    ++hud->draws;
    if (renderer) renderer->SetViewportRect(false, 0, 0, 0, 0);
}

// The sequence key "Set Flash Frame": "OpenScreen" (the screen's name) queued on the layer-0 movie of that name.
// The sequences' "Video Texture for Flash" key: the video it started under the movies' key, or none.
void SetFlashVideoTexture(const char* video) {
    CurrentFlashVideoTexture = video ? GetVideoTextureByKey(kFlashVideoTextureKey) : 0;
}

int QueueFlashScreen(const char* movie, const char* screen) {
    const int i = movie ? FindFlashMovie(Table(), movie, 0) : -1;
    if (i < 0) {
        ConsolePrint("Front end: no movie \"%s\" for the screen \"%s\"\n", movie ? movie : "", screen ? screen : "");
        return 0;
    }
    if (Table().slots[i].State() < kFlashSlotHidden) return 0;  // still loading: not loaded yet
    ScriptValueBlock args;
    args.Clear();
    args.AddString(screen ? screen : "");
    return Table().slots[i].movie.CallFunction(nullptr, "s", nullptr, "OpenScreen", &args, nullptr);
}

void QueueMovieCall(void* movie, const char* function, const char* signature, const char* a, const char* b) {
    if (!movie || !function || !signature || std::strcmp(signature, "ss") != 0) return;
    ScriptValueBlock args;
    args.Clear();
    args.AddString(a ? a : "");
    args.AddString(b ? b : "");
    static_cast<FlashMovie*>(movie)->CallFunction(nullptr, "ss", nullptr, function, &args, nullptr);
}

// The game functions' movie block: the movies of the table on layer 0 by name, called at once or queued.
FlashMovieSlot* LoadedMovie(const char* name) {
    const int i = FindFlashMovie(Table(), name, 0);
    return i >= 0 && i < kFlashMovieSlots ? &Table().slots[i] : nullptr;
}

int CallGameFunctionMovie(const char* name, const char* path, const char* function, const char* argumentTypes,
                          const ScriptValueBlock* arguments, char* resultTypes, int resultTypesSize,
                          ScriptValueBlock* results) {
    FlashMovieSlot* slot = LoadedMovie(name);
    if (!slot || resultTypesSize < 2) return 0;
    slot->movie.CallFunction(resultTypes, argumentTypes, path, function, arguments, results);
    return 1;
}

void QueueGameFunctionMovie(const char* name, const char* path, const char* function, const char* argumentTypes,
                            const ScriptValueBlock* arguments) {
    if (FlashMovieSlot* slot = LoadedMovie(name))
        slot->movie.CallFunction(nullptr, argumentTypes, path, function, arguments, nullptr);
}

int RunningMovieSlot() { return int(Table().currentSlot); }

int PrintFlashInfo(const char* args, void*) {
    if (args && args[0] && args[1] == '?') {
        ConsolePrint("qenta.flashinfo: lists the 12 movie slots (name, state, layer, priority, frame, draws)\n");
        return 1;
    }
    ScopedLock lock(FlashLock());
    for (int i = 0; i < kFlashMovieSlots; ++i) {
        const FlashMovieSlot& s = Table().slots[i];
        if (s.State() == kFlashSlotFree) {
            ConsolePrint("flash: slot %d free\n", i);
            continue;
        }
        const int frame = s.movie.HasRoot() ? s.movie.GetRoot()->GetCurrentFrame() + 1 : 0;
        ConsolePrint("flash: slot %d \"%s\" state %d layer %d priority %d frame %d draws %llu\n", i, s.name,
                     int(s.State()), int(s.layer), int(s.priority), frame, static_cast<unsigned long long>(s.draws));
    }
    return 1;
}

// Movie traces reach the console also when the player's debug output is off (a mounted pack turns it off).
void EchoTrace(const char* text) {
    if (!DebugOutputEnabled()) ConsolePrint("[FLASH] %s\n", text);
}

KSLConsoleCallback& InfoCommand() {
    static KSLConsoleCallback info("qenta.flashinfo", PrintFlashInfo);
    return info;
}

}  // namespace

// --- Message boxes -----------------------------------------------------------------------------------

int ShowMessageBox(const char* title, const char* button1, const char* button2, const char* button3,
                   int32_t ownerSlot, int32_t keepOwnerRunning) {
    if (ownerSlot < 0 || ownerSlot >= kFlashMovieSlots) {
        ConsolePrint("Front end: a message box without an owner movie is dropped\n");
        return 0;
    }
    MessageBoxRequest r = {};
    CopyField(r.title, sizeof r.title, title);
    for (const char* b : {button1, button2, button3})
        if (b && b[0]) CopyField(r.buttons[r.buttonCount++], sizeof r.buttons[0], b);
    r.ownerSlot = ownerSlot;
    r.keepOwnerRunning = keepOwnerRunning;
    r.pending = 1;
    s_box = r;
    return 1;
}

int ShowWideMessageBox(const uint16_t* title, const uint16_t* const buttons[3], int32_t ownerSlot,
                       int32_t keepOwnerRunning) {
    if (ownerSlot < 0 || ownerSlot >= kFlashMovieSlots) {
        ConsolePrint("Front end: a message box without an owner movie is dropped\n");
        return 0;
    }
    MessageBoxRequest r = {};
    r.wide = 1;
    CopyWideField(r.wideTitle, std::size(r.wideTitle), title);
    CopyField(r.title, sizeof r.title, NarrowBoxText(r.wideTitle).c_str());  // for the console's lines
    for (int i = 0; i < 3; ++i)
        if (buttons && buttons[i] && buttons[i][0]) {
            CopyWideField(r.wideButtons[r.buttonCount], std::size(r.wideButtons[0]), buttons[i]);
            CopyField(r.buttons[r.buttonCount], sizeof r.buttons[0], NarrowBoxText(buttons[i]).c_str());
            ++r.buttonCount;
        }
    r.ownerSlot = ownerSlot;
    r.keepOwnerRunning = keepOwnerRunning;
    r.pending = 1;
    s_box = r;
    return 1;
}

void ShowPendingMessageBox() {
    if (!s_box.pending) return;
    s_box.pending = 0;
    // The box opens only on behalf of a playing movie; the asker still becomes the box's owner.
    s_boxOwner = s_box.ownerSlot;
    if (Table().slots[s_box.ownerSlot].State() != kFlashSlotPlaying) return;
    FlashMovieSlot* box = SlotNamed(kMessageBoxMovieName);
    if (!box) {
        ConsolePrint("Front end: no movie \"%s\"; the message box \"%s\" is not shown\n", kMessageBoxMovieName,
                     s_box.title);
        return;
    }
    ResumeFlashMovie(*box);
    ScriptValueBlock args;
    args.Clear();
    if (s_box.wide) {
        args.AddWideString(s_box.wideTitle);
        for (int i = 0; i < 3; ++i) args.AddWideString(s_box.wideButtons[i]);
    } else {
        args.AddString(s_box.title);
        for (int i = 0; i < 3; ++i) args.AddString(s_box.buttons[i]);
    }
    args.AddInt(s_box.buttonCount);
    box->movie.CallFunction(nullptr, s_box.wide ? "SSSSi" : "ssssi", nullptr, "ShowMessageBox", &args, nullptr);
    if (!s_box.keepOwnerRunning) FreezeFlashMovie(Table().slots[s_box.ownerSlot]);
    s_boxOpen = true;
}

// A choice reaches the box's last owner, also after the box was cancelled, and resumes it.
void SetMessageBoxChoice(int32_t choice) {
    if (s_boxOwner < 0 || s_boxOwner >= kFlashMovieSlots) return;
    FlashMovieSlot& owner = Table().slots[s_boxOwner];
    ScriptValueBlock args;
    args.Clear();
    args.AddInt(0);
    args.AddInt(choice);
    owner.movie.CallFunction(nullptr, "ii", nullptr, "SetMsgBoxChoice", &args, nullptr);
    if (FlashMovieSlot* box = SlotNamed(kMessageBoxMovieName)) {
        // The box movie's own close: paused, it would still take the keys of its key listener.
        if (s_boxOpen) box->movie.CallFunction(nullptr, "", nullptr, "CancelMessageBox", nullptr, nullptr);
        PauseFlashMovie(*box);
    }
    ResumeFlashMovie(owner);
    s_boxOpen = false;
}

void CancelMessageBox(bool instant) {
    s_box.pending = 0;
    if (!s_boxOpen) return;
    s_boxOpen = false;
    if (FlashMovieSlot* box = SlotNamed(kMessageBoxMovieName)) {
        // Paused, the box runs the queued close at its next update and is drawn no more.
        box->movie.CallFunction(nullptr, "", nullptr, instant ? "CancelMessageBoxInstant" : "CancelMessageBox",
                                nullptr, nullptr);
        PauseFlashMovie(*box);
    }
}

const MessageBoxRequest& CurrentMessageBox() { return s_box; }
bool MessageBoxOpen() { return s_boxOpen || s_box.pending; }

// --- Pause ---------------------------------------------------------------------------------------------

uint32_t PausedFlashSlots() { return s_pausedMask; }

int PauseFlashMovies() {
    s_pausedMask = 0;
    int n = 0;
    for (int i = 0; i < kFlashMovieSlots; ++i)
        if (Table().slots[i].State() == kFlashSlotPlaying) {
            s_pausedMask |= 1u << i;
            PauseFlashMovie(Table().slots[i]);
            ++n;
        }
    return n;
}

int ResumePausedFlashMovies() {
    int n = 0;
    for (int i = 0; i < kFlashMovieSlots; ++i)
        if ((s_pausedMask & (1u << i)) && Table().slots[i].State() == kFlashSlotPaused) {
            ResumeFlashMovie(Table().slots[i]);
            ++n;
        }
    s_pausedMask = 0;
    return n;
}

// --- Input -----------------------------------------------------------------------------------------------

void SendFlashKey(int32_t code, bool down) { SetFlashKeyState(code, down); }

namespace {
// The device movie shows one of its screens over play: a character's or a collectable's panel.
bool DeviceScreenUp() { return FrontEndState == kStateZeptConversation || FrontEndState == kStateCollectablePanel; }
}  // namespace

void UpdateFlashInput() {
    // Movies hear the front-end set while a menu page (the score screen's among them), a device screen (a
    // character's, a collectable's panel) or a box is up; in play the keys are the game's. The set's events arrive
    // through the input update's callbacks (FlashInputCallback).
    EnableFlashFrontEndActionSet(FrontEndState == kStateMainMenu || IsPauseState(FrontEndState) ||
                                 FrontEndState == kStateScoreScreen || DeviceScreenUp() || MessageBoxOpen());
}

namespace {

// The key handlers run from the input update, outside the table's update: what they call acts on the movie in
// front (the box while it is open, else the menu), as a call made during that movie's update would.
void BeginFrontInput() {
    FlashMovieSlot* front = MessageBoxOpen()  ? SlotNamed(kMessageBoxMovieName)
                            : DeviceScreenUp() ? SlotNamed(kZeptMovieName)
                                               : SlotNamed(kMainMenuMovieName, kMainMenuLayer);
    Table().currentSlot = FlashSlotIndex(Table(), front);
}
void EndFrontInput() { Table().currentSlot = -1; }
// The inventory preview's texture for movies (bitmap id -1): none until the preview exists.
int32_t NoModelPreview() { return 0; }

}  // namespace

// --- Installation ------------------------------------------------------------------------------------------

int InstallFlashFrontEnd() {
    InstallFlashRenderer();
    ClearFlashTextureHooks();
    AddFlashTextureHook(-1, NoModelPreview);
    CreateFlashInputHandler();
    g_FlashInputScope = FlashInputScope{BeginFrontInput, EndFrontInput};
    RegisterConsoleHandler(&InfoCommand());
    InstallMainMenuBackground();
    EngineHooks.renderHud = DrawFrontEnd;
    s_listDrew = 0;
    g_GameRenderServices.renderMainMenuBackground = RenderMainMenuBackground;
    g_GameRenderServices.renderMainMenu = RenderMainMenu;
    g_GameRenderServices.renderActiveFlashMovies = RenderActiveFlashMovies;
    g_GamePreRenderServices.preRenderFlashMovies = PreRenderFlashMovies;
    g_QueueMovieCall = QueueMovieCall;
    FullScreenHud = FullScreenHudHooks{HudMovieLoaded, AdvanceHudMovie, DisplayHudOverVideo};
    MovieFlashInput.suspend = SuspendFlashInput;
    g_SequenceGameServices.queueFlashScreen = QueueFlashScreen;
    g_SequenceGameServices.setFlashVideoTexture = SetFlashVideoTexture;
    vantalib::SetTraceSink(EchoTrace);
    g_ScriptGameOwners.movies = {CallGameFunctionMovie, QueueGameFunctionMovie, RunningMovieSlot};
    g_ScriptGameOwners.hud.showMessageBox = HudShowMessageBox;
    g_ScriptGameOwners.hud.cancelMessageBox = [] { CancelMessageBox(false); };
    g_ScriptGameOwners.hud.setMessageBoxChoice = SetMessageBoxChoice;
    g_ScriptGameOwners.hud.setButtonLabel = HudSetButtonLabel;
    g_ScriptGameOwners.flow.leaveToMainMenu = LeaveToMainMenu;
    g_ScriptGameOwners.flow.returnToMainMenuDelayed = ReturnToMainMenuDelayed;
    g_LevelEndHooks.resetHud = ResetHUD;
    g_LevelEndHooks.openScores = OpenScoreScreen;
    InstallZeptScriptOwners();
    g_ScriptGameOwners.video.flashVideoTexture = [] { return CurrentFlashVideoTexture; };
    g_ScriptGameOwners.video.clearFlashVideoTexture = [] { CurrentFlashVideoTexture = 0; };
    return RegisterGameFlowStep(kStepsGameInit, OpenFrontEndMovies, nullptr) &&
           RegisterGameFlowStep(kStepsGameShutdown, CloseFrontEndMovies, nullptr) &&
           RegisterGamePhaseHook(kPhaseUpdate4, UpdateFrontEnd, nullptr);
}

void UninstallFlashFrontEnd() {
    UnregisterGameFlowStep(kStepsGameInit, OpenFrontEndMovies, nullptr);
    UnregisterGameFlowStep(kStepsGameShutdown, CloseFrontEndMovies, nullptr);
    UnregisterGamePhaseHook(kPhaseUpdate4, UpdateFrontEnd, nullptr);
    EnableFlashFrontEndActionSet(false);
    g_FlashInputScope = FlashInputScope{};
    DestroyFlashInputHandler();
    if (EngineHooks.renderHud == DrawFrontEnd) EngineHooks.renderHud = nullptr;
    if (g_GameRenderServices.renderMainMenu == RenderMainMenu) {
        g_GameRenderServices.renderMainMenuBackground = nullptr;
        g_GameRenderServices.renderMainMenu = nullptr;
        g_GameRenderServices.renderActiveFlashMovies = nullptr;
    }
    s_listDrew = 0;
    if (g_GamePreRenderServices.preRenderFlashMovies == PreRenderFlashMovies)
        g_GamePreRenderServices.preRenderFlashMovies = nullptr;
    if (g_QueueMovieCall == QueueMovieCall) g_QueueMovieCall = nullptr;
    if (FullScreenHud.isLoaded == HudMovieLoaded) FullScreenHud = FullScreenHudHooks{};
    if (MovieFlashInput.suspend == SuspendFlashInput) MovieFlashInput.suspend = nullptr;
    if (g_SequenceGameServices.queueFlashScreen == QueueFlashScreen) g_SequenceGameServices.queueFlashScreen = nullptr;
    if (g_SequenceGameServices.setFlashVideoTexture == SetFlashVideoTexture)
        g_SequenceGameServices.setFlashVideoTexture = nullptr;
    CurrentFlashVideoTexture = 0;
    vantalib::SetTraceSink(nullptr);
    if (g_ScriptGameOwners.movies.call == CallGameFunctionMovie) g_ScriptGameOwners.movies = {};
    g_ScriptGameOwners.hud.showMessageBox = nullptr;
    g_ScriptGameOwners.hud.cancelMessageBox = nullptr;
    g_ScriptGameOwners.hud.setMessageBoxChoice = nullptr;
    g_ScriptGameOwners.hud.setButtonLabel = nullptr;
    g_ScriptGameOwners.flow.leaveToMainMenu = nullptr;
    g_ScriptGameOwners.flow.returnToMainMenuDelayed = nullptr;
    if (g_LevelEndHooks.openScores == OpenScoreScreen) g_LevelEndHooks.openScores = nullptr, g_LevelEndHooks.resetHud = nullptr;
    UninstallZeptScriptOwners();
    g_ScriptGameOwners.video.flashVideoTexture = nullptr;
    g_ScriptGameOwners.video.clearFlashVideoTexture = nullptr;
    UnregisterConsoleHandler(&InfoCommand());
    UninstallMainMenuBackground();
    ClearFlashTextureHooks();
    // What the game's end would have closed: the movies and their rendering.
    CloseFrontEndMovies(nullptr);
}
