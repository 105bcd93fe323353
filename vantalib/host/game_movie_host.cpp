#include "vantalib/host/game_movie_host.h"

#include <cstdio>

#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "app/core/file_layer.h"
#include "app/engine_frame.h"
#include "app/input.h"
#include "app/registry.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "vantalib/characters/character_counts.h"
#include "vantalib/characters/edit_text.h"
#include "vantalib/host/language_pack_job.h"
#include "vantalib/movie/sprite_instance.h"
#include "vantalib/script/builtin_objects.h"
#include "vantalib/script/global_object.h"
#include "world/labels.h"

#include <string>
#include <vector>

namespace vantalib {

CHostMovie& HostedMovie() {
    static CHostMovie movie;
    return movie;
}

FlashMovieSlot& HostedMovieSlot() {
    static FlashMovie holder;
    static FlashMovieSlot slot = {{}, &holder};
    return slot;
}

namespace {

// The movie's language pack, in the settings' language, loads on the background loader.
void QueueHostedLanguagePack() {
    FlashMovieSlot& slot = HostedMovieSlot();
    std::snprintf(slot.name, sizeof slot.name, "%s", kDemoMovieName);
    slot.movie->language = LanguageSetting;
    slot.movie->loadState.store(kLanguagePackQueued);
    if (!QueueLanguagePackLoad(&slot)) {
        slot.movie->loadState.store(kLanguagePackFailed);
        ConsolePrint("vantalib: the background loader is full; \"%s\" has no language pack\n", slot.name);
    }
}

void LoadHostedMovie(void*) {
    const uint32_t size = EngineFileOpen(kDemoMovieName);
    if (size == 0) {
        ConsolePrint("vantalib: no movie \"%s\"; no movie is shown\n", kDemoMovieName);
        return;
    }
    std::vector<uint8_t> block(size);
    const uint32_t got = EngineFileRead(block.data(), size);
    EngineFileClose();
    if (!HostedMovie().Load(kDemoMovieName, block.data(), got, int32_t(ScreenSize.width), int32_t(ScreenSize.height), 0))
        return;
    CMovieRoot* root = HostedMovie().GetRoot();
    const CCharacterCounts n = CountCharacters(*root->GetDefinition());
    ConsolePrint("vantalib: movie \"%s\" loaded: %d frames at %g per second; %d shapes, %d morphs, %d fonts (%d glyphs), "
                 "%d texts, %d edit texts, %d buttons\n",
                 kDemoMovieName, root->GetMovieDefinition()->GetFrameCount(),
                 double(root->GetMovieDefinition()->GetFrameRate()), n.shapes, n.morphs, n.fonts, n.glyphs, n.texts,
                 n.editTexts, n.buttons);
    QueueHostedLanguagePack();
}

void UnloadHostedMovie(void*) { HostedMovie().Unload(); }

// The key codes the movies receive for the pad's buttons; each has a joypad button bit.
const struct {
    int32_t button;
    int32_t code;
} kPadKeyCodes[] = {
    {kPadDpadUp, 38}, {kPadDpadDown, 40}, {kPadDpadLeft, 37}, {kPadDpadRight, 39}, {kPadA, 90},
    {kPadB, 88},      {kPadX, 65},        {kPadY, 83},        {kPadLeftShoulder, 81}, {kPadRightShoulder, 87},
    {kPadBack, 8},    {kPadStart, 13},    {kPadLeftStick, 67}, {kPadRightStick, 86}, {kPadLeftTrigger, 49},
    {kPadRightTrigger, 50},
};
// The direction keys the left stick sends when it crosses half its travel: left, right, up, down.
constexpr int32_t kStickKeyCodes[4] = {37, 39, 38, 40};
bool g_stickKeysDown[4] = {};

float Axis(const PadState& pad, int negative, int positive) {
    return (float(pad.halfAxes[positive]) - float(pad.halfAxes[negative])) / 255.0f;
}

// What the game's input handler gives movies: the sticks as the four joypad values, pad buttons
// and the left stick's directions as key events.
void FeedMovieInput() {
    if (!HostedMovie().IsLoaded() || ActivePadIndex < 0 || ActivePadIndex >= kPlatformPadSlots) return;
    const PadState& pad = PadStates[ActivePadIndex];
    const float lx = Axis(pad, kPadLeftXNeg, kPadLeftXPos), ly = Axis(pad, kPadLeftYDown, kPadLeftYUp);
    const float rx = Axis(pad, kPadRightXNeg, kPadRightXPos), ry = Axis(pad, kPadRightYDown, kPadRightYUp);
    ScopedLock lock(GlobalFlashLock);
    SetGlobalNumber("LStickX", int32_t(lx * 255.0f));
    SetGlobalNumber("LStickY", int32_t(ly * -255.0f));
    SetGlobalNumber("RStickX", int32_t(rx * 255.0f));
    SetGlobalNumber("RStickY", int32_t(ry * -255.0f));
    for (const auto& k : kPadKeyCodes) {
        if (PadButtonPressed(ActivePadIndex, k.button)) NotifyKeyEvent(k.code, true);
        if (PadButtonReleased(ActivePadIndex, k.button)) NotifyKeyEvent(k.code, false);
    }
    const bool held[4] = {lx < -0.5f, lx > 0.5f, ly > 0.5f, ly < -0.5f};
    for (int i = 0; i < 4; ++i)
        if (held[i] != g_stickKeysDown[i]) {
            g_stickKeysDown[i] = held[i];
            NotifyKeyEvent(kStickKeyCodes[i], held[i]);
        }
}

// Calls queued for the hosted movie (null names it), made before its next advance.
struct QueuedCall {
    std::string function, a, b;
};
std::vector<QueuedCall>& QueuedCalls() {
    static std::vector<QueuedCall> calls;
    return calls;
}

void QueueMovieCall(void* movie, const char* function, const char* signature, const char* a, const char* b) {
    if (!function || !signature || std::string(signature) != "ss") return;
    if (movie && movie != &HostedMovie()) return;
    QueuedCalls().push_back({function, a ? a : "", b ? b : ""});
}

void RunQueuedCalls() {
    std::vector<QueuedCall> calls;
    calls.swap(QueuedCalls());
    CMovieRoot* root = HostedMovie().GetRoot();
    if (!root) return;
    for (const QueuedCall& c : calls) {
        const CASValue arguments[2] = {CASValue(c.a.c_str()), CASValue(c.b.c_str())};
        root->CallRange(c.function.c_str(), arguments, arguments + 2);
    }
}

void AdvanceHostedMovie(const GameFrameContext& frame, void*) {
    FeedMovieInput();
    RunQueuedCalls();
    HostedMovie().Update(frame.seconds);
}

void DisplayHostedMovie() { HostedMovie().Display(); }

int PrintFlashInfo(const char* args, void*) {
    if (args && args[0] && args[1] == '?') {
        ConsolePrint("qenta.flashinfo: prints the hosted movie's frame, display list, draws and root variables\n");
        return 1;
    }
    ScopedLock lock(GlobalFlashLock);
    CHostMovie& movie = HostedMovie();
    if (!movie.IsLoaded()) {
        ConsolePrint("flash: no movie loaded\n");
        return 1;
    }
    CSpriteInstance* sprite = movie.GetRoot()->GetRootSprite();
    auto* renderer = dynamic_cast<CNullRenderer*>(movie.GetRenderer());
    ConsolePrint("flash: \"%s\" frame %d of %d, %d characters at the root, %u frames displayed\n", movie.GetName().c_str(),
                 sprite->GetCurrentFrame() + 1, sprite->GetMovieDefinition()->GetFrameCount(),
                 sprite->GetDisplayList().Count(), renderer ? renderer->DisplayedFrames() : 0u);
    // What the movie's scripts keep on the root timeline shows that they run.
    std::string variables;
    sprite->GetEnvironment()->GetVariables().ForEach([&](const CPooledString& name, const CASValue& value) {
        if (variables.size() > 400) return;
        variables += (variables.empty() ? "" : ", ") + ToPrintable(name) + "=" + ToPrintable(value.ToString());
    });
    if (!variables.empty()) ConsolePrint("flash: root variables: %s\n", variables.c_str());
    ConsolePrint("flash: %llu triangle lists drawn (%llu glyphs)\n",
                 static_cast<unsigned long long>(movie.DrawnTriangleLists()),
                 static_cast<unsigned long long>(movie.DrawnGlyphs()));
    // The text fields on the root timeline, with what they show.
    CDisplayList& list = sprite->GetDisplayList();
    for (int32_t i = 0; i < list.Count(); ++i)
        if (auto* field = dynamic_cast<CEDITTEXTCHARACTER*>(list[i].character.Get()))
            ConsolePrint("flash: edit text \"%s\": \"%s\"\n", ToPrintable(field->GetVariableName()).c_str(),
                         ToPrintable(field->GetFieldText()).c_str());
    const FlashMovie& holder = *HostedMovieSlot().movie;
    static const char* const kStates[4] = {"none", "queued", "loaded", "missing"};
    const int32_t state = holder.loadState.load();
    ConsolePrint("flash: language pack %s (%zu bytes)\n", state >= 0 && state < 4 ? kStates[state] : "?",
                 state == kLanguagePackLoaded ? holder.languagePack.size() : size_t(0));
    return 1;
}

// Constructing it registers it; install and uninstall enter and take it out again.
KSLConsoleCallback& InfoCommand() {
    static KSLConsoleCallback info("qenta.flashinfo", PrintFlashInfo);
    return info;
}

}  // namespace

int InstallMovieHost() {
    RegisterConsoleHandler(&InfoCommand());
    EngineHooks.renderHud = DisplayHostedMovie;
    g_QueueMovieCall = QueueMovieCall;
    return RegisterGameFlowStep(kStepsGameInit, LoadHostedMovie, nullptr) &&
           RegisterGameFlowStep(kStepsGameShutdown, UnloadHostedMovie, nullptr) &&
           RegisterGamePhaseHook(kPhaseUpdate4, AdvanceHostedMovie, nullptr);
}

void UninstallMovieHost() {
    UnregisterGameFlowStep(kStepsGameInit, LoadHostedMovie, nullptr);
    UnregisterGameFlowStep(kStepsGameShutdown, UnloadHostedMovie, nullptr);
    UnregisterGamePhaseHook(kPhaseUpdate4, AdvanceHostedMovie, nullptr);
    if (EngineHooks.renderHud == DisplayHostedMovie) EngineHooks.renderHud = nullptr;
    UnregisterConsoleHandler(&InfoCommand());
    HostedMovie().Unload();
}

}  // namespace vantalib
