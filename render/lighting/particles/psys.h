#pragma once
// Particle systems: the manager's 1024 system slots named by handles, the 648-byte creation description,
// the per-frame update task, the vertex build into three rotating dynamic buffers, the render lists and the
// render pass. Locks are always taken in the order update lock, request lock, queue lock.
#include <atomic>
#include <cstdint>
#include <cstring>

#include "app/core/byte_io.h"
#include "app/core/maths.h"
#include "app/core/sync.h"
#include "render/handle_pools.h"
#include "render/light_set.h"
#include "render/object_light_list.h"
#include "render/shader/material.h"

constexpr int kPSysSlots = 1024;
constexpr int kPSysDescBytes = 648;
constexpr int kPSysLayers = 9;
constexpr int kPSysKinds = 5;
constexpr int kPSysVertexBytes = 64;
constexpr uint32_t kPSysBufferBytes = 4u * 1024u * 1024u;
constexpr int kPSysMaxVertices = 0xfffc;  // 10922 particles of six vertices
constexpr int kPSysMaxListed = 1024;
constexpr int kPSysMaxClipPlanes = 6;
constexpr int kPSysMaxKeys = 5;    // keys a description holds per curve
constexpr int kPSysCurveKeys = 10;  // keys a system's curve holds

// Behaviour flags.
constexpr int32_t kPSysTemplate = 0x4, kPSysTriggered = 0x8, kPSysFrozen = 0x80, kPSysOneShot = 0x400,
                  kPSysLit = 0x800, kPSysWater6 = 0x1000, kPSysWater7 = 0x2000, kPSysRandomFrame = 0x4000,
                  kPSysSitOnEdge = 0x8000, kPSysEmitterSpace = 0x10000, kPSysMirrorLayer = 0x40000,
                  kPSysRandomSpin = 0x80000, kPSysSurfaceSnap = 0x100000, kPSysGroup1 = 0x200000,
                  kPSysExactLightBox = 0x400000;
// Slot states.
constexpr int32_t kPSysRunning = 0, kPSysFree = 1, kPSysArmed = 2, kPSysFinished = 3;
constexpr int32_t kPSysNotShown = 0x7ffffff0;

struct PSysHandle {
    int32_t id = 0;
    int32_t slot = 0;  // 1..1024; 0 none
};

// The creation description: a little-endian byte image read at fixed offsets.
struct PSysDesc {
    uint8_t bytes[kPSysDescBytes] = {};

    int32_t I32(int off) const { return off >= 0 && off + 4 <= kPSysDescBytes ? int32_t(LoadLE32(bytes + off)) : 0; }
    float F32(int off) const {
        const uint32_t u = uint32_t(I32(off));
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
    void SetI32(int off, int32_t v) {
        if (off >= 0 && off + 4 <= kPSysDescBytes) StoreLE32(bytes + off, uint32_t(v));
    }
    void SetF32(int off, float v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        SetI32(off, int32_t(u));
    }
    Vec4 V3(int off) const { return {F32(off), F32(off + 4), F32(off + 8), 0.0f}; }
    Vec4 V4(int off) const { return {F32(off), F32(off + 4), F32(off + 8), F32(off + 12)}; }
    void SetV3(int off, const Vec4& v) { SetF32(off, v.x), SetF32(off + 4, v.y), SetF32(off + 8, v.z); }
    void SetV4(int off, const Vec4& v) { SetV3(off, v), SetF32(off + 12, v.w); }
};

// Field offsets of the description.
namespace psysdesc {
constexpr int kCount = 0x000, kRate = 0x004, kSoft1 = 0x008, kSoft2 = 0x00C, kSoft3 = 0x010, kSoft4 = 0x014,
              kTexture1 = 0x018, kTexture2 = 0x01C, kRenderMode = 0x020, kFlags = 0x024, kLifeMin = 0x028,
              kLifeMax = 0x02C, kSizeMin = 0x030, kSizeMax = 0x034, kSpeedMin = 0x038, kSpeedMax = 0x03C,
              kRotBirth = 0x040, kRotDeath = 0x044, kRefraction = 0x048, kScale = 0x04C, kPosition = 0x050,
              kBox = 0x05C, kSpread = 0x068, kAxisA = 0x078, kAxisB = 0x088, kAcceleration = 0x098,
              kSheetColumns = 0x0A4, kSheetRows = 0x0A8, kAnimMin = 0x0AC, kAnimMax = 0x0B0, kAnimMode = 0x0B4,
              kDeathChance = 0x0B8, kBirthChance = 0x0BC, kAttachModel = 0x0C0, kAttachBits = 0x0C4,
              kSkinModel = 0x0C8, kDrag = 0x0CC, kPull = 0x0D0, kFrameMode = 0x0D4, kColourCount = 0x0D8,
              kColourTimes = 0x0DC, kColourValues = 0x0F0, kSizeCount = 0x140, kSizeTimes = 0x144,
              kSizeValues = 0x158, kViewMask = 0x1AC, kMaterialColour = 0x1B0, kExtColour = 0x1C0,
              kBleed1 = 0x1D0, kBleed2 = 0x1D4, kLightMode = 0x1D8, kMaterialParam = 0x1DC, kSpecPower = 0x1E0,
              kSurfaceOffset = 0x1E4, kCeilMode = 0x1E8, kCeilParams = 0x1EC, kFloorMode = 0x1FC,
              kFloorParams = 0x200, kDelayMin = 0x210, kDelayMax = 0x214, kClipMode = 0x218;
}

// The cause a description is refused for (a float field that is no finite number), null when it is taken. The
// manager refuses such a description with its message: no system runs from a NaN or an infinity.
const char* RefusedPSysDesc(const PSysDesc& desc);
// The largest magnitude a description's times (lifetimes and delays, ms) and frame rates take: their sums and
// differences stay in the integers' range.
constexpr int32_t kPSysLargestDescInt = 1 << 28;

struct PSysParticle {
    Vec4 position;
    int32_t frame;
    float age, lifetime;
    float velocity[3];
    float baseSize;
    PSysHandle child;
    float rotationRate;
    float animRate;
    float weight;
    int32_t seed;
};

struct PSysCurve {
    float times[kPSysCurveKeys] = {};
    int32_t count = 0;
    Vec4 values[kPSysCurveKeys] = {};

    void SetKeys(int n, const float* t, const Vec4* v);
    Vec4 Evaluate(float t) const;
};

// A plane of owners' collision or kill lists: normal, an unread float, distance, restitution.
struct PSysPlane {
    float nx, ny, nz, unused, d, e;
};
static_assert(sizeof(PSysPlane) == 24);

struct PSysVertex {
    float position[3];
    uint32_t colour;
    float uv0[2], uv1[2];
    float blend;
    float normal[3];
    float tangent[3];
    float sign;
};
static_assert(sizeof(PSysVertex) == kPSysVertexBytes);

struct PSysInstance;
using PSysParticleHook = void (*)(PSysInstance& s, int index, PSysParticle& p);

class KLParticleSystemMaterialExtension : public KLMaterialExtension {
public:
    Vec4 lightCentre = {};
    float bleed[2] = {};
    float colourParams[4] = {};
    ObjectLightList lights;
};

// The values the update computed for the system's light; the main thread applies them (stamp included).
struct PSysLightUpdate {
    int32_t pending = 0;
    Vec4 position = {}, colour = {};
    float radius = 0.0f;
};

// Every plain field of a system slot; a clone copies these whole.
struct PSysFields {
    int32_t id = 0;
    int32_t status = 0;    // bit 0: count from rate x longest lifetime
    int32_t viewKind = 0;  // 1: built only when the request lists it
    int32_t liveCount = 0;
    PSysParticle* particles = nullptr;
    float frameSeconds = 0.0f;
    float drag = 0.0f, pull = 0.0f;
    int32_t collisionCount = 0, killCount = 0;
    Vec4 position = {}, previousPosition = {};
    int32_t state = kPSysFree;
    int32_t spawnOrigin = 0;
    float sizeMin = 0.0f, sizeRange = 0.0f;
    float box[4] = {};
    KLMaterialExtension* materialExtension = nullptr;  // aimed at the embedded extension
    float refraction = 0.0f;
    float materialParam = 0.0f;  // desc 0x1DC
    int32_t lightMode = 0;
    float softness[4] = {};  // desc 0x08, 0x10, 0x0C, 0x14
    int32_t ceilingMode = 0;
    float ceilingParams[4] = {};
    float ceilingHeight = 0.0f;
    int32_t floorMode = 0;
    float floorParams[4] = {};
    float floorHeight = 0.0f;
    int32_t clipMode = 0;
    int32_t flags = 0, renderMode = 0;
    int32_t control = 0;  // bit 0 paused, bit 1 kill all; 255 frozen
    int32_t emitted = 0, capacity = 0, budget = 0;
    float rate = 0.0f, remainder = 0.0f;
    Vec4 emitterOffset = {};
    Vec4 thirdAxis = {}, acceleration = {}, axisA = {}, axisB = {};
    Vec4 createdAxisA = {}, createdAxisB = {};  // the axes given at creation, transformed as copies
    float spread[4] = {};
    int32_t lightHandle = 0;  // light-set record + 1
    PSysLightUpdate lightUpdate;
    int32_t attachedModel = 0, attachBits = 0;
    int32_t skinModel = 0, emissionPointCount = 0;
    float* skinSamples = nullptr;
    float* emissionPoints = nullptr;  // position and normal, six floats each
    void* skinBlock = nullptr;
    const PSysPlane* collisionPlanes = nullptr;
    const PSysPlane* killPlanes = nullptr;
    int32_t phase = 0;
    float frameMs = 0.0f;
    float lifeMin = 0.0f, lifeRange = 0.0f;
    float speedMin = 0.0f, speedRange = 0.0f;
    float rotationBirth = 0.0f, rotationDeath = 0.0f;
    Vec4 trailPoint = {};
    int32_t stop = 0, stopRequest = 0, waiting = 0, remaining = 0, delayMin = 0, delayMax = 0;
    int32_t stopForGood = 0;  // an owner's stop: no new cycle, the system finishes once its particles are gone
    int32_t viewMask = 3;
    float surfaceHeight = 0.0f, surfaceOffset = 0.0f;
    Vec4 lightBoxMin = {}, lightBoxMax = {};
    void* ownerBlock = nullptr;
    int32_t frameMode = 0;
    PSysCurve colourCurve, sizeCurve;
    int32_t sheetColumns = 0, sheetRows = 0, animMin = 0, animMax = 0, animMode = 0;
    float birthChance = 0.0f, deathChance = 0.0f;
    float colourSum[3] = {};
    float colourWeight = 1.0f;
    Vec4 baseMin = {}, baseMax = {}, positionSum = {}, drawnMin = {}, drawnMax = {};
    Vec4 sphereCentre = {};
    float sphereRadius = 0.0f;
    PSysParticleHook emitHook = nullptr, moveHook = nullptr, deathHook = nullptr, planeHitHook = nullptr;
    PSysHandle birthTemplate, deathTemplate;
    // Per-pass sums of the particles' weights (step 10 of the update).
    float weightSum = 0.0f;
    Vec4 weightedSum = {};
};

struct PSysInstance : PSysFields {
    KLMaterial material;
    KLParticleSystemMaterialExtension extension;

    PSysInstance();
    ~PSysInstance();
    PSysInstance(const PSysInstance&) = delete;
    PSysInstance& operator=(const PSysInstance&) = delete;

    void Reset();
    void InitFromDesc(PSysDesc& desc);
    // count -1: rate x longest lifetime (status bit 0). Allocates from the engine heap.
    void AllocateParticles(int32_t count);
    void FreeBlocks();
    void SetMode(int32_t newFlags);
    void SetRenderMode(int32_t mode);
    void Rewind();
    void SetSkinEmitter(int32_t model);
    void UpdateSkinEmitter();
    // A lit system gathers its lights from the records given (a copy of the light set holding the changes up to
    // the stamp lightCounter), else from the light set itself.
    void Update(float seconds, const LightRecord* lights = nullptr, uint32_t lightCounter = 0);
    void UpdateLight();
    Vec4 GetParticleSize(int index) const;
    uint32_t GetParticleColour(int index, float* weight);
    void GetEmitterFrame(int index, Vec4& u, Vec4& v, Vec4& f) const;
    // Writes the system's quads at *counter (vertex index) into out; returns 0 once the buffer limit stops it.
    void BuildVertices(PSysVertex* out, int32_t* counter, int slot);
    void BuildParticleQuad(PSysVertex* out, int32_t* counter, int index);
};

void PSysEmitParticle(PSysInstance& s, int index, PSysParticle& p);
void PSysMoveParticle(PSysInstance& s, int index, PSysParticle& p);
void PSysParticleDied(PSysInstance& s, int index, PSysParticle& p);
// (r4 x ex, r3 x ey, r2 x ez, r1 x ew) of four successive draws.
Vec4 RandomBoxPoint(const float extents[4]);

struct PSysClipPlane {
    Vec4 point, normal;
};

struct PSysUpdateRequest {
    PSysHandle listed[kPSysMaxListed];
    float seconds = 0.0f;
    int32_t listedCount = 0;
    // The light set as the frame left it when the pass was asked for: the pass gathers the systems' lights here
    // while the frame goes on changing the set (a shadow map handed to another lamp stamps both records).
    LightRecord lights[kLightSetRecords];
    uint32_t lightCounter = 0;
};

struct PSysRenderLists {
    int32_t rangeStart[kPSysSlots + 1];
    int32_t rangeCount[kPSysSlots + 1];
    int16_t slots[kPSysLayers][kPSysKinds][kPSysSlots];
    int32_t counts[kPSysLayers][kPSysKinds];
    int32_t totalVertices;
};

class VLVertexBuffer;
class KSLTaskList;

// Hooks the game installs around the freeing of a released system's buffers.
struct PSysReleaseHookPair {
    void (*before)() = nullptr;
    void (*after)() = nullptr;
};
extern PSysReleaseHookPair PSysReleaseHook;
// The emitter of a system with kPSysSurfaceSnap (psys_game.cpp): on the water surface under the point (searched
// from 100 units below it); without water, on the top of the live map's rectangle under it, found once and kept
// in cachedHeight (FLT_MAX until then); unchanged where there is neither.
Vec4 SnapEmitterToSurface(const Vec4& position, float* cachedHeight);
// What a skinned or attached emitter reads of its model (psys_game.cpp): the attached model's world matrix as it
// was taken on the main thread before the pass (0 when not taken), the skin model's vertex count, and its posed
// vertex positions and normals (six floats each) into out.
int PSysAttachedWorldMatrix(int32_t model, Matrix4& out);
int32_t PSysSkinVertexCount(int32_t model);
int32_t PSysSkinVertices(int32_t model, float* out, int32_t count);
// Called by the update pass with the update lock held: phase 0 after the pending changes (owners' fields into
// the slots), phase 1 at the end (the systems' state back to their owners).
extern void (*PSysOwnerSyncHook)(int phase);
// Called at the end of every immediate release (the update lock held), with the released system's id and slot.
extern void (*PSysReleasedHook)(int32_t id, int32_t slot);

extern CriticalSection PSysRequestLock, PSysQueueLock, PSysUpdateLock;

class KLPSysMgr {
public:
    static void Start();
    static int IsRunning();
    static PSysHandle CreateSystem(PSysDesc& desc);
    static PSysHandle CloneSystem(PSysHandle source);
    static void ReleaseSystem(int32_t id, int32_t slot, int32_t deferred);
    static void ReleaseAll();
    static void ResetSystem(int32_t id, int32_t slot);
    static void StopSystem(int32_t id, int32_t slot);
    static void Update(float seconds, const Vec4& a, const Vec4& b, const Vec4& c, int32_t planeCount,
                       const PSysClipPlane* planes, const PSysHandle* listed, int32_t listedCount);
    // Waits for the update task of the last Update.
    static void WaitForUpdate();
    static void RenderLayer(int32_t layer, int32_t pass, uint32_t viewMask, int (*filter)(const Vec4& centre,
                                                                                        float radius));
    // Main thread, after the update task: the systems' lights take the values the task computed.
    static void ApplySystemLights();
    static void CreateVertexBuffers();
    static void ReleaseVertexBuffers();
    // Runs the update task on the calling thread (tests and the fuzz target; the game pushes it).
    static void UpdateTask(int worker, uintptr_t user);

    // Inspection and the whole-table operations the tests and the game use.
    static PSysInstance* Slot(int32_t slot);
    static PSysInstance* Find(PSysHandle h);
    static int32_t LiveCount();
    static const PSysHandle* LiveList();
    static int32_t PendingCount();
    static int32_t TableFull();
    static const PSysRenderLists& Lists();
    static int32_t BufferIndex();
    static VLVertexBuffer* Buffer(int32_t index);
    static KSLTaskList& Tasks();
    static void BuildVertices(const PSysUpdateRequest* request, PSysVertex* out);
    static void ClassifySystem(int32_t slot);
    // Light handles of released systems waiting for the main thread to switch them off.
    static int32_t TakeLightsToSwitchOff(int32_t* out, int32_t max);
    // The camera position for the near cull (tests set it; the game takes the view's).
    static Vec4 cameraPosition;
    // Stops the manager and frees every slot (tests between cases).
    static void Shutdown();
};

// The camera vectors and clip planes of the last Update. Without clip planes the systems are culled against the
// view's near and side planes as they stood when the Update was asked for: the pass runs on a task thread while
// the main thread goes on to draw other views (the water's mirrored one) through the same view state.
struct PSysCameraState {
    Vec4 a = {}, b = {}, c = {};
    PSysClipPlane planes[kPSysMaxClipPlanes] = {};
    int32_t planeCount = 0;
    PSysClipPlane viewPlanes[5] = {};
};
extern PSysCameraState g_PSysCamera;
// The render pass's blend states of a system and its "g_vSoftnessVariables".
void PSysSetBlendStates(const PSysInstance& s, int32_t pass);
Vec4 PSysSoftnessVariables(const PSysInstance& s);
PSysRenderLists& PSysMutableLists();
// The render pass's shader of a batch kind, with or without the soft-depth fragment; null without the fragments.
class KLCompiledShader;
KLCompiledShader* PSysPassShader(int32_t kind, int soft);
// The particle vertex declaration of the render pass, made on first use; released with the vertex buffers.
void ReleaseParticleDeclaration();
