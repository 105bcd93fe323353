#pragma once
// Breakable glass panes: each pane owns a 512 x 512 normal map composed from its part's own normal map, a damage
// map revealed by the damage amount and one stamp of the crack map per hit. At most 10 panes, 10 cracks a pane.
// A pane is recomposed only when dirty (made, hit, damaged, cleared, a device reset, the camera crossing a two-
// sided pane), at the game pre-render's glass step. Main thread.
#include <cstdint>

#include "app/core/maths.h"
#include "render/render_target.h"
#include "render/texture_object.h"

constexpr int32_t kGlassPanes = 10, kGlassCracks = 10, kGlassPaneEdge = 512;
inline constexpr const char* kGlassCrackMap = "textures\\Decals\\glass_crack_NM";
inline constexpr const char* kGlassShatteredMap = "textures\\Decals\\glass_shattered_NM";
inline constexpr const char* kGlassDamageMap = "textures\\Decals\\glass_damage_NM";

// A hit: the point as the caller gives it (the part's model space) and w = 1 - strength.
struct GlassCrack {
    float x = 0, y = 0, z = 0, w = 0;
};

class GlassPane {
public:
    GlassPane(int32_t instance, int32_t part);
    ~GlassPane();
    GlassPane(const GlassPane&) = delete;
    GlassPane& operator=(const GlassPane&) = delete;
    // The texture made from its description and the target pointed at it.
    void CreateTarget();
    int32_t GetTextureHandle();

    GlassCrack* cracks[kGlassCracks] = {};
    int32_t crackCount = 0;
    KLRenderTarget target;
    KLTextureObject texture;
    int32_t instance = 0, part = 0;
    int32_t dirty = 1;
    float damage = 0.0f;
    int32_t shattered = 0;
    int32_t facing = 0;  // 1 when the camera was in front of a two-sided pane at the last update
    uint32_t compositions = 0;  // how often it was composed (tests, statistics)
};

struct GlassPaneTable {
    int32_t count = 0;
    GlassPane* panes[kGlassPanes] = {};
    int32_t damageTexture = 0, shatteredTexture = 0, crackTexture = 0;
};
extern GlassPaneTable g_GlassPanes;

// The three normal maps (texture flag 0x80 on each) and the pane slots emptied.
void LoadGlassTextures();
// Null once 10 panes exist or when the allocation fails.
GlassPane* CreateGlassPane(int32_t instance, int32_t part);
// Frees a pane of the table (the later ones move down); nothing for another pointer.
void RemoveGlassPane(GlassPane* pane);
// Removes every pane of the model instance's parts and clears the parts' pane pointers.
void RemoveModelInstanceGlassPanes(int32_t instance);
// An 11th crack is ignored; a failed allocation keeps the count. Both mark the pane dirty.
void AddGlassCrack(GlassPane* pane, float x, float y, float z, float unused, float strength);
// damage := clamp(damage + amount, 0, 1).
void AddGlassDamage(GlassPane* pane, float amount);
void ClearGlassDamage(GlassPane* pane);
void ShatterGlassPane(GlassPane* pane);
// A hit on the glass of a model instance: every pane of its parts takes a crack of `strength` at the world point
// (carried into the instance's model space), the damage, and shatters when asked. Returns the panes hit.
int32_t HitModelGlassPanes(int32_t instance, const Vec3& worldPoint, float damage, float strength, int32_t shatter);
void MarkAllGlassPanesDirty();
// Recomposes the pane when it is dirty (or the camera crossed a two-sided pane).
void UpdateGlassPane(const Vec3& camera, GlassPane& pane);
// Every pane of the table, from the current camera position.
void PreRenderGlassOverlay();
// The game pre-render's glass step, the models' pane texture in place of a part's normal map, and the device-reset
// proxy that marks every pane dirty.
void InstallGlassPanes();
// Every pane freed (shut-down, tests).
void ReleaseGlassPanes();
