#pragma once
// The light record every dynamic light is: the 240 bytes of `LightRecord` are the same in memory and in the
// light-set file. A `KLLight` is a record plus the word that says it sits in the 192-slot active-light list.
// Every change stamps the light with the global light counter, so per-object light lists know what changed; the
// light lock keeps game code from changing lights while the light editor owns them. Main thread.
#include <cstddef>
#include <atomic>
#include <cstdint>

#include "app/core/maths.h"

// Kinds: 1 circular spot, 2 circular directional, 3 rectangular spot, 4 rectangular directional, 5 omni, 6 array.
constexpr int32_t kLightCircular = 1, kLightCircularStored = 2, kLightRectangular = 3, kLightRectangularStored = 4,
                  kLightOmni = 5, kLightArray = 6;
// Flag bits.
constexpr uint32_t kLightFlagOff = 0x1u;
constexpr uint32_t kLightFlagProjecting = 0x4u;   // projected texture on
constexpr uint32_t kLightFlagFixedColour = 0x8u;  // the colour reads as (1, 0, 1, 10)
constexpr uint32_t kLightFlagSpecular = 0x20u;    // handed to the omni pass as its specular bit
constexpr uint32_t kLightFlagHemisphere = 0x80u;  // an omni light drawn as a hemisphere, axes kept as set
constexpr uint32_t kLightFlagSkippable = 0x100u;  // left out of gathers that ask to skip such lights

constexpr int32_t kActiveLightSlots = 192;

// 240 bytes, little-endian; field offsets are the file's.
struct LightRecord {
    int32_t id;             // 0: no operation here reads it
    int32_t kind;           // 4
    uint32_t flags;         // 8
    uint32_t changeStamp;   // 12: the light counter at the last change
    uint32_t groupMask;     // 16: object groups reached; 0 all
    Vec4 position;          // 20
    Vec4 direction;         // 36: unit after validation
    Vec4 axis1;             // 52
    Vec4 axis2;             // 68
    Vec4 colour;            // 84: w the balance
    Vec4 specular;          // 100
    float innerRadius;      // 116
    float outerRadius;      // 120
    // Kinds 1-2: radial start and end; 3-4: axis-1 range start, end, axis-2 range start, end; 6: element radius
    // and the element counts.
    float shape[4];         // 124
    float extra[2];         // 140: light editor values
    uint32_t reserved0;     // 148
    uint32_t auxWord;       // 152: non-zero: the omni pass draws the light with caustics
    Vec4 tint;              // 156
    float tintScale;        // 172
    uint32_t viewMask;      // 176: view light lists take the light when it shares a bit with the pass mask
    float projectedArea[4]; // 180: u, v, width, height of the projected texture
    uint32_t attachment;    // 196: run-time; non-zero raises an omni light's influence to 255
    uint32_t shadowObject;  // 200: run-time handle of the shadow map (GetLightShadowObject); 0 in a file
    float shadowParameter;  // 204
    float volumeSoftness;   // 208
    int32_t shadowCast;     // 212: 2 asks for a dual-paraboloid shadow
    int32_t shadowUpdate;   // 216
    Vec4 shadowDirection;   // 220
    uint32_t reserved1;     // 236

    // The empty state: id -1, kind 0, off, view mask -1, tint (1, 1, 1, 0), tint scale 1, volume softness 1,
    // no attachment and no shadow object. Fields not named keep their values.
    void Clear();
    // Locked: kind and group mask, flags, shadow-cast, shadow update and auxiliary word 0; stamp.
    void SetKind(int32_t newKind, uint32_t newGroupMask);
    // The defaults of a kind: SetKind with group mask -1, a white unit placement and the kind's shape.
    void InitKind(int32_t newKind);
    // Locked; stamp. An omni light points along +z; the radii keep inner >= 0 and outer >= inner + 0.01. A shadow
    // map attached to a light that moved is moved along (and drawn again).
    void SetPlacement(const Vec4& at, const Vec4& spec, const Vec4& rgba, const Vec4& dir, float inner, float outer);
    void SetPosition(const Vec4& at);  // locked; stamp
    void SetColour(const Vec4& rgba);  // locked; stamp
    void SetConeRange(float start, float end);  // locked; stamp
    void SetRectShape(const Vec4& a1, const Vec4& a2, float start1, float end1, float start2, float end2);
    void SetArrayShape(const Vec4& a1, const Vec4& a2, float elementRadius, float countX, float countY);
    void SetAxes(const Vec4& a1, const Vec4& a2) { axis1 = a1, axis2 = a2; }
    void GetAxes(Vec4& a1, Vec4& a2) const { a1 = axis1, a2 = axis2; }
    // Locked; stamp: direction the vector normalised and the axes built from it.
    void BuildAxes(const Vec4& dir);
    void SetRadii(float inner, float outer);
    void Validate();
    // Kind 0 becomes kind 1 first; flag bit 0 cleared (on) or set; validated; new stamp.
    void Enable(int on);
    void Touch();  // new stamp
    // Handle of a shadow object (RegisterLightShadowObject); a change gives a new stamp.
    void SetShadowObject(uint32_t handle);
    void ClearAttachments() { attachment = 0, shadowObject = 0; }
    Vec4 GetTint() const { return tint; }
    void SetTint(const Vec4& t) { tint = t; }
    void SetTintScale(float s) { tintScale = s; }
    uint32_t GetAuxWord() const { return auxWord; }
    void SetAuxWord(uint32_t word) { auxWord = word; }
    bool GetFlagBit(uint32_t bit) const { return (flags & bit) != 0; }
    // Flag bits 5, 7 and 8 only.
    void SetFlagBit(uint32_t bit, int on);
    // Position, direction, colour (the fixed (1, 0, 1, 10) with flag bit 3), specular, axis 1, axis 2 and the
    // radius block from the inner radius on.
    void GetParamPointers(const Vec4** pos, const Vec4** dir, const Vec4** rgba, const Vec4** spec, const Vec4** a1,
                          const Vec4** a2, const float** radii) const;
    const Vec4& EffectiveColour() const;
};
static_assert(sizeof(LightRecord) == 240);
static_assert(offsetof(LightRecord, kind) == 4 && offsetof(LightRecord, changeStamp) == 12 &&
              offsetof(LightRecord, position) == 20 && offsetof(LightRecord, direction) == 36 &&
              offsetof(LightRecord, axis1) == 52 && offsetof(LightRecord, axis2) == 68 &&
              offsetof(LightRecord, colour) == 84 && offsetof(LightRecord, specular) == 100 &&
              offsetof(LightRecord, innerRadius) == 116 && offsetof(LightRecord, outerRadius) == 120 &&
              offsetof(LightRecord, shape) == 124 && offsetof(LightRecord, extra) == 140 &&
              offsetof(LightRecord, auxWord) == 152 && offsetof(LightRecord, tint) == 156 &&
              offsetof(LightRecord, tintScale) == 172 && offsetof(LightRecord, viewMask) == 176 &&
              offsetof(LightRecord, projectedArea) == 180 && offsetof(LightRecord, attachment) == 196 &&
              offsetof(LightRecord, shadowObject) == 200 && offsetof(LightRecord, shadowParameter) == 204 &&
              offsetof(LightRecord, volumeSoftness) == 208 && offsetof(LightRecord, shadowCast) == 212 &&
              offsetof(LightRecord, shadowUpdate) == 216 && offsetof(LightRecord, shadowDirection) == 220 &&
              offsetof(LightRecord, reserved1) == 236);

struct KLLight : LightRecord {
    int32_t registered;  // 240: 1 while in the active-light list

    // Cleared, unregistered; the rest of the record zero.
    KLLight();
    // Enable, then into the active-light list (on) or out of it (off). A light the full list refuses is not
    // marked registered, so a later switch on tries again.
    void SetActive(int on);
};
static_assert(sizeof(KLLight) == 244);  // the registered word follows the record

// The counter every change stamp copies; stamps compare numerically. Models moved by pose updates on the task
// threads take stamps too, so it is atomic.
extern std::atomic<uint32_t> LightCounter;
// A new counter value.
inline uint32_t NextLightStamp() { return LightCounter.fetch_add(1, std::memory_order_relaxed) + 1; }

// The light lock: (editor open or external lock) and not the editor's write permission.
struct LightLockWords {
    int32_t editorOpen = 0;
    int32_t externalLock = 0;
    int32_t writePermission = 0;
};
extern LightLockWords LightLock;
// Write permission := not flag.
void SetLightLock(int flag);
int IsLightLocked();

// The active-light list: null slots are free.
extern KLLight* ActiveLights[kActiveLightSlots];
// Clears every slot holding the light, then takes the lowest free slot: its index, or 192 when none is free (the
// light is then in no slot).
int32_t RegisterActiveLight(KLLight* light);
void UnregisterActiveLight(KLLight* light);
void ClearActiveLightSlots(const KLLight* light);
void EmptyActiveLightSlots();

// Shadow objects by handle (1..64, 0 none): records keep a 32-bit handle where the file keeps its field, so no
// pointer is cut to 32 bits. 0 when the table is full.
constexpr int32_t kLightShadowObjects = 64;
// The base of a light's shadow object: a placement that moves the light moves its map (and has it drawn again).
class KLShadowMap {
public:
    virtual ~KLShadowMap() = default;
    virtual void SetPosition(float x, float y, float z) = 0;
};
uint32_t RegisterLightShadowObject(KLShadowMap* object);
void ReleaseLightShadowObject(uint32_t handle);
KLShadowMap* GetLightShadowObject(const LightRecord& light);

// Every light of the light set and of the active-light list gets a new, distinct stamp, in table order then slot
// order, so that everything cached from the lights is rebuilt.
void MarkAllLightsChanged();

// The projector texture projecting lights sample, by its texture key (0 none); the lighting code sets it.
extern uint32_t CurrentProjectorTextureKey;

// What the lighting code keeps for refraction and decals: the two scene copies (texture handles) with the one
// the current target reads, a second screen texture, and the decal textures (5 sets of 3).
struct RefractionSceneCopies {
    int32_t copies[2] = {};
    int32_t current = 0;
    int32_t secondScreen = 0;
    int32_t decalTextures[5][3] = {};
};
extern RefractionSceneCopies RefractionCopies;
