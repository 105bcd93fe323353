#include "main/sequence_services.h"

#include <cmath>

#include "anim/model_anim_states.h"
#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "audio/video/video_texture.h"
#include "camera/sequence/sequence_player.h"
#include "camera/sequence/sequence_services.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "models/instances/model_instance_table.h"
#include "script/game_variables.h"
#include "script/graph_support.h"
#include "frontend/flash/movie_table.h"
#include "world/map.h"
#include "world/uid_table.h"

namespace {

void SetRate(uint32_t handle, float rate) { SetModelAnimationSpeed(int32_t(handle), rate); }
// A cycle played from a time past its length plays from the same phase of its loop.
int Play(uint32_t handle, int32_t animation, float start) {
    if (!PlayModelAnimation(int32_t(handle), animation, start)) return 0;
    const float length = GetModelAnimationRemaining(int32_t(handle)) + start;
    if (length > 0.0f && start >= length) return PlayModelAnimation(int32_t(handle), animation, std::fmod(start, length));
    return 1;
}
void Stop(uint32_t handle) { StopModelAnimation(int32_t(handle)); }
int Current(uint32_t handle, float* time) {
    const ModelAnimState* s = GetModelAnimState(int32_t(handle));
    if (!s || s->currentAnimation <= 0) return 0;
    if (time) *time = GetModelAnimationTime(int32_t(handle));
    return s->currentAnimation;
}

void LoadVideo(const char* name, int loop) { LoadVideoTexture(name, loop, 0); }
int PlayVideo(const char* name, uint32_t key, int loop, uint32_t start) {
    return PlayVideoTexture(name, key, loop, start, 0);
}
int StopVideo(uint32_t key) {
    StopVideoTexture(key);
    return 1;
}

// A video key (content << 16 | model part) names the model of a content item of the map the video
// keys act on.
ZWMap* s_videoMap = nullptr;
VideoKeyTarget ResolveVideoKey(uint32_t key) {
    const ZWContent* c = s_videoMap ? s_videoMap->GetContent(int(key >> 16)) : nullptr;
    const ModelInstanceRecord* r =
        c && c->modelInstance && IsModelInstanceAlive(ModelInstanceHandle(c->modelInstance))
            ? GetModelInstance(ModelInstanceHandle(c->modelInstance))
            : nullptr;
    return VideoKeyTarget{r, key & 0xFFFFu};
}
void SetVideoResolver(ZWMap* map) {
    s_videoMap = map;
    VideoKeyResolver = ResolveVideoKey;
}

void OnStartOfPlay(void*) { ClearGraphVariables(); }

// The demo's switch of the figure's walk: at 0 the sequence "FigureWalk" is stopped before it takes a step, so
// the figure stands where the act places it (runs that look at the rooms without the figure crossing the view
// set it in their start-up words).
KSLConsoleInt g_DemoFigureWalk("qenta.demofigurewalk", 1);
void HoldDemoWalk(const GameFrameContext&, void*) {
    ZWMap* map = GetLiveMap();
    const int area = map && !g_DemoFigureWalk.value ? map->GetCurrentArea() : -1;
    if (area < 0) return;
    auto* walk = static_cast<ZWSequence*>(map->m_sequences[area].At(map->FindNamedEntry("FigureWalk"), sizeof(ZWSequence)));
    if (walk && walk->state.rate != 0.0f) SequenceStop(walk, map);
}

// The demo's guard greets the figure: the sequence "GuardGreets" starts once a play, as the figure (content 2004)
// first walks into room 2 (x 400 to 800).
int32_t s_figureInRoom2 = 0;
int32_t s_guardGreeted = 0;
void StartGuardGreets(const GameFrameContext&, void*) {
    ZWMap* map = GetLiveMap();
    const int area = map ? map->GetCurrentArea() : -1;
    if (area < 0) return;
    const int figure = map->FindIndexByUid(kUidContent, 2004);
    const ZWContent* content = figure >= 0 ? map->GetContent(figure) : nullptr;
    const int32_t inRoom2 = content && content->position.x >= 400.0f && content->position.x < 800.0f ? 1 : 0;
    if (inRoom2 && !s_figureInRoom2 && !s_guardGreeted) {
        const int at = map->FindNamedEntry("GuardGreets");
        auto* greets = at >= 0 ? static_cast<ZWSequence*>(map->m_sequences[area].At(at, sizeof(ZWSequence))) : nullptr;
        if (greets && greets->state.rate == 0.0f) {
            SequencePlay(greets, map, 0.0f, kSequenceStep);
            s_guardGreeted = 1;
            ConsolePrint("Sequences: \"GuardGreets\" starts as the figure enters room 2\n");
        }
    }
    s_figureInRoom2 = inRoom2;
}

void ResetGuardGreets(void*) { s_figureInRoom2 = s_guardGreeted = 0; }

}  // namespace

int InstallSequenceServices() {
    SequenceServicesTable& s = g_SequenceServices;
    s.accessGameVariable = AccessGameVariable;
    s.testScriptText = TestScriptText;
    s.scriptFunction = CallScriptFunctionTable;
    s.runElementByType = RunGraphElementByType;
    s.printDebugText = PrintScriptDebugText;
    s.setAnimationRate = SetRate;
    s.playAnimation = Play;
    s.stopAnimation = Stop;
    s.currentAnimation = Current;
    s.openMovie = game_movies::Open;
    s.findMovie = game_movies::Find;
    s.preloadMovie = game_movies::Preload;
    s.showMovie = game_movies::Show;
    s.hideMovie = game_movies::Hide;
    s.pauseMovie = game_movies::Pause;
    s.resumeMovie = game_movies::Resume;
    s.finishMovie = game_movies::Finish;
    s.updateMovie = game_movies::Update;
    s.movieState = game_movies::State;
    s.isMovieDone = game_movies::IsDone;
    s.frontEndState = [](int) { return 0; };  // the front end's state tests: none yet
    s.loadVideo = LoadVideo;
    s.playVideo = PlayVideo;
    s.stopVideo = StopVideo;
    s.setVideoResolver = SetVideoResolver;
    return RegisterGameFlowStep(kStepsStartOfPlay, OnStartOfPlay, nullptr) &&
           RegisterGameFlowStep(kStepsStartOfPlay, ResetGuardGreets, nullptr) &&
           RegisterGamePhaseHook(kPhaseUpdatePlay, HoldDemoWalk, nullptr) &&
           RegisterGamePhaseHook(kPhaseUpdatePlay, StartGuardGreets, nullptr);
}
