#pragma once
// The fire object behind the map's fire list: every fire of the map (a placed fire instance, a burning character
// or content item, a free patch of burning liquid) is laid out as fire points, each a running particle system
// (flame, heat haze, sparks or steam) with a point light for flames. Once per game update the map's fire pass
// runs FireRecord updates through g_QenFireHooks: they age the fire, fade it, let floating points fall onto the
// water and drift with its flow, put out points under water, follow their character or item, burn characters
// whose boxes the flames touch, damage content and light the flames. Main thread.
#include <cstdint>
#include <vector>

#include <array>

#include "app/core/maths.h"
#include "physics/physics_step.h"
#include "render/light_record.h"
#include "world/regions/particle_starts.h"

class CActor;
struct ActorStatusEffect;
class ZWMap;
class QenMap;
struct QenFire;

constexpr const char* kFireFlameDefinition = "SmallFireTest02";
constexpr const char* kFireHazeDefinition = "MHHeatHaze";
constexpr const char* kFireSparksDefinition = "FireSparks";
constexpr const char* kFireSteamDefinition = "Mass_Steam_02";
constexpr uint32_t kFirstFireSerial = 0x10000000u;
constexpr float kFireFadeSeconds = 6.0f;
constexpr float kFireDrownedLife = 10.0f;
// A flame of more than this intensity burns only its own character or item.
constexpr float kFireLargeIntensity = 1000.0f;
// The most flames (and hazes) one floating fire is laid out as: a size from map data or a creator that would ask
// for thousands would take every particle-system slot.
constexpr int kFireMaxFlames = 32;
// A heat haze's emitter offset: 50 units above (up is -z) the place it follows.
constexpr Vec4 kFireHazeOffset = {0.0f, 0.0f, -50.0f, 0.0f};

struct FirePoint {
    int32_t alive = 0, steam = 0, flame = 0, haze = 0;
    KLLight light;
    Vec4 position = {};  // w: the fire's width for a fixed fire, 0 floating
    ZWParticleSystemHandle system, linked;
    float floor = 0.0f;  // the lowest z (largest value) it falls to
    int32_t pushPending = 0;
    float pushDistance = 0.0f;
    Vec4 pushNormal = {};
    Vec4 half = {};  // half sizes of its emission box: its bounds while the system reports none
};

struct FireContact {
    int32_t point, actor, ignite, burn, nearby;
};

// What a fire is laid out from: centre, half sizes, direction, up and the fifth vector's value.
struct FireDescription {
    Vec4 centre = {};
    float hx = 0.0f, hy = 0.0f;
    Vec4 direction = {1, 0, 0, 0}, up = {0, 1, 0, 0};
    float v5 = 0.0f;
    bool axesGiven = false;
};

// The water a point stands in: a grid holds the point, its water line (z, down positive), whether the cell is
// wet, the flow (units a second), the grid's box in x and y and whether it is walled past its edges.
struct FireWaterSample {
    int32_t grid = 0;
    int32_t wet = 0;
    float line = 0.0f;
    float vx = 0.0f, vy = 0.0f;
    float minX = 0.0f, minY = 0.0f, maxX = 0.0f, maxY = 0.0f;
    int32_t wallX = 0, wallY = 0;
};
// Samples the live water grids; 0 when no grid holds (x, y, z).
int SampleFireWater(float x, float y, float z, FireWaterSample& out);
extern int (*g_FireWaterSampler)(float x, float y, float z, FireWaterSample& out);

struct FireRecord {
    QenFire* owner = nullptr;  // kind, life, target, bone, floating, lit and drift factor live there
    std::vector<FirePoint> points;
    std::vector<FireContact> contacts;
    uint32_t serial = 0;
    int32_t hissPlayed = 0;
    int32_t drifting = 0;
    int32_t currentArea = -1, homeArea = -1;
    int32_t soundKey = 0;
    float lightScale = 1.0f, lightFactor = 0.5f;
    CActor* source = nullptr;
    Vec4 offset = {};  // a content fire's offset from the item in its frame
    Vec4 boundsMin = {}, boundsMax = {};
    ZWParticleSystemHandle mainSystem;
    FireDescription description;
};

// A probe of a floating flame on the water: its place in physics units (0.3 m above the point), the point it stands
// for and what the physics step's phantom at it found (the body it touched: distance and normal in game units).
struct FireProbe {
    Vec4 position = {};
    FireRecord* record = nullptr;  // null once the fire is gone
    int32_t point = -1;
    PhysicsProbeResult result = {};
};
// The probes one fire pass may add: the physics step keeps one phantom for each.
constexpr int kFireMaxProbes = 256;

// A character box the update tests the flames against.
struct FireCharacterBox {
    int32_t handle;
    Vec3 centre, half;
};

class FireSystem {
public:
    static FireSystem& Get();
    // The record of a map fire, laid out on first use; null for a fire whose map is not a game map.
    FireRecord* RecordOf(QenMap& map, QenFire& fire);
    FireRecord* Find(const QenFire* fire);
    int32_t Count() const { return int32_t(m_records.size()); }
    // One update of one fire, seconds of game time; the boxes of the live characters and the push sphere.
    void Update(QenMap& map, FireRecord& r, float seconds, const std::vector<FireCharacterBox>& boxes, int pushSphere,
                const Vec3& pushCentre, float pushRadius);
    void Destroy(QenFire& fire);
    // A placed fire back to its start state (the map's restore).
    void Reset(QenMap& map, QenFire& fire);
    // Life 0 for fires burning on the handle with a live flame.
    void PutOutForTarget(int32_t handle);
    void DrawDebug(const FireRecord& r) const;
    // Every record gone (level end); their systems and lights released.
    void Clear();
    uint32_t NextSerial() const { return m_serial; }
    // A probe for a point of the record: its index, -1 without adding when the position is not finite or the
    // table is full. The next physics step places a phantom on it.
    int AddFireProbe(FireRecord& r, int32_t point);
    // The record's probes stand for nothing any more (the fire is going).
    void RemoveFireProbes(const FireRecord& r);
    // The start of the map's fire pass: what the last step's phantoms touched goes to their points as pushes
    // (pending, distance, normal), then the probe list is emptied for the pass to fill again.
    void BeginPass();
    int32_t ProbeCount() const { return m_probeCount; }
    const FireProbe& Probe(int i) const { return m_probes[size_t(i)]; }
    // What the update did, for the console and tests.
    struct Tally {
        int32_t burns = 0, ignitions = 0, contentHits = 0, drowned = 0, putOut = 0, pushes = 0;
    } tally;

private:
    void BuildPoints(QenMap& map, FireRecord& r);
    void UpdateLights(FireRecord& r, float intensity);
    void UpdateBounds(FireRecord& r);
    void BurnContacts(QenMap& map, FireRecord& r);
    void DamageContent(QenMap& map, FireRecord& r, float seconds);
    // The player's water power touching a live flame puts the fire out (life 0).
    void CheckWaterPowers(FireRecord& r);
    std::vector<FireRecord*> m_records;
    uint32_t m_serial = kFirstFireSerial;
    // Fixed in place: the physics step writes into each probe's result.
    std::array<FireProbe, kFireMaxProbes> m_probes;
    int32_t m_probeCount = 0;
};

// The point systems' bounds box and intensity (the live particle count): the manager's when it knows the
// system, else the point's emission box with intensity 1 while the system lives. 0 when the system is gone.
int FirePointBounds(const FirePoint& p, Vec4& lo, Vec4& hi, float& intensity);

// Sets a content item alight where the map ray from a point reaches it (the whole way, or stopped on the item
// itself), the fire's offset in the item's frame; source the credited actor's handle (-1 none). 1 when a new fire
// started, 0 when the ray was stopped, the item already burns or cannot burn.
int SetContentAlightAlongRay(QenMap& map, int32_t content, const Vec3& from, int32_t source);

// The bone of the actor's character nearest the point, -1 without a character.
int32_t FindNearestFireBone(CActor& a, const Vec3& point);
// Whether a flame may set the actor alight by the stage of its burning record (status kind 1): past its second
// stage, or in its first once more than half the interval has run since. The actor's own update advances it.
bool BurnStageAllowsIgnition(const ActorStatusEffect& burning);

// A box's twelve edges as debug lines.
void DrawFireDebugBox(const Vec4& lo, const Vec4& hi, uint32_t colour);

// Fills the fire object's entries of g_QenFireHooks and registers "qenta.firelightparams"; 1 on success.
int InstallFires();
