#pragma once
// The player's water powers: the selected power, the charge that builds while the trigger is held, the overload
// after a full charge, the shot a release fires and the backfire of holding too long; the energy all of it costs
// and that refills (faster under water); the shapes and influence spheres the water's map-item pass takes as
// currents and the physics step as pushes; the thrown bodies of power 4; the target the column holds; the effects
// on the hands, the light colour and the cues. One object, owned by the composition root and handed to the player
// record, which keeps it for its life. Main thread, except the reach and push queries, which the physics step asks
// from its worker while the main thread waits for it (the spheres are only rebuilt by the update).
//
// Units: game units (centimetres, height down) inside; the force queries take and give physics metres (z up).
#include <cstdint>
#include <cstring>

#include "app/core/maths.h"
#include "physics/part_hooks.h"
#include "player/player_water_powers.h"
#include "render/light_record.h"

// One settings record (480 bytes of the map's player data): little-endian words read by byte offset.
struct WaterPowerSettings {
    uint32_t words[120] = {};
    float F(int offset) const {
        if (offset < 0 || offset > 476) return 0.0f;
        float f;
        std::memcpy(&f, &words[offset / 4], 4);
        return f;
    }
    int32_t I(int offset) const { return offset < 0 || offset > 476 ? 0 : int32_t(words[offset / 4]); }
    void Set(int offset, float f) { std::memcpy(&words[offset / 4], &f, 4); }
    void SetInt(int offset, int32_t v) { words[offset / 4] = uint32_t(v); }
};
struct WaterPowersConfig {
    uint32_t words[16] = {};
    float F(int offset) const {
        if (offset < 0 || offset > 60) return 0.0f;
        float f;
        std::memcpy(&f, &words[offset / 4], 4);
        return f;
    }
    void Set(int offset, float f) { std::memcpy(&words[offset / 4], &f, 4); }
};

// A shape entry: offset from the shape's base point, push, radius (game units).
struct WaterPowerCapsule {
    Vec4 offset;
    Vec4 push;
    float radius;
};

// An influence sphere, laid out as a map item so that the water takes it as a current (kind 1).
struct WaterInfluenceSphere {
    uint8_t unused0[12];
    Vec4 centre;
    float radius;
    uint8_t unused1[8];
    uint32_t flags;  // 0x10002: kind 1, enabled
    Vec4 push;
    uint8_t unused2[8];
};
static_assert(sizeof(WaterInfluenceSphere) == 68);
inline constexpr uint32_t kWaterInfluenceSphereFlags = 0x10002u;

struct ThrownWaterBody {
    Vec4 position;
    Vec4 velocity;
    Vec4 push;
    float radius;
    int32_t soundSlot;  // the script sound's slot + 1; 0 none
};

// A target of the powers: a character-table row (with a bone) or a content uid.
struct WaterPowerTarget {
    int32_t isCharacter = 0;
    int32_t id = -1;
    int32_t bone = -1;
    int32_t contentIndex = -1;  // of a content target, as the physics step names it
};

// A particle system of the powers' effects (the manager's id and slot; slot 0 none).
struct WaterPowerEffect {
    uint32_t id = 0;
    uint32_t slot = 0;
};

// What the powers need of the world each frame, gathered before the step so that the step itself reads no global.
struct WaterPowerFrame {
    Vec3 playerPosition = {};
    int32_t hasCharacter = 0;
    Vec3 eye = {}, lookAt = {};      // the active camera; eye == lookAt when there is none
    float floorHeight = 0.0f;        // of the rectangle under the player; 0 none
    float ceilingHeight = 0.0f;
    int32_t hasAimTarget = 0;
    Vec4 aimTarget = {};
    float lowBoneHeight = 0.0f;      // the lower of the character's first two tracked bones
    Vec3 lowBone = {};
    float surfaceAtBone = -1e8f;     // the water surface over that bone; -1e8 none
    float surfaceAtPlayer = -1e8f;
    int32_t raised = 0;              // the player's powers-raised flag
    int32_t aimingFlags = 0;         // the player's aim flags 0x10 / 0x40
    int32_t cutscene = 0;
    int32_t flowState = 0;           // the game flow's state (40, 41: the column reaches higher)
    float splashRamp = 1.0f;
    Vec3 hand = {};                  // where the hand effects sit
};

// The effect and cue operations (recording stand-ins in the tests; the particle manager and the sound system in
// the running game).
struct WaterPowerEffectServices {
    WaterPowerEffect (*start)(const char* name, const Vec4& position, const Vec4& axis1, const Vec4& axis2);
    void (*place)(const WaterPowerEffect& e, const Vec4& position);
    void (*stop)(const WaterPowerEffect& e);
    void (*resume)(const WaterPowerEffect& e);
    void (*fade)(const WaterPowerEffect& e);
    void (*release)(const WaterPowerEffect& e, int immediate);
    // A system's two orientation vectors, its tint, its intensity and its size value (null: not set).
    void (*orient)(const WaterPowerEffect& e, const Vec4& axis1, const Vec4& axis2);
    void (*tint)(const WaterPowerEffect& e, const Vec4& colour);
    void (*intensity)(const WaterPowerEffect& e, float value);
    void (*size)(const WaterPowerEffect& e, float value);
    // A system started from a whole spawn record, with mode bits added to its mode word.
    WaterPowerEffect (*startSpawn)(const char* name, const ParticleStartRecord& record, int32_t modeBits);
};
struct WaterPowerCueServices {
    // Plays a cue (loop 1), 3D at position when one is given; a voice handle, 0 refused.
    uint32_t (*play)(const char* name, float volume, const Vec3* position);
    void (*stop)(const char* name);
    int (*playCount)(const char* name);
    void (*setVolume)(uint32_t voice, float volume);
    // The thrown bodies' script sounds: the map's sound group of a name (-1 none); a 3D play of a packed cue id at a
    // position and velocity (game units) with its distances, giving a slot (below 0: nothing plays); its update; its
    // stop.
    int (*soundGroup)(const char* name);
    int (*playScript3D)(int32_t packedId, float volume, const Vec4& position, const Vec4& velocity, float minDistance,
                        float maxDistance);
    void (*updateScript3D)(int slot, const Vec4& position, const Vec4& velocity, float minDistance, float maxDistance);
    void (*stopScript)(int slot);
};
extern WaterPowerEffectServices g_WaterPowerEffects;
class WaterPowerSystem;
class KLPositionTracker;
// The powers' links to the world and the player (null: nothing happens there). Each system holds its own: the game's
// are filled by the water's game installation, a test's system by the test.
struct WaterPowerHooks {
    // Fills the frame's view of the world.
    void (*gather)(WaterPowerSystem& powers, WaterPowerFrame& out);
    // After each step (the game hands the pending effect releases to the particle manager).
    void (*afterStep)();
    // A backfire: the player's action bit 0x100, the transition search, the damage to the player.
    void (*backfire)(float damage);
    // The pad vibration asked for this frame (0: stopped).
    void (*padVibration)(float strength);
    // The power pulse after each update, for the water's particles to blend their decay by.
    void (*pulse)(int32_t active, float value);
    // A content body's centre of mass, velocity and mass by content uid; 0 when it has no rigid body.
    int (*contentBody)(int32_t uid, Vec3* centre, Vec3* velocity, float* mass);
    void (*setContentVelocity)(int32_t uid, const Vec3& velocity);
    // Whether a ray from one game point to another is clear (null: clear).
    int (*rayClear)(const Vec4& from, const Vec4& to);
    // The nearest target to a point (game units) by the target rule; 0 none.
    int (*findTarget)(const Vec4& point, WaterPowerTarget& out);
    // The region of the rectangle under a point; -1 none.
    int (*regionAt)(const Vec4& point);
    // A target's body position (game units); 0 when it has vanished.
    int (*targetPosition)(const WaterPowerTarget& t, Vec3* out);
    // The tint of every part of the player's models (the pulsing glow colour; zero clears it).
    void (*tint)(const Vec4& colour);
    // A position tracker on a ragdoll body of the player character (0: bone 17, 1: the hand), null without one; its
    // release.
    KLPositionTracker* (*track)(int32_t which);
    void (*dropTracker)(KLPositionTracker* tracker);
};
extern WaterPowerCueServices g_WaterPowerCues;

// The score and combo state a power hit on a living character advances (the gameplay systems' record).
struct WaterPowerScoreState {
    float multiplier = 1.0f;
    int32_t hits = 0;
    float score[2] = {};
    int32_t hitCounters[4] = {};  // the other kinds' hit counters, summed into the combo
    int32_t counting = 0;         // while clear the own hit counter does not count towards the combo
    int32_t pendingCombo = 0;
    int32_t comboLevel = 0, comboMaxLevel = 0;
    float comboScale = 1.0f;
    float meterTarget = 0.0f, meterPrevious = 0.0f, meterCurrent = 0.0f, meterSpeed = 0.0f;
    int32_t displayStarted = 0;
};
struct WaterPowerScoreServices {
    // The one score state; null: no hit is scored.
    WaterPowerScoreState* (*state)();
    // The multiplier of a hit kind (30: a power hit); used when positive.
    float (*multiplierForKind)(int32_t kind);
    // The HUD's "StartCombo" call.
    void (*startCombo)();
};
extern WaterPowerScoreServices g_WaterPowerScore;
// A power hit: the kind's multiplier, one hit and 25 to both scores, then the combo meter. 1 when the combo display
// is to start (the HUD call), 0 otherwise.
int AdvanceWaterPowerCombo(WaterPowerScoreState& s, float kindMultiplier);

// A character of the physics step's rows as the powers see it.
struct WaterPowerCharacter {
    int32_t state = -1;    // the character's global behaviour state (7: its ragdoll, held by the water)
    int32_t dead = 0;      // its actor is dead
    int32_t bone = -1;     // the second tracked bone, -1 without a ragdoll body for it
    Vec3 position = {};    // that body's position, game units
    int32_t firstBone = -1;  // the first tracked bone (the pelvis), -1 without a ragdoll body for it
};
// A ragdoll body of a character: its position (game units), centre of mass and velocity (physics units), mass and
// the number of bodies of its ragdoll.
struct WaterPowerBody {
    Vec3 position = {};
    Vec3 centreOfMass = {};
    Vec3 velocity = {};
    float mass = 0.0f;
    int32_t bodies = 0;
};
// The characters the powers hit, target and pull (null: none). Rows run 0 .. rowCount() - 1.
struct WaterPowerCharacterServices {
    int32_t (*rowCount)();
    // 0 when the row holds no character.
    int (*row)(int32_t row, WaterPowerCharacter& out);
    // 0 when the bone has no ragdoll body.
    int (*ragdollBody)(int32_t row, int32_t bone, WaterPowerBody& out);
    // Damage through the actor's damage operation, no source.
    void (*damage)(int32_t row, float amount);
    // The stun extended to at least the given seconds; with state9 the actor's behaviour state becomes 9 first.
    void (*stun)(int32_t row, float seconds, int state9);
    // The row's character is in cover (row -1: the player's).
    int (*inCover)(int32_t row);
    // The locked content's damage (the player as source, hit kind 6).
    void (*damageContent)(int32_t contentIndex, float damage);
    // A unit direction (game units) from the camera to an assist actor's target bone in line with the target; 0 none.
    int (*assistDirection)(const Vec3& target, Vec3* out);
    // The ragdoll body positions (game units) of the row's six splash bones that have one, in their order; the count.
    int32_t (*splashBodies)(int32_t row, Vec3 out[6]);
};
extern WaterPowerCharacterServices g_WaterPowerCharacters;
// The light's inner radius, outer radius, diffuse scale and specular scale ("qenta.wplightparams").
class KSLConsoleV4;
KSLConsoleV4& WaterPowerLightParams();

// The particle manager's pending-release list: at most 1024 entries; a full list drops the entry.
struct WaterEffectReleaseList {
    static constexpr int kCapacity = 1024;
    WaterPowerEffect entries[kCapacity];
    int32_t count = 0;
    int32_t dropped = 0;
    bool Append(const WaterPowerEffect& e);
};
extern WaterEffectReleaseList g_WaterEffectReleases;

enum WaterPowerShapeKind : int32_t { kShapeAura = 0, kShapeShotRing, kShapeCross, kShapeColumn, kShapeThrown, kShapeNone };

// Counters for the shut-down line.
struct WaterPowerStats {
    int32_t shots = 0, overloads = 0, thrownBodies = 0, backfires = 0;
    int32_t crushSplats = 0;  // "BloodSplat" systems a crush started
};

class WaterPowerSystem : public PlayerWaterPowers {
public:
    static constexpr int kCapsules = 28;
    static constexpr int kSpheres = 37;
    static constexpr int kThrownBodies = 8;

    WaterPowerSystem();
    void ResetState() override;
    // The game's end: the state and the shapes' motion (the column's spin and height, the clocks) as a new system's,
    // so that the next game in the process pushes the water as a first one does.
    void EndGame();
    // The enable word; a new value resets the targeting (power 3, no candidate or locked target).
    void SetWaterPowerTarget(int32_t value) override;
    void SetInputs(float trigger1, float trigger2, int32_t pressWord, float inputValue);
    // The frame: gathers the world (GatherFrame) and steps.
    void Update(float dt) override;
    void Step(const WaterPowerFrame& frame, float dt);
    void UpdateCharge(float dt);
    void UpdateShotTimers(float dt);
    void EndShot();
    void Disable() override;
    void ResetVisuals();

    // The player's quick-slot mode raised (effects start) or lowered (visuals reset).
    void OnRaised(bool raised) override;

    // Script functions: "Game_ToggleWaterPower" accepts 0..4 only (0 none); 1 when the power changed.
    int32_t ScriptTogglePower(int32_t power);
    int32_t ScriptIsPowerOn(int32_t power) const { return power_ == power ? 1 : 0; }

    // Queries.
    const WaterPowerSettings* CurrentSettings() const;
    float GetChargeShare() const;
    float GetChargeFraction() const;
    float GetOverloadFraction() const;
    float GetShotChargeFraction() const;
    void GetBlastRadius(float& reach, float& reachZ) const;
    int32_t GetPowerLevelOf() const;
    bool CanAffordBigCharge() const;
    bool CanAffordSmallCharge() const;

    // --- Shapes and spheres ---
    void BuildRing(int kind, float r, float b, float c);
    void BuildCross(float r, float c, float b);
    void BuildColumn(float r, float b, float h);
    // The sphere index layout: the groups present this frame, in index order, and their sizes. The count of shape
    // spheres is taken from it, so that every index below the count names an active entry.
    struct SphereLayout {
        int32_t aura, ring, shape, shapeKind;
    };
    SphereLayout Layout() const;
    int32_t CountShapeSpheres() const;
    // Kind (0-4; 5 none) and the sphere of global index i.
    int32_t MakeInfluenceSphere(int32_t i, WaterInfluenceSphere& out) const;
    int32_t ColumnSphereIndex(int32_t j) const;
    void ThrowBody();
    void UpdateThrownBodies(float dt);
    void SearchTarget();
    // The point in a region: the first character in row order within 300 units of it by the target rule (state
    // not 5, actor alive), else the content body the content hook finds: 1 and the target.
    int FindNearestWaterTarget(const Vec4& point, WaterPowerTarget& out) const;
    void ComputeAimPoint(int32_t& valid, Vec4& point) const;
    Vec3 GetTargetPosition(const WaterPowerTarget& t, bool useFirstTracked) const;

    // --- Forces (physics units in and out) ---
    Vec4 ApplyWaterPowerForce(const Vec3& point, float dt, int32_t id, int32_t isCharacter, int32_t bone,
                              int32_t lineOfSight) const;
    bool IsInWaterPowerReach(const Vec3& point, float radius, int32_t contentIndex) const;
    // A character's impact may damage the content item only while the powers hold it: the locked target is set,
    // is no character (which blocks it) and is that item.
    bool AcceptsImpactDamage(int32_t contentIndex) const {
        return locked_.id != -1 && !locked_.isCharacter && contentIndex >= 0 && locked_.contentIndex == contentIndex;
    }
    bool IsWithinShapeBound(const Vec4& point, int kind, float extra = 0.0f) const;
    void ApplyCharacterHits();

    // --- Effects, light, cues ---
    void StartEffects();
    void ReleaseEffects();
    void StopChargeEffects();
    void PlaceNormalShotEffects();
    void PlaceOverloadShotEffects();
    void PlaceBackfireEffects();
    // A crush of a locked character: "BloodSplat" at each splash body, 50 towards the camera.
    void StartCrushSplash();
    // A fire at a locked living character scores it (the score state's combo).
    void ScoreLockedHit();
    void UpdateEffects();
    // Once a frame after the physics step (the hand sampled where the pose is finished): the ready effects on the
    // hand, the ready arm charge at the arm bone's body, oriented by that body's local z and y axes (game axes;
    // null: left as it is), and "Water_Power02" at the effect row; null: not placed.
    void PlaceHandEffects(const Vec3& hand, const Vec3* arm, const Vec3* effectRow, const Vec3* armAxes = nullptr);
    // The blast reach of power 1 for a given charge (the query takes the current one).
    void BlastRadiusAt(float charge, float& reach, float& reachZ) const;
    // The debug figures of the blast reach: centre, normal, the two radii, colour; the count (power 1 and enabled
    // only: two, four while a shot runs).
    struct DebugCircle {
        Vec3 centre, normal;
        float radius1, radius2;
        uint32_t colour;
    };
    int32_t DebugCircles(DebugCircle out[4]) const;
    // Draws them while the lighting's debug mode is neither 0 nor 3.
    void DrawDebug(int32_t debugMode) const;
    void UpdateGlowPeak();
    void UpdateGlowColour(float dt);
    // The point light at the hand in the glow colour: on and in the active lights while the powers are enabled
    // or a colour scale is set, else off and out of them.
    void UpdateLight();
    void PulseStep();
    void StartPulse();
    const char* CueName(int32_t cue) const;

    // --- PlayerWaterPowers ---
    int32_t Enabled() const override { return enabled_; }
    int32_t Power() const override { return power_; }
    float Energy() const override { return energy_; }
    float Charge() const override { return charge_; }
    float Overload() const override { return overload_; }
    int32_t PowerLevel() const override { return GetPowerLevelOf(); }
    int32_t CandidateId() const override { return candidate_.id; }
    bool CandidatePosition(Vec3& out) const override {
        if (candidate_.id == -1) return false;
        out = GetTargetPosition(candidate_, false);
        return true;
    }
    // The candidate's marker: a character candidate at its first tracked bone.
    bool CandidateMarkerPosition(Vec3& out) const override {
        if (candidate_.id == -1) return false;
        out = GetTargetPosition(candidate_, true);
        return true;
    }
    // The powers' target point: the candidate's position while there is one.
    bool OwnTargetPoint(Vec3& out) const override { return CandidatePosition(out); }
    bool Settings(int32_t power, WaterPowerModeSettings& out) const override;
    bool SelectPower(int32_t power) override;
    void ClearSoundsMuted() override { soundsMuted_ = 0; }
    void GetShakeParams(float& strength, float& duration) const override;
    Vec3 SoundPosition() const override;
    void PlayCue(int32_t cue) override;
    void StopCue(int32_t cue) override;
    void SetColourScale(float scale) override { colourScale_ = scale; }
    void SetPowerInput(float pressure, int32_t aimState, int32_t aimStarted) override;
    float TriggerLow() const override;
    float TriggerHigh() const override;
    // The fire state's settle loop goes on to a state that clears the request words before this update (the
    // maelstrom's end state): the request raised there stands until the update takes it.
    void OnFireRequested(int32_t overload) override {
        fireLatched_ = 1;
        overloadLatched_ = overload != 0;
    }
    int32_t fireLatched_ = 0, overloadLatched_ = 0;

    // State, public for the services and the tests.
    KLLight light_;
    WaterPowerSettings settings[5];
    WaterPowersConfig config;
    WaterPowerHooks hooks{};
    int32_t* requests = nullptr;  // the state machine's five request words; null: a private set
    float* splashRamp = nullptr;  // the player's splash ramp, which an overload shot drops; null: the frame's alone
    int32_t ownRequests[5] = {};
    WaterPowerFrame frame;
    WaterPowerCapsule capsules_[kCapsules] = {};
    float boundRadius_[4] = {};
    float shotTimer_[5][2] = {};  // (current, length)
    WaterInfluenceSphere spheres_[kSpheres] = {};
    int32_t sphereKind_[kSpheres] = {};
    int32_t shapeSphereCount_ = 0;
    ThrownWaterBody thrown_[kThrownBodies] = {};
    int32_t thrownBodyCount_ = 0;
    Vec4 centre_ = {};
    float viewYaw_ = 0.0f;  // degrees
    int32_t aimValid_ = 0;
    Vec4 aimPoint_ = {};  // physics units
    int32_t power_ = 3;
    float trigger1_ = 0.0f, trigger2_ = 0.0f;
    float charge_ = 0.0f, overload_ = 0.0f, chargeAtFire_ = 0.0f;
    float energy_ = 1.0f;
    int32_t firing_ = 0, overloadShot_ = 0, lastShotOverload_ = 0;
    int32_t pressWord_ = 0;
    float inputValue_ = 0.0f;
    int32_t targetLost_ = 0;
    int32_t enabled_ = 0;
    WaterPowerTarget candidate_, locked_;
    float glow_ = 0.0f, glowTarget_ = 0.0f, glowPeak_ = 0.0f;
    float runTime_ = 0.0f;
    float colourScale_ = -1.0f;
    // The three colours kept for the light.
    Vec4 lightColours_[3] = {{0.278f, 0.992f, 0.996f, 0.0f}, {0.765f, 0.984f, 0.986f, 0.0f}, {0.98f, 0.275f, 0.275f, 0.0f}};
    // The format (position float4, texture coordinate float2) the first enabled update builds; null before.
    struct KLVertexFormat* vertexFormat_ = nullptr;
    Vec4 glowColour_ = {}, energyColour_ = {1, 1, 1, 1};
    float glowPhase_ = 0.0f;
    float columnHeight_ = 0.0f;
    int32_t auraWasRaised_ = 0;
    float columnAngle1_ = 0.0f, columnAngle2_ = 0.0f;
    // The power pulse the water visuals blend by.
    int32_t pulseActive = 0, pulseRamp = 0;
    float pulseValue = 1.0f, pulseRate = -0.02f;
    // Effects: overload shot 9, normal shot 11, ready 7, charging 5, overload 5, backfire 3, marker 2, column 4.
    int32_t effectsStarted_ = 0;
    WaterPowerEffect overloadShotFx_[9], normalShotFx_[11], readyFx_[7], chargingFx_[5], overloadFx_[5],
        backfireFx_[3], markerFx_[2], columnFx_[4];
    // The trackers on the player character's bone 17 (made by the first enabled update, dropped by Disable) and hand
    // (made with the effects, dropped with them).
    KLPositionTracker* positionTracker_ = nullptr;
    KLPositionTracker* handTracker_ = nullptr;
    int32_t soundsMuted_ = 0;
    uint32_t activateLoop_ = 0, towerLoop_ = 0;
    float padVibration_ = 0.0f;  // the strength asked for this frame; 0 stopped
    WaterPowerStats stats;

private:
    int32_t* Req() { return requests ? requests : ownRequests; }
    const WaterPowerSettings& S() const;
    void Fire();
    void Backfire();
    void BuildColumnForFrame(const WaterPowerSettings& s, float dt);
    NoWaterPowers none_;
};

// The one object of the running game (the composition root hands it to the player record).
WaterPowerSystem& GetWaterPowerSystem();
// The sphere source the water's map-item pass asks: sphere i while i is below the two counts and names a sphere.
int WaterPowerGameItem(int index, float negatedPlayerDepth, struct WaterMapItem& out);

// Far pull of a body towards a target: the velocity change (physics units), scaled by strength.
Vec3 HoldBodyTowards(const Vec3& centreOfMass, const Vec3& velocity, float mass, const Vec3& target, float strength);

// The target rule: the squared distance of a target at q from the point p, the height difference counting only
// when the target lies higher (a smaller height value).
float WaterTargetDistanceSq(const Vec3& p, const Vec3& q);

// The two editor-link messages, checked: the exact size, every float finite, an index 0..4. 1 when written.
inline constexpr const char* kEditorMsgWaterPowersConfig = "Set Player Water Powers Config Settings";
inline constexpr const char* kEditorMsgWaterPower = "Set Player Water Power %i";
int SetPlayerWaterPowersConfig(const uint8_t* data, size_t size, uint32_t out[16]);
int SetPlayerWaterPower(int32_t index, const uint8_t* data, size_t size, uint32_t out[5][120]);
