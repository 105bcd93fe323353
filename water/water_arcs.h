#pragma once
// Electrified water: up to 16 arc emitters, live electrical sources that throw electric bolts at the nearest other
// emitter or character within their reach, or at random into their surroundings. Under water an emitter shocks
// the characters above it in reach and sparks crawl over the surface around it. The bolts are the renderer's
// electric arcs (kinds, reach, drawing); each bolt slot lights its surroundings through one of 256 lights kept
// here, and the glow phase draws those lights' beams. Main thread.
#include <cstdint>

#include "app/core/maths.h"
#include "app/core/random.h"
#include "render/light_record.h"

class CActor;

constexpr int32_t kWaterArcEmitters = 16;
constexpr int32_t kWaterArcLights = 256;
// The player's distance counts 1.2 times; a character shocked without being the target sits at least this far
// above the emitter (heights down: its z at least the emitter's z + 80).
constexpr float kWaterArcPlayerDistanceScale = 1.2f;
constexpr float kWaterArcShockRise = 80.0f;
constexpr uint32_t kWaterArcSeed = 0x41524353u;

struct WaterArcEmitter {
    int32_t active;
    Vec4 position;
    Vec4 secondVector;  // given at start, not read by the update
    int32_t kind;       // the electric arcs' kind table index
    int32_t bolt;       // its current bolt, -1 none
    int32_t owner;      // region whose characters it strikes; -1 every region
    float strength;     // reach = strength x the kind's reach
    float verticalFactor;
    float direction[3];  // hemisphere of random bolts
    float sparkAccumulator;
    int32_t started;  // ever started: a record never started has no position to arc to
    float reach;      // strength x the kind's reach at the last update
    int32_t trackedSound;  // the tracked-sound slot of its hum, -1 none
};

// The electrified-water record of a bolt slot: which emitter threw it, where it starts, whether that is in the water.
struct WaterArcRecord {
    int32_t source = -1;  // emitter 0..15, -1: no bolt of an emitter
    Vec4 from = {};
    int32_t inWater = 0;
    float scale = 1.0f;
};

// What the emitters read of a bolt slot.
struct WaterArcBoltState {
    int32_t active = 0;
    uint32_t colour = 0;  // ARGB
    Vec3 centre = {};
    float radius = 0.0f;
};

// The electric bolt system the emitters use (the renderer's electric arcs unless a test puts its own).
struct WaterArcBoltServices {
    int32_t (*start)(int32_t kind, float strength, const Vec3& from, const Vec3& to);
    void (*update)();
    int (*state)(int32_t bolt, WaterArcBoltState& out);  // 0 for a slot without an active bolt
    float (*reach)(int32_t kind);                        // negative: no such kind
};
WaterArcBoltServices DefaultWaterArcBoltServices();

// The world one update sees: the water surface (an upward height at a game point, at most -1e8 where there is
// none), the characters that may be struck, the clock in milliseconds (0 is never: the clock starts at 1).
struct WaterArcWorld {
    float (*surfaceHeight)(const Vec4& point) = nullptr;
    CActor* const* characters = nullptr;
    int32_t characterCount = 0;
    uint32_t now = 1;
    // The game's player flag that makes the player a target without the health test (the invulnerability switch).
    int32_t playerWithoutHealthTest = 0;
};

// Where the arcs strike a character of kind 14: the position of its tracked part (true), else (false, or null) its
// actor position.
extern bool (*g_WaterArcTrackedPart)(const CActor& character, Vec3* point);

// The sound side of an emitter's start and stop and of a bolt (empty until the game fills them).
struct WaterArcSoundHooks {
    // The hum's tracked-sound slot of the emitter (its value the emitter's slot), -1 none.
    int32_t (*emitterStarted)(int32_t slot, const Vec4& position);
    void (*emitterStopped)(int32_t slot, int32_t trackedSound);
    void (*boltStarted)(int32_t bolt, const Vec4& position);
    // Once an update for every electrified-water record in use in the water: the crackle where it meets the water.
    void (*touchWaterArc)(int32_t record, const Vec4& position);
    // Once an update after the records: each tracked sound takes the record of the emitter its value names.
    void (*linkTrackedSounds)();
};
extern WaterArcSoundHooks g_WaterArcSoundHooks;

struct WaterArcs {
    WaterArcEmitter emitters[kWaterArcEmitters] = {};
    KLLight lights[kWaterArcLights];
    WaterArcBoltServices bolts = DefaultWaterArcBoltServices();
    uint32_t lastClock = 0;
    int32_t boltsStarted = 0;  // in this game, the sparks' bolts too
    // The emitters' and their bolts' draws (kWaterArcSeed at initialisation): the physics step's worker draws the
    // shared generator at the same time, so drawing that one would make a replay strike and spark differently.
    RandomGenerator random;
    int32_t shocks = 0;        // characters shocked since the start
    WaterArcRecord records[kWaterArcLights];
};

WaterArcs& GetWaterArcs();

// Every emitter inactive; the 256 bolt lights out of the active-light list, omni lights at the origin pointing
// along +z (radii 10 and 11), validated, intensity 1, disabled.
void InitWaterArcs(WaterArcs& arcs);
// The first free emitter filled (active, no bolt, no sparks carried) with its start sound: its slot, or -1 when
// all 16 run or a value is not finite.
int32_t StartWaterArcEmitter(WaterArcs& arcs, const Vec4& position, const Vec4& secondVector, int32_t owner,
                             int32_t kind, float strength, float verticalFactor, const Vec3& direction);
// 1 when the slot (0..15) was active: cleared, with its stop sound; else 0.
int StopWaterArcEmitter(WaterArcs& arcs, int32_t slot);
// Once a frame: targets and bolts, shocks, sparks, the bolt system's own update, then the bolt lights.
void UpdateWaterArcs(WaterArcs& arcs, const WaterArcWorld& world);
// The glow phase: the beam of every bolt light whose bolt is active.
void DrawWaterArcGlows(WaterArcs& arcs);
// The electrified-water records (0..255, one per bolt slot): in use while the slot's bolt is active and an emitter
// threw it. The strength is the record's scale times the level of its emitter (its reach).
int WaterArcRecordInUse(const WaterArcs& arcs, int32_t record);
float WaterArcRecordStrength(const WaterArcs& arcs, int32_t record);
// The record of the emitter's current bolt, -1 when it has none (or the slot is not an emitter's).
int32_t WaterArcEmitterRecord(const WaterArcs& arcs, int32_t emitter);
// A level script's emitter: reach strength x the kind's, random bolts anywhere above it (up is -z), half as steep,
// striking characters of every region. Its slot or -1.
int32_t StartScriptArcEmitter(float x, float y, float z, int32_t kind, float strength);
int StopScriptArcEmitter(int32_t slot);
// The shock of one character by the emitter at `from` (its health decides the value; nothing within its
// interval since the last). 1 when it took.
int ShockCharacter(CActor& character, const Vec4& from, uint32_t now);
