#pragma once
// Water on the lens: when the camera comes up through the surface a wash sweeps over the screen, splats land and
// drops trickle down while the wash level decays; the HUD and scripts start score ripples. Four layers of the
// screen-drop sprites, spawned from the camera window's state each frame and drawn over the finished scene, which
// they refract. Main thread.
#include <cstdint>

#include "app/core/maths.h"
#include "app/core/random.h"

struct ScreenDrop;

// What the frame's update reads of the camera: its window's state and its placement.
struct ScreenWaterCamera {
    int32_t submerged = 0;     // the window on the near plane lies under the water
    int32_t clearOfWater = 1;  // no water crosses it
    Matrix4 placement{};       // rows: right, up, forward, position (game axes: up is -z)
};

struct ScreenWaterEffects {
    int32_t enabled = 1;  // cleared while a cut-scene plays; every operation does nothing while 0
    int32_t washLayer = -1, splatLayer = -1, dropLayer = -1, rippleLayer = -1;
    int32_t submerged = 0, wasSubmerged = 0;
    float washLevel = 0.0f, dropAccumulator = 0.0f;
    int32_t splatRequests = 0;
    uint32_t lastUpdate = 0;  // engine ticks (hundredths of a second)
    Matrix4 previousPlacement{};
    // The sprites' random values: a generator of the shared one's step but of its own, so that how many drops a
    // frame's clock lets fall never moves the draws of gameplay.
    RandomGenerator random;
    // Sprites started since the layers were made, for the shut-down line.
    uint32_t washes = 0, splats = 0, drops = 0, ripples = 0;
};
ScreenWaterEffects& GetScreenWaterEffects();

// The sprites as the layers take them; the drop and the splat draw their size, place, life and angle from `random`.
ScreenDrop ScreenWashSprite(int32_t layer);
ScreenDrop ScreenRippleSprite(int32_t layer, float x, float y);
ScreenDrop ScreenDropSprite(int32_t layer, RandomGenerator& random);
ScreenDrop ScreenSplatSprite(int32_t layer, RandomGenerator& random);

// The sprite layers for the four textures (wash, splats, drops, ripple) with the screen's aspect (width / height);
// layers made before are kept, so a second call adds none. The placement becomes the previous one.
void InitScreenWaterEffects(ScreenWaterEffects& e, float aspect, const int32_t textures[4], const Matrix4& placement,
                            uint32_t clock);
// Game initialisation: the layers' textures "textures\ScreenWash", "ScreenSplats", "ScreenDrops", "ScoreRipple",
// the back buffer's aspect and the current view.
void InitScreenWaterEffects();
// The game's shut-down: the line "Water on the lens: ..." of this game's counters; the counters and the camera's
// last state start again (the layers stay, a next game takes its textures into them), and the effects are on, as
// a game that ended in a cut-scene leaves them off.
void EndScreenWaterEffectsGame(ScreenWaterEffects& e);
void StartScreenWash(ScreenWaterEffects& e);
void StartScreenWash();
// A score ripple at (x, y), 0..1 from the left and the top of the screen.
void StartScreenRipple(ScreenWaterEffects& e, float x, float y);
void StartScreenRipple(float x, float y);
// The frame's spawns from the camera's state, the drift of the layers from the camera's motion since the last
// update, then the layers' step (by the engine ticks since their last one) and their quads.
void UpdateScreenWaterEffects(ScreenWaterEffects& e, const ScreenWaterCamera& camera, uint32_t clock);
// The game's update: the camera window and the view of the frame, the engine clock.
void UpdateScreenWaterEffects();
// The layers over the resolved scene, kept out of the camera window's water while the waterline crosses it;
// nothing while the camera is under the water, while disabled or while every layer is empty.
void RenderScreenWaterEffects();
// The cut-scene steps: entering clears the flag, leaving sets it.
void SetScreenWaterEffectsEnabled(int32_t on);
// The game's start-up: initialisation, the frame's update and draw, the cut-scene steps and the shut-down line.
int InstallScreenWaterEffects();
