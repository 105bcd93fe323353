#pragma once
// The light a humanoid carries: a projector light record followed by where it comes from (the head, the held
// weapon, the camera, the hand-held device, the owner's controller), its set-up radii, cone and colour and its fade.
// Only the player's light takes a record of the light table; any other actor's light drives the record it embeds.
// Made from the act's flash-light presets when the actor's character is ready; updated every actor update (the
// sources: ai/carried_light_update.cpp) and freed with its actor. Main thread.
#include <cstdint>

#include "app/core/maths.h"
#include "render/light_record.h"

class CActor;
class ProjectorLight;
struct QenFlashLightDef;

// Sources of a carried light.
enum CarriedLightMode : int32_t {
    kCarriedLightHead = 0,
    kCarriedLightHeld = 1,
    kCarriedLightCamera = 2,
    kCarriedLightDevice = 3,
    kCarriedLightController = 4,
};

// The default light's values, and the texture a light without its own projects.
constexpr float kDefaultCarriedLightAngle = 45.0f, kDefaultCarriedLightInner = 500.0f,
                kDefaultCarriedLightOuter = 2200.0f;
constexpr const char* kCarriedLightDefaultTexture = "textures\\flashlight_spot";
// The flash-light preset a non-player character's record falls back to.
constexpr const char* kNpcDefaultLightPreset = "NPC Default";
// Level change a second while fading (a full fade in 0.15 s).
constexpr float kCarriedLightFadeRate = 6.6666665f;
// Records of the light table the player's light may take: from the record below the region lights down to 1.
constexpr int32_t kCarriedLightFirstRecord = 159;

struct CarriedLight {
    KLLight light;
    int32_t m_bOn = 0;
    int32_t m_eMode = kCarriedLightHead;
    CActor* m_pOwner = nullptr;
    int32_t m_hTexture = -1;
    float m_fInner = 0.0f, m_fOuter = 0.0f;
    float m_fAngle = 0.0f;  // degrees
    float m_fLevel = 0.0f;  // 0..1
    Vec3 m_vColour = {};
    float m_fAlpha = 1.0f;
    int32_t m_bNear = 0;
    float m_fNearLevel = 0.0f;
    int32_t m_iSlot = -1;  // the player's record of the light table, -1 none
    // A non-player light's projector, which the renderer's projector pass draws from the embedded record (made and
    // placed by the actor update, which can reach the renderer's lighting; null until then), and its release, given
    // by the code that made it.
    ProjectorLight* m_pProjector = nullptr;
    void (*m_pfnFreeProjector)(CarriedLight& light) = nullptr;

    // The base record set up as a projector spot; no owner, off, no texture and no record of the table.
    void Init();
    // colour: 0xRRGGBB. A texture name other than "<Default>" loads that texture; otherwise, or when it does not
    // load, the default spot texture. The inner radius is at most the outer. The player's light, when on, takes its
    // record at once.
    void Setup(CActor* owner, int32_t mode, const char* textureName, float angle, float inner, float outer, int32_t on,
               uint32_t colour);
    // The record's enabled flag. On, for the player only: the highest free record of the table from 159 down to 1
    // (0 never) becomes a lit omni light of no owner. Off with a record: that record is put at the owner's place with
    // radii 0.1 and 0.11, dark.
    void SetEnabled(bool on);
    // The table's record switched off and forgotten, the projector freed, the base record cleared.
    void Release();
    // The player's record of the table (null none).
    LightRecord* Slot() const;
};

// Carried lights alive now (made minus freed).
int32_t CarriedLightCount();
// The act's flash-light preset of the name; -1 none (no live act map, or no such preset).
int32_t FindFlashLightPreset(const char* name);
const QenFlashLightDef* GetFlashLightPreset(int32_t index);
// The level's end: every table record a player's light held is switched off and forgotten (the lights themselves
// go with their actors).
void ReleaseCarriedLightRecords();
