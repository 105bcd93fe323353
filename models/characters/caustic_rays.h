#pragma once
// Under-water light rays: thin additive quads from every map light with the ray flag and through every water
// window with room for light. All rays share one table of 500 random directions, one vertex layout and one strip
// index list built at game initialisation; the vertices go into one static store drawn from user memory, at most
// 500 quads a draw. The pass draws in a soft, depth-faded mode in the main view and in a clip mode in the water's
// own views. Main thread only.
#include <cstdint>

#include "app/core/maths.h"

struct ZWLight;
class ZWMap;
struct WaterWindow;
class QenWaterGridManager;

constexpr int32_t kCausticRayCount = 500;

struct CausticRay {
    Vec3 direction;     // unit (its w word is the table's zero word)
    float length;       // 0..1
    float angle;        // length x 57.29577
};
static_assert(sizeof(CausticRay) == 24);

// Stream 0, 32 bytes: position (w 0), u, alpha, the per-ray word, v.
struct CausticRayVertex {
    float x, y, z, w;
    float u, alpha, word, v;
};
static_assert(sizeof(CausticRayVertex) == 32);

// The parameters of the source being drawn.
struct CausticRaySource {
    Vec3 origin;
    Vec3 camera;
    float length = 0.0f, halfWidth = 0.0f, word = 0.0f, minAlpha = 0.0f, maxAlpha = 0.0f, phase = 0.0f;
};

// The water windows the rays shine through (index below the count); each entry empty until the water windows
// fill it. Normal: scaled by the window's size and turned to face the camera.
struct WaterWindowQueryTable {
    int32_t (*count)() = nullptr;
    int32_t (*hasRecord)(int32_t window) = nullptr;
    float (*intensity)(int32_t window) = nullptr;  // (1 - the window's water fill) x the global ray strength
    Vec3 (*centre)(int32_t window) = nullptr;
    Vec3 (*halfSize)(int32_t window) = nullptr;    // absolute half extents
    Vec3 (*normal)(int32_t window) = nullptr;
};
extern WaterWindowQueryTable g_WaterWindowQueries;

// The seam's answers from the water's window table (water/water_windows.h) and grids. Only the wall windows have a
// record: the camera's own window lies on the near plane and casts no rays. The fill is the share of the window's
// height under the water, the mean over eight points along its sill, each the higher surface of the two sides.
float WaterWindowFill(const WaterWindow& window, const QenWaterGridManager& grids);
// The global ray strength of the windows (1 at start).
void SetWaterWindowRayStrength(float strength);
float WaterWindowRayStrength();
// Fills g_WaterWindowQueries with the answers above over the water's window table and the game's grids.
void InstallWaterWindowQueries();

// The pass's state, read by tests.
struct CausticRayState {
    CausticRay rays[kCausticRayCount];
    uint16_t indices[kCausticRayCount * 6];
    CausticRayVertex vertices[kCausticRayCount * 4];
    int32_t quads = 0;      // added since the last draw
    float windowPhase = 0.0f;
    int32_t lightColourId = -1;
    int32_t ready = 0;
    CausticRaySource source;
    // Quads skipped because a vertex would not be finite (a window or camera in a degenerate place).
    uint32_t skipped = 0;
};
CausticRayState& CausticRays();

// Game initialisation: the vertex layout, the "g_vLightColour" id, the ray table from the shared generator and the
// index list; sets the ready flag.
void InitCausticRays();
// Forgets the set-up (shut-down and tests): nothing is drawn until the next InitCausticRays.
void ResetCausticRays();
// Each frame: the light phases of the regions listed.
void UpdateCausticRays(ZWMap& map, const int32_t* regions, int32_t count);
// The pass over the regions listed: the light rays unless skipLights, then the window rays.
void DrawCausticRays(ZWMap& map, const int32_t* regions, int32_t count, int clipMode, int skipLights);
// Appends the quad of ray i for the current source; a quad whose side vector vanishes is skipped.
void AddRayQuad(int32_t ray);
// Draws the quads added and forgets them.
void FlushRayQuads();
// The ray words of the lights named by the map's "LightRays" parameter blocks (the light record has no room for
// them); the number of lights given their words.
int ApplyLightRayBlocks(ZWMap& map);
// The texture the clip mode tests against (the water view's own, bound by that view before its pass).
void SetCausticRayClipTexture(int32_t texture);
// Whether light l of region r takes part: it belongs to the region, has a renderer light and the ray flag.
bool IsRayLight(const ZWLight& light, int32_t region);

// Start-up: the set-up at game initialisation, the phases each frame and the pass in the game's render list.
int InstallCausticRays();
