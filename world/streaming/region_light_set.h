#pragma once
// The lights of the regions in view: a fixed pool of 96 renderer lights lent to the map lights of the active
// regions (up to 32) and returned when their regions leave the set, the list of lights whose volumetric beams are
// drawn, and the average light colour of the active set. Main thread only.
#include <cstdint>

#include "app/core/maths.h"
#include "render/light_record.h"
#include "world/map_records.h"

class ZWMap;
struct ZWLight;

constexpr int kRegionLightSlots = 32;
constexpr int kRegionLightPool = 96;
constexpr int kRegionBeamSlots = 64;
constexpr int32_t kRegionSlotFree = -2;

// Map-light flag bits the set reads besides the runtime flags.
constexpr uint32_t kZWLightShapeVector = 0x8;
constexpr uint32_t kZWLightRendererBit7 = 0x80;
constexpr uint32_t kZWLightMain = 0x100;
constexpr uint32_t kZWLightFlag200 = 0x200;

// Renderer kinds the map-light kinds become.
constexpr int32_t kKLLightPoint = 1, kKLLightArea = 5, kKLLightShaped = 6;
constexpr uint32_t kKLLightSwitchedOff = 0x20, kKLLightFlag100 = 0x100, kKLLightFlag80 = 0x80;
// The auxiliary word of a caustic light.
constexpr uint32_t kKLLightAuxCaustics = 1;

using RegionLightFilter = void (*)(const ZWLight& light, int region, int32_t& value);
using RegionBeamDrawer = void (*)(const KLLight& light);

struct RegionLightSet {
    int32_t slots[kRegionLightSlots];
    uint32_t frustumTest;
    ConvexVolume view;  // the frustum tested while frustumTest is set
    RegionLightFilter filter;
    int32_t mode;
    uint32_t spare;
    KLLight* beams[kRegionBeamSlots];
    Vec4 mainPosition, mainDirection;
    uint32_t mainFlags;
    ZWMap* map;
    float average[4];
    int32_t currentCount;
    int32_t current[kRegionLightSlots];
    uint32_t initialised;
    uint32_t groupMask;

    void Init();
    void Reset();
    void SetActiveRegions(int count, const int32_t* regions);
    void AddRegion(int region);
    void RemoveRegion(int region);
    void UpdateLights(int count, const int32_t* regions);
    void AddBeamLight(KLLight* light);
    void RemoveBeamLight(KLLight* light);
    void DrawBeams();
    // The slot index the region holds, -1 none.
    int FindSlot(int region) const;
};

extern RegionLightSet g_RegionLightSet;
// Draws one beam; installed by the lighting code, nothing drawn while null.
extern RegionBeamDrawer g_RegionBeamDrawer;
// The global projected-texture switch: projected lights take their own texture while it is set.
extern int32_t g_RegionProjectedTextures;

// The 96 pooled renderer lights; a record is free while bit 0 of its flags is set.
KLLight* RegionLightPool();
int32_t RegionLightsInUse();
// Pooled light i is light-set record 160 + i: an enabled pooled light is copied in when it changed, a returned
// one switches its record off (the frame's lights).
void PublishRegionLights();
// The level's end: every pooled light goes back from the set's regions and its light-set record goes dark, so none
// of play's lights stays lent or lit after it.
void GiveBackRegionLights(RegionLightSet& set);
