#include "main/boss_presentation_services.h"

#include <cstring>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/tactics/boss_head.h"
#include "ai/tactics/boss_presentation.h"
#include "audio/game/game_sound_owners.h"
#include "audio/game/qen_sound_system.h"
#include "audio/game/sound_requests.h"
#include "audio/video/video_texture.h"
#include "frontend/flash/flash_movie.h"
#include "frontend/flash/movie_table.h"
#include "gameplay/damageable_content.h"
#include "gameplay/explosion_manager.h"
#include "script/script_value_block.h"
#include "world/game_map.h"
#include "world/map.h"

namespace {

// A lost arm's blast: the debris's reach, and a push that a character at its middle feels as 0.1 of damage.
constexpr float kArmBlastRadius = 200.0f, kArmBlastForce = 10.0f;

// The frame label to the "BossHint" clip: hint1 and hint2 by the movie's own queued call, the others as a queued
// call command. Nothing while the HUD movie is not loaded.
void HudHint(const char* label, int direct) {
    FlashMovieSlot* hud = GetHudMovie(GameFlashMovies());
    if (!hud || !hud->movie.HasRoot()) return;
    ScriptValueBlock args;
    args.Clear();
    args.AddString(label);
    if (direct) {
        hud->movie.CallFunction(nullptr, "s", "BossHint", "gotoAndStop", &args, nullptr);
        return;
    }
    // The queue takes the command and frees it once it has run.
    auto* command = new FlashMovieCommand;
    command->InitCallFunction("BossHint", "gotoAndStop", "s", &args, "");
    hud->movie.QueueCommand(command);
}

int Sound(int32_t op, int32_t arg, const Vec4& at) {
    QenSoundSystem& s = GameSoundSystem();
    switch (op) {
        case kPyraSoundGunFire: s.PlayPyraMachineGun(at); return 0;
        case kPyraSoundCannon: s.PlayPyraCannon(arg, at); return 0;
        case kPyraSoundScan: s.PlayPyraScan(arg); return 0;
        case kPyraSoundStun: s.PlayPyraStun(arg, at); return 0;
        case kPyraSoundHeadMachinery: s.PlayPyraMechanism(arg, at); return 0;
        case kPyraSoundProtection: s.PlayPyraFuelCell(arg, at); return 0;
        case kPyraSoundArmDestroyed: s.PlayPyraPartBroken(arg); return 0;
        case kPyraSoundArmStrike: s.PlayPyraPartMove(arg & 0xff, arg >> 8, at); return 0;
        case kPyraSoundBodyTurn: s.PlayPyraBodyMove(0, arg, at); return 0;
        case kPyraSoundArmMove: s.PlayPyraBodyMoveD(arg, at); return 0;
        case kPyraSoundTaunt: return s.PlayDovraLine(arg, at);
        case kPyraSoundLaugh: s.PlayDovraLine(5, at); return 0;
        case kPyraSoundHit: {
            // The cue straight from the cue table, heard as the boss's other sounds are.
            Sound3DParams p = {};
            p.position = MakeVec3(at.x, at.y, at.z);
            p.innerRadius = 2000.0f;
            p.outerRadius = 10000.0f;
            s.PlayCue("PYRA_Hit", 1, 1, &p, 1.0f, 0, 0, 0, 0);
            return 0;
        }
        default: return 0;
    }
}

int StartTrackedSound(int32_t kind, int32_t owner, const Vec4& a, const Vec4& b, float p1, float p2) {
    const float params[6] = {p1, p2, 0.0f, 0.0f, 0.0f, 0.0f};
    return GameSound::StartTrackedSound(a, b, owner, kind, params);
}
void MoveTrackedSound(int slot, const Vec4& at) { GameSound::SetTrackedSoundPointA(slot, at); }
void StopTrackedSound(int slot) { GameSound::StopTrackedSound(slot); }

int PlayVideo(const char* name, uint32_t key, int looping) { return PlayVideoTexture(name, key, looping, 0, 0) ? 1 : 0; }
int VideoName(uint32_t key, char* out, int size) {
    const char* name = GetVideoNameByKey(key);
    if (size > 0) out[0] = 0;
    if (!name) return 0;
    std::strncpy(out, name, size_t(size - 1));
    out[size - 1] = 0;
    return 1;
}

void ResetHeadController(CActor& actor, int32_t mode) {
    if (CPyraHeadAIController* c = PyraHeadOf(&actor)) c->Reset(mode);
}
int32_t HeadMode(const CActor& actor) {
    const CPyraHeadAIController* c = PyraHeadOf(const_cast<CActor*>(&actor));
    return c ? c->m_Head.m_eMode : 0;
}

// The item type's asset (word 0) names the debris group its pieces come from.
int ArmDebris(int32_t itemType, const Vec3& at, const Vec3& direction, int32_t region) {
    auto* map = dynamic_cast<QenMap*>(GetLiveMap());
    if (!map || itemType < 0 || size_t(itemType) >= map->m_items.size()) return 0;
    const int32_t asset = int32_t(map->m_items[size_t(itemType)].words[0]);
    if (asset < 0) return 0;
    return SpawnImpactDebris(*map, asset, Vec4FromVec3(at), Vec4FromVec3(direction), region);
}

int ArmExplosion(const Vec3& at, CActor* source) {
    return ExplosionManager::Get().AddExplosion(kExplosionDefault, at, kArmBlastRadius, kArmBlastForce, nullptr, source,
                                                0.0f);
}

int DamageWindow(const CActor* actor, float* range) { return actor ? PyraHeadDamageWindow(*actor, range) : 0; }

}  // namespace

void InstallBossPresentationServices() {
    BossPresentationHooks& h = g_BossPresentation;
    h.hudHint = HudHint;
    h.sound = Sound;
    h.startTrackedSound = StartTrackedSound;
    h.moveTrackedSound = MoveTrackedSound;
    h.stopTrackedSound = StopTrackedSound;
    h.playVideo = PlayVideo;
    h.videoName = VideoName;
    h.stopVideo = StopVideoTexture;
    h.armDebris = ArmDebris;
    h.armExplosion = ArmExplosion;
    g_QenSoundAIHooks.damageWindow = DamageWindow;
    g_ActorCharacterHooks.resetHeadController = ResetHeadController;
    g_ActorCharacterHooks.headMode = HeadMode;
}
