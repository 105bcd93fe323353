#pragma once
// The surface's bump maps: two tileable 64 x 64 wave slope maps synthesised every world step from a fixed spectrum
// of 512 small waves (four channels of 128) by a two-dimensional FFT, and a 256 x 256 ripple slope map of the water
// around the player from a damped wave equation that the player's limbs and the floating bodies excite where they
// cross the surface. The
// two jobs run on the "WaterBumpMap" task list from the physics step; what they read of the game (the player's
// bones, the bodies near the player, the surface under them) is a snapshot taken when they are pushed. The uploads run on the main thread
// after the wait, in the game pre-render.
#include <cstdint>
#include <mutex>
#include <vector>

#include "app/core/maths.h"

class KSLTaskList;
class VLTexture;

constexpr int kWaveMapSize = 64;
constexpr int kWaveCount = 512;
constexpr int kRippleSize = 256;
constexpr float kRippleCell = 2.0f;
constexpr int kRippleMaxBones = 64;
constexpr int kRippleMaxBodies = 64;
// Landings of the landing system's particles taken into one ripple step; later ones wait for the next.
constexpr int kRippleMaxLandings = 64;
// Bodies farther than this from the focus along x or y stir no ripples.
constexpr float kRippleBodyReach = 256.0f;

// A body of the physics body table near the focus, as the ripple job reads it (world axes, z down).
struct WaterRippleBody {
    Vec3 centre = {};
    Vec3 axes[3] = {};     // the body's rotation: its unit axes
    Vec3 half = {};        // half extents of its model's box along the axes (a sphere's x and y at a corner's reach)
    float surface = 0.0f;  // the water surface under the centre (upward)
    int32_t moving = 0;    // the body moves, or the water there runs faster than 5
};

// The spectrum's generator: 15-bit values of our own (the C library's rand has a wider range here, which would
// put every wave number out of the spectrum's band), a linear congruential step on a seed.
struct WaterWaveRandom {
    uint32_t state = 1;
    int32_t Next15() {
        state = state * 1103515245u + 12345u;
        return int32_t((state >> 16) & 0x7FFF);
    }
    float NextFloat() { return float(Next15()) / 32767.0f; }
};

struct WaterWave {
    float w = 0.0f, a = 0.0f, p = 0.0f, kx = 0.0f, ky = 0.0f;
};

// What the ripple job reads, copied on the main thread when it is pushed.
struct WaterRippleInputs {
    int32_t havePlayer = 0;
    Vec3 focus = {};             // the player's position, world axes (z down)
    float surface = 0.0f;        // the water's surface height at the focus (upward), or below everything
    Vec3 velocity = {};          // the surface velocity there
    int32_t boneCount = 0;
    Vec3 bones[kRippleMaxBones] = {};  // world axes (z down)
    int32_t bodyCount = 0;
    WaterRippleBody bodies[kRippleMaxBodies] = {};
    int32_t landingCount = 0;
    Vec3 landings[kRippleMaxLandings] = {};  // world axes (z down)
};

class WaterBumpMaps {
public:
    WaterBumpMaps();
    // The 512 waves from the seed.
    void GenerateSpectrum(uint32_t seed);
    const WaterWave& Wave(int i) const { return m_waves[size_t(i)]; }
    // The wave grid at time t: each channel's waves written into their cells, then the unnormalised 2-D FFT.
    void SynthesizeWaves(float t);
    // The four channels' complex values of a cell after the synthesis.
    float WaveReal(int channel, int x, int y) const { return m_grid[Cell(x, y) * 8 + channel]; }
    float WaveImaginary(int channel, int x, int y) const { return m_grid[Cell(x, y) * 8 + 4 + channel]; }
    // The two textures' texels (0xAARRGGBB, row by row) from the synthesised grid.
    void WaveTexels(uint32_t* first, uint32_t* second) const;

    // The ripple field.
    void ClearRipples();
    float EdgeMask(int i, int j) const { return m_mask[size_t(j) * kRippleSize + size_t(i)]; }
    // Cell (i, j) of a world point around the focus; false outside the field.
    bool RippleCell(float x, float y, int& i, int& j) const;
    // 0.2 / (dx^2 + dy^2 + 1) added over a 50 x 50 window; nothing when the cell lies outside 26..230.
    void AddRippleImpulse(float x, float y);
    // A 6 x 6 window where a point lies within the band of the surface s; nothing outside 4..252.
    void AddBoneRipple(const Vec3& point, float surface, float band);
    // A landed particle: the 6 x 6 window of a bone's ripple written (not added) into the current plane;
    // nothing outside 4..252.
    void SetRippleImpulse(const Vec3& point);
    // The impulses of a body whose box crosses the surface: one where each of its 12 edges passes through the
    // surface, when the body or the water there moves and its centre lies within its box's diagonal of the
    // surface. The number of edges that crossed.
    int AddBodyRipples(const WaterRippleBody& body);
    // One frame: the focus moved (the field scrolls by at most 10 cells), the bones' and bodies' impulses (bodies
    // within 256 of the focus along both axes), the landings written, the guard, the wave
    // step and the border copies, the planes flipped, the slope texels written.
    // The bodies' edges that crossed the surface this frame.
    int StepRipples(const WaterRippleInputs& in);
    // The current height plane's value at a cell.
    float RippleHeight(int i, int j) const { return Plane(m_current)[size_t(j) * kRippleSize + size_t(i)]; }
    const uint8_t* RippleTexels() const { return m_rippleTexels.data(); }
    Vec3 RippleFocus() const { return m_focus; }
    int32_t LastScrollX() const { return m_scroll[0]; }
    int32_t LastScrollY() const { return m_scroll[1]; }
    void SetFocus(const Vec3& focus) { m_focus = focus; }

private:
    static size_t Cell(int x, int y) { return size_t(y & 63) * 64 + size_t(x & 63); }
    float* Plane(int k) { return m_planes.data() + size_t(k) * kRippleSize * kRippleSize; }
    const float* Plane(int k) const { return m_planes.data() + size_t(k) * kRippleSize * kRippleSize; }

    std::vector<WaterWave> m_waves;
    std::vector<float> m_grid;  // 64 x 64 cells of four real, then four imaginary parts
    std::vector<float> m_mask;
    std::vector<float> m_planes;  // four planes: pair 0 (current, previous) = 0, 1; pair 1 = 2, 3
    int m_current = 0, m_previous = 1;
    Vec3 m_focus = {};
    int32_t m_scroll[2] = {};
    std::vector<uint8_t> m_rippleTexels;  // 256 x 256 x 4, ARGB in memory order B, G, R, A
};

// The game's bump maps: the task list, the clock, the three textures and their handles (0 until made). Each
// texture is a pair: a system-memory copy that the upload writes and a dynamic default-pool copy that is drawn,
// filled from the first by the device. The default-pool copies go with a lost device and are made again into
// the same table entries when it is reset.
class WaterBumpMapSystem {
public:
    ~WaterBumpMapSystem();
    // t += step; the snapshot; both jobs pushed. The textures are made on the first call on the main thread.
    void Start(float stepTime, const WaterRippleInputs& inputs);
    // From the physics step's thread: the step's snapshot kept for the main thread, which starts the jobs from it
    // once it has waited for the step (TakeHanded, then Start). A second hand-over before that take replaces the
    // snapshot and adds its time.
    void Hand(float stepTime, const WaterRippleInputs& inputs);
    // Main thread, after the step's wait: the snapshot handed over and its time, once; false when there is none.
    bool TakeHanded(float& stepTime, WaterRippleInputs& inputs);
    // Waits for the jobs, then uploads the three maps (main thread).
    void WaitAndUpload();
    int32_t WaveTexture(int i) const { return m_handles[i]; }
    int32_t RippleTexture() const { return m_handles[2]; }
    Vec3 RippleFocus() const { return m_maps.RippleFocus(); }
    WaterBumpMaps& Maps() { return m_maps; }
    float Clock() const { return m_time; }
    // The pair of texture i (0, 1 the wave maps, 2 the ripple map): the system-memory and the drawn copy.
    VLTexture* SystemTexture(int i) const { return m_system[i]; }
    VLTexture* DrawnTexture(int i) const { return m_textures[i]; }
    // Device loss: all six released (the handles stay, empty). Reset: the pairs made again.
    void ReleaseTextures();
    void MakeTextures();

private:
    static void SynthesizeWaveBumpMap(int, uintptr_t self);
    static void UpdateRippleField(int, uintptr_t self);
    void Upload(int i, const void* texels, uint32_t size);

    WaterBumpMaps m_maps;
    WaterRippleInputs m_inputs;
    // The step's hand-over: its snapshot and time, under its own lock (the step runs beside the frame).
    std::mutex m_handLock;
    WaterRippleInputs m_handed;
    float m_handedTime = 0.0f;
    bool m_haveHanded = false;
    KSLTaskList* m_tasks = nullptr;
    float m_time = 0.0f;
    int32_t m_pending = 0;
    // The bodies' edge crossings of the last ripple step (written by the job, read after the wait) and whether
    // the first were reported.
    int32_t m_bodyCrossings = 0;
    bool m_bodiesReported = false;
    VLTexture* m_system[3] = {};
    VLTexture* m_textures[3] = {};
    int32_t m_handles[3] = {};
    class KLDeviceUser* m_deviceUser = nullptr;
    std::vector<uint32_t> m_waveTexels[2];
};

WaterBumpMapSystem& GetWaterBumpMaps();
// The three maps as 64 x 64 screen quads along the top (x 32, 96 and 160), those made so far.
int DrawWaterBumpMapDebug();

// The landing system's particles landed on the water plane (any thread: the particle update's task): kept until
// the next ripple jobs are pushed, which take at most kRippleMaxLandings of them (the rest are dropped).
void QueueRippleLanding(const Vec3& point);
void TakeRippleLandings(WaterRippleInputs& in);
