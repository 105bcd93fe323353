#pragma once
// What the player sees and hears of the end-boss fight beyond the animated models: the hints of the full-screen HUD
// movie, the taunt movies on the head's screen and the boss sounds. Their owners sit above the AI (front end,
// video, sound), so the calls go through g_BossPresentation, which
// the composition root fills at start-up; an empty entry makes that call do nothing. The markers, the light set-ups
// (the level's named sequences), the particle systems and the laser light are the AI's to call directly
// (ai/tactics/boss_head.cpp).
#include <cstdint>

#include "app/core/maths.h"

class CActor;

// The boss sound operations. arg: GunFire none; Cannon 0 charge, 1 fire; Scan 1 start, 0 stop; Stun 1 start,
// 0 end; HeadMachinery the kind 0..11; Protection 1 open, 0 closed; ArmDestroyed the arm; ArmStrike the arm | swing << 8; BodyTurn
// and ArmMove 1 moving, 0 not; Taunt the kind 0..7 (its answer is the taunt number, -1 none); Laugh and Hit none.
enum PyraSoundOp : int32_t {
    kPyraSoundGunFire = 0,
    kPyraSoundCannon,
    kPyraSoundScan,
    kPyraSoundStun,
    kPyraSoundHeadMachinery,
    kPyraSoundProtection,
    kPyraSoundArmDestroyed,
    kPyraSoundArmStrike,
    kPyraSoundBodyTurn,
    kPyraSoundArmMove,
    kPyraSoundTaunt,
    kPyraSoundLaugh,
    kPyraSoundHit,  // the claw's impact: the cue "PYRA_Hit" at the point
    kPyraSoundCount
};

// Head machinery kinds.
enum PyraMachinery : int32_t {
    kPyraVentOpenLeft = 0,
    kPyraVentOpenRight = 1,
    kPyraVentCloseLeft = 2,
    kPyraVentCloseRight = 3,
    kPyraTurretActivate = 4,
    kPyraTurretDeactivate = 5,
    kPyraDeploymentStart = 6,
    kPyraDeploymentEnd = 7,
    kPyraSteamLeft = 8,
    kPyraSteamRight = 9,
    kPyraBarrel = 10,
    kPyraGrenadeLauncher = 11,
};

struct BossPresentationHooks {
    // Sends the frame label to the "BossHint" clip of "flash\hud_fullscreen" as a queued call ("gotoAndStop", one
    // string); direct: through the movie's call (hint1, hint2), else a queued call command.
    void (*hudHint)(const char* label, int direct);
    // Plays one of the boss sounds at the point (game units); the answer is the taunt number for kTaunt, else 0.
    int (*sound)(int32_t op, int32_t arg, const Vec4& at);
    // A tracked sound (the stunned head's charge loop, kind 0; the stunned body's loop, kind 2): started from a
    // toward b with its owner word and two parameters, answering its slot (-1 none); moved; stopped.
    int (*startTrackedSound)(int32_t kind, int32_t owner, const Vec4& a, const Vec4& b, float p1, float p2);
    void (*moveTrackedSound)(int slot, const Vec4& at);
    void (*stopTrackedSound)(int slot);
    // Taunt screens under a key (content << 16 | material): playVideo starts the named movie on it (1 started);
    // videoName copies the name the key shows (1, else 0 and ""); stopVideo ends it.
    int (*playVideo)(const char* name, uint32_t key, int looping);
    int (*videoName)(uint32_t key, char* out, int size);
    void (*stopVideo)(uint32_t key);
    // A lost arm's debris: the pieces of the item type's debris (its asset's debris group) thrown from the point
    // along the direction, in the region (game units); the answer is the pieces made.
    int (*armDebris)(int32_t itemType, const Vec3& at, const Vec3& direction, int32_t region);
    // A lost arm's blast at the point, its source the body; 1 when started.
    int (*armExplosion)(const Vec3& at, CActor* source);
};
extern BossPresentationHooks g_BossPresentation;

// The HUD hint: prints "Boss: hint LABEL" and hands it to the HUD. "hint1" and "hint2" go direct.
void BossHudHint(const char* label);
int BossSound(int32_t op, int32_t arg, const Vec4& at);
// The taunt movie name: "FMV\T0%i" below 10, "FMV\T%i" from 10. out holds at least 16 characters.
void FormatTauntMovieName(int number, char* out, int size);
// The presentation's counts of the level (the fight replay reads them): hints sent, sounds asked for (and by kind),
// light set-ups restarted, taunt movies started, screen parts given a taunt's video key.
struct BossPresentationCounts {
    int32_t hints, sounds, lightSetups, movies, screens;
    int32_t soundsOf[kPyraSoundCount];
};
extern BossPresentationCounts g_BossPresentationCounts;
// At the level's end (the body's or the head's release, whichever comes first): "Boss: presentation: ..." with the
// counts when anything was presented, then the counts start again from 0.
void ReportBossPresentation();

// The boss's particle systems by their manager handle (id, slot): a running one moved to the point with both its
// axes along the direction (game units), 1 when asked; and one the boss started marked to restart its random seed
// and, a one-shot system not running yet, to start over (mode bits 0x10400).
int MoveBossEffect(int32_t id, int32_t slot, const Vec3& at, const Vec3& direction);
void MarkBossEffect(int32_t id, int32_t slot);
// A running one stopped by its handle: it emits no more and its slot is freed once its particles are gone.
void StopBossEffect(int32_t id, int32_t slot);

class CPyraPawn;
// The developer's overlay of the body (drawn by its render step while g_PyraDebugDraw is set): "Arm 1:" .. "Arm 6:"
// and "Body:" with their health, green while protected and red while not, 24 apart from (64, 64) on the virtual
// screen; then "Phase: %i", "Mode: %s", "Time2Attack: %.2fs", "Accuracy: %.2f", "Rotation: %.2f".
void DrawPyraDebugOverlay(const CPyraPawn& body);
