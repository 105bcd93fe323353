#include "ai/actors/carried_light.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "app/core/console.h"
#include "render/light_set.h"
#include "render/texture_table.h"
#include "world/game_map.h"
#include "world/map.h"

namespace {

int32_t s_liveLights = 0;
// The table records the players' lights hold (0 none), so the level's end finds them without the actors.
uint8_t s_heldRecord[kLightSetRecords] = {};

// Flag bits of a player's record as it is taken.
constexpr uint32_t kSlotFlags = 0xA000u;
constexpr float kSlotOffInner = 0.1f, kSlotOffOuter = 0.11f;

int32_t LoadLightTexture(const char* name) {
    if (!name || !name[0]) return 0;
    return KLTextureManager::LoadTexture(name, nullptr, 0);
}

int32_t TakeTableRecord() {
    for (int32_t i = kCarriedLightFirstRecord; i >= 1; --i)
        if ((g_LightSet.records[i].flags & kLightFlagOff) && !s_heldRecord[i]) return i;
    return -1;
}

const QenMap* LiveActMap() { return dynamic_cast<const QenMap*>(GetLiveMap()); }

}  // namespace

void CarriedLight::Init() {
    light = KLLight();
    light.InitKind(kLightCircular);
    light.flags |= kLightFlagOff | kLightFlagProjecting;
    light.Validate();
    m_eMode = kCarriedLightHead;
    m_pOwner = nullptr;
    m_bOn = 0;
    m_hTexture = -1;
    m_iSlot = -1;
    m_bNear = 0;
    m_fNearLevel = 0.0f;
    m_fLevel = 0.0f;
    m_fAlpha = 1.0f;
}

void CarriedLight::Setup(CActor* owner, int32_t mode, const char* textureName, float angle, float inner, float outer,
                         int32_t on, uint32_t colour) {
    m_pOwner = owner;
    m_eMode = mode;
    const bool own = textureName && textureName[0] && std::strcmp(textureName, "<Default>") != 0;
    m_hTexture = own ? LoadLightTexture(textureName) : -1;
    if (m_hTexture < 1) m_hTexture = LoadLightTexture(kCarriedLightDefaultTexture);
    m_fLevel = on ? 1.0f : 0.0f;
    m_fAngle = angle;
    light.SetConeRange(0.0f, angle);
    m_bOn = on ? 1 : 0;
    light.Enable(m_bOn);
    m_fOuter = outer;
    m_fInner = std::min(inner, outer);
    light.SetRadii(m_fInner, m_fOuter);
    m_vColour = MakeVec3(float((colour >> 16) & 0xFFu) / 255.0f, float((colour >> 8) & 0xFFu) / 255.0f,
                         float(colour & 0xFFu) / 255.0f);
    const Vec4 c = {m_vColour.x, m_vColour.y, m_vColour.z, 1.0f};
    light.colour = light.specular = c;
    m_fAlpha = 1.0f;
    light.Touch();
    if (on && owner && owner->m_eType == ActorType_Player) SetEnabled(true);
}

LightRecord* CarriedLight::Slot() const {
    return m_iSlot >= 1 && m_iSlot < kLightSetRecords ? &g_LightSet.records[m_iSlot] : nullptr;
}

void CarriedLight::SetEnabled(bool on) {
    light.Enable(on ? 1 : 0);
    const bool player = m_pOwner && m_pOwner->m_eType == ActorType_Player;
    if (on) {
        if (!player) return;
        if (m_iSlot == -1) {
            m_iSlot = TakeTableRecord();
            if (m_iSlot < 0) return;
            s_heldRecord[m_iSlot] = 1;
            LightRecord& r = g_LightSet.records[m_iSlot];
            r.SetKind(kLightOmni, 0xFFFFFFFFu);
            r.flags |= kSlotFlags;
        }
        LightRecord& r = g_LightSet.records[m_iSlot];
        r.Enable(1);
        return;
    }
    LightRecord* r = Slot();
    if (!r || !m_pOwner) return;
    const Vec3 p = m_pOwner->GetPosition();
    const Vec4 dark = {0.0f, 0.0f, 0.0f, 0.0f};
    r->SetPlacement({p.x, p.y, p.z, 1.0f}, dark, dark, {0.0f, 0.0f, 1.0f, 0.0f}, kSlotOffInner, kSlotOffOuter);
    r->Touch();
}

void CarriedLight::Release() {
    if (LightRecord* r = Slot()) {
        r->flags |= kLightFlagOff;
        r->Validate();
        r->Touch();
        s_heldRecord[m_iSlot] = 0;
    }
    m_iSlot = -1;
    if (m_pfnFreeProjector) m_pfnFreeProjector(*this);
    m_pProjector = nullptr;
    m_pfnFreeProjector = nullptr;
    light.Clear();
    light.Touch();
}

int32_t CarriedLightCount() { return s_liveLights; }

int32_t FindFlashLightPreset(const char* name) {
    const QenMap* map = LiveActMap();
    if (!map || !name) return -1;
    for (size_t i = 0; i < map->m_flashLights.size(); ++i)
        if (std::strncmp(map->m_flashLights[i].name, name, sizeof map->m_flashLights[i].name) == 0) return int32_t(i);
    return -1;
}

const QenFlashLightDef* GetFlashLightPreset(int32_t index) {
    const QenMap* map = LiveActMap();
    return map && index >= 0 && size_t(index) < map->m_flashLights.size() ? &map->m_flashLights[size_t(index)] : nullptr;
}

void ReleaseCarriedLightRecords() {
    for (int32_t i = 1; i < kLightSetRecords; ++i) {
        if (!s_heldRecord[i]) continue;
        LightRecord& r = g_LightSet.records[i];
        r.flags |= kLightFlagOff;
        r.Validate();
        r.Touch();
        s_heldRecord[i] = 0;
    }
    if (CActorManager* actors = GetActorManager())
        for (CActor& a : actors->Actors())
            if (a.m_pCarriedLight) a.m_pCarriedLight->m_iSlot = -1;
}

// --- The actor's carried light ---

void CActor::SetupCarriedLight(const QenFlashLightDef& preset) {
    ReleaseCarriedLight();
    m_pCarriedLight = new CarriedLight;
    ++s_liveLights;
    m_pCarriedLight->Init();
    // The act's values: a cone or radius that is not a finite number at or above 0 takes the default light's.
    float angle = preset.f0, inner = preset.f1, outer = preset.f2;
    const auto usable = [](float v) { return std::isfinite(v) && v >= 0.0f; };
    if (!usable(angle) || !usable(inner) || !usable(outer)) {
        ConsolePrint("AI: flash-light preset \"%.32s\" has a cone or radius that is no distance: the default light's "
                     "are taken\n", preset.name);
        if (!usable(angle)) angle = kDefaultCarriedLightAngle;
        if (!usable(inner)) inner = kDefaultCarriedLightInner;
        if (!usable(outer)) outer = kDefaultCarriedLightOuter;
    }
    m_pCarriedLight->Setup(this, preset.mode, preset.texture.empty() ? "<Default>" : preset.texture.c_str(), angle,
                           inner, outer, preset.flag, preset.colour & 0xFFFFFFu);
}

void CActor::SetupDefaultCarriedLight() {
    ReleaseCarriedLight();
    m_pCarriedLight = new CarriedLight;
    ++s_liveLights;
    m_pCarriedLight->Init();
    m_pCarriedLight->Setup(this, kCarriedLightHead, nullptr, kDefaultCarriedLightAngle, kDefaultCarriedLightInner,
                           kDefaultCarriedLightOuter, 0, 0xFFFFFFu);
    m_pCarriedLight->m_bOn = 1;
}

void CActor::SetupMachineCarriedLight(int32_t mode, int32_t on, const Vec3& colour, float inner, float outer) {
    SetupDefaultCarriedLight();
    CarriedLight& l = *m_pCarriedLight;
    l.m_eMode = mode;
    l.m_bOn = on ? 1 : 0;
    l.m_vColour = colour;
    l.light.colour = l.light.specular = Vec4{colour.x, colour.y, colour.z, 1.0f};
    l.m_fInner = inner, l.m_fOuter = outer;
    l.light.SetRadii(inner, outer);
}

void CActor::ReleaseCarriedLight() {
    if (!m_pCarriedLight) return;
    m_pCarriedLight->Release();
    delete m_pCarriedLight;
    m_pCarriedLight = nullptr;
    --s_liveLights;
}

void CActor::SetCarriedLightOn(int32_t on) {
    if (m_pCarriedLight) m_pCarriedLight->m_bOn = on ? 1 : 0;
}

bool CActor::IsCarriedLightOn() const { return m_pCarriedLight && m_pCarriedLight->m_bOn; }
