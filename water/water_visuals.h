#pragma once
// What the water needs to be seen: a surface mesh for every simulated grid, the two water views, the splash map
// and its target, the particle textures, and the reflection level, the mean surface of the water in view. The
// one instance is a device user: a loss releases the meshes' buffers, a reset empties their slots so that the
// next geometry job locks fresh buffers. It also drives the water frame's job chain (water_frame.h): the mesh
// jobs first, then the grid manager's stages.
#include <cstdint>
#include <vector>

#include "app/core/maths.h"
#include "models/drawing/model_part_drawing.h"
#include "render/device_user.h"
#include "render/lighting/deferred_renderer.h"
#include "render/object_light_list.h"
#include "render/render_target.h"
#include "render/texture_object.h"
#include "water/water_splash_map.h"

class KSLTaskList;
class QenWaterGridManager;
struct WaterGrid;
struct ModelDynamicMesh;
struct ZWWaterParams;

// The device format of the water's colour targets and textures (A8R8G8B8).
constexpr uint32_t kWaterColourFormat = 21;
constexpr uint32_t kWaterVisualsInitialised = 1;
constexpr uint32_t kWaterVisualsUnderwater = 2;
constexpr int kWaterMeshLightEntries = 256;
constexpr float kWaterNoReflectionLevel = 3.4028235e38f;
// Frames a released grid's mesh is kept before it is freed: the renderer may still read it.
constexpr int32_t kWaterMeshRemovalFrames = 3;
constexpr int32_t kWaterMeshIndexRebuilds = 3;
constexpr int kWaterParticleTextures = 6;
extern const char* const kWaterParticleTextureNames[kWaterParticleTextures];

struct LightRecord;

// The lights that shade the surface meshes: (light index, strength) pairs and the surface's light factors.
struct WaterMeshLights {
    // The strength of every light of the table at the sample points (z down): for each point within its outer
    // radius, the length of its colour times the fall-off between the radii. 0 unless the light is an omni
    // light, on, and its view mask shares a bit with the current mask (a light without a mask matches any
    // non-zero mask). Lights with strength above 0 are kept, strongest first.
    void Collect(const LightRecord* table, int32_t tableCount, uint32_t currentMask, const Vec3* points,
                 int32_t pointCount);
    static float Strength(const LightRecord& light, uint32_t currentMask, const Vec3* points, int32_t pointCount);
    struct Entry {
        int32_t light;
        float strength;
    } entries[kWaterMeshLightEntries] = {};
    int32_t count = 0;
    float factors[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float intensityScale = 0.5f;
    float value = 60.0f;
};

// A surface mesh's dynamic geometry: a triangle strip over the grid's corner points, two buffer sets in turn.
struct WaterMeshGeometry {
    ModelDynamicMesh* ring = nullptr;  // owned
    int32_t primitiveType = 5;         // triangle strip
    uint32_t vertexFormat = 23;
    int32_t vertexSize = 36;
    int32_t vertexCount = 0, indexCount = 0, primitiveCount = 0;
    // The world z extent of the vertices last copied into the buffers (written by the geometry job, read after
    // the wait for the meshes), once written is set.
    float writtenZ[2] = {};
    int32_t written = 0;
};

// The strip's counts for a grid of rows x columns cells: vertices (rows + 1)(columns + 1), indices
// (2 (R + 2 ceil(R / 8)) - 2) columns with R = rows + 1, primitives indices - 2.
void WaterMeshCounts(int32_t rows, int32_t columns, int32_t& vertices, int32_t& indices, int32_t& primitives);

// The water frame's geometry builds: below kWaterMeshParallelFrom lattice points in all, the frame's start builds the
// splash strip and every mesh in turn on the calling thread; from there, tasks do, each a run of at least
// kWaterMeshPointsPerTask points, its meshes in list order, and a thread waiting for the meshes runs the tasks no
// worker has taken yet. A mesh's build takes microseconds, and a worker's costs more than the caller's (it reads the
// grids cold): bench/water_mesh_bench's tasks lost to one thread at the demo's 5 grids (4,050 points: 0.88-0.94)
// and won at 20 (16,200: 1.65-1.68) once each build wrote its own ring outside the shared lock.
constexpr int64_t kWaterMeshParallelFrom = 15000;
constexpr int64_t kWaterMeshPointsPerTask = 2000;

// One surface mesh, for one grid; newest first in the visuals' list. While the removal countdown is not 0
// the grid is gone: the node is neither drawn nor rebuilt, and its grid pointer is not followed.
struct WaterMeshNode {
    WaterMeshGeometry* geometry = nullptr;
    int32_t indexRebuildCount = 0;
    int32_t removalCountdown = 0;
    WaterGrid* grid = nullptr;
    // The grid's cell counts at creation, so that a reset recomputes a dying node's counts without its grid.
    int32_t rows = 0, columns = 0;
    ObjectLightList lights;
    WaterMeshNode* next = nullptr;
};

// The surface shader's five lights, five registers each ("g_omniLights"): 0 the position, 1 the colour times the
// intensity scale, 2 (0, 0, inner radius, 1 / (outer - inner)), 4 the light's specular vector; register 3 is
// left as it is. A slot past the set's count or whose strength is 0.001 or less has registers 0-2 zeroed.
constexpr int32_t kWaterSurfaceLightSlots = 5;
void WriteWaterSurfaceLights(const WaterMeshLights& set, const LightRecord* table, float registers[25][4]);

// The lights of the surface meshes: after every list was gathered, a light that reaches some mesh without being
// chosen by it leaves the chosen lights of every mesh, so that neighbouring surfaces agree.
void DropUnchosenWaterLights(ObjectLightList* const* lists, int32_t count);

// The two views of the water, each a scene copy drawn into its own colour and depth target (water_views.cpp):
// the refraction, the scene behind the surface from the camera, and the reflection, the scene mirrored about the
// water level. Their view-projection, projection and inverse projection are those of the last pre-render.
struct QenWaterViewRender {
    KLTextureObject texture;
    KLTextureObject depth;
    KLRenderTarget target;
    // The view's own g-buffer and light pass, writing its lit image into the texture (on its depth) while the
    // main view lights deferred; otherwise the view draws its models' albedo into the target.
    KLDeferredRenderer deferred;
    int32_t created = 0;
    int32_t width = 0, height = 0, multiSample = 0;
    Matrix4 viewProjection = {};
    Matrix4 projection = {};
    Matrix4 inverseProjection = {};
    float planeHeight = 0.0f;
    uint32_t drawnFrames = 0;
    // Of those, the frames drawn lit through the view's own deferred renderer.
    uint32_t litFrames = 0;
    // Models of the list tested and submitted, over every pre-render.
    uint32_t testedModels = 0, submittedModels = 0;
    // Outlined models the refraction drew over its image, over every pre-render.
    uint32_t outlinedModels = 0;
};
// Each view is also the render compiler of every model part drawn into it (water_view_compilers.cpp): the
// model compile with the main view's game look (tint, dither fade, water-power glow), no normal or specular
// maps, and the view's own clip. Compiles run on the submission's task threads and only read the view.
//
// The refraction also draws the surfaces into a mask target of its own (their depth, for the models behind
// them) and marks their pixels in its stencil. Its parts drop the pixels in front of the mask's depth, keep the
// stencil's marks and carry the object flash.
struct QenWaterRefractionRender : QenWaterViewRender, KLModelRenderCompiler {
    void SelectPartFragments(KLRenderCompileContext& context, KLShaderDescription& extra) override;
    void AdjustPartKey(KLRenderCompileContext& context, ShaderKey& key) override;
    void SetBlendStates(KLRenderCompileContext& context) override;
    void SetSamplerStates(KLRenderCompileContext& context) override;
    void SetTextures(KLRenderCompileContext& context) override;
    void SetMaterialConstants(KLRenderCompileContext& context) override;

    KLTextureObject maskDepth;
    KLTextureObject maskColour;
    KLRenderTarget maskTarget;
    int32_t maskCreated = 0;
    // Meshes the last mask and stencil passes drew.
    int32_t maskedMeshes = 0, stencilMeshes = 0;
    // The content refractors' water stencil of the main view: one past the engine frame that last marked it (0
    // never) and the meshes that mark drew.
    uint32_t preparedFrame = 0;
    int32_t preparedMeshes = 0;
    // The view's pixels the surfaces can sample this frame (WaterSampleRect) and whether it is less than the view;
    // the view's passes draw its models and lights there alone.
    GfxRect sampledRect;
    bool sampledRectOn = false;
};
// The reflection's parts are clipped at the view's water plane in the pixel shader ("userDefClip.frg" with the
// plane in the part's own space), with a game extension or without.
struct QenWaterReflectionRender : QenWaterViewRender, KLModelRenderCompiler {
    void SelectPartFragments(KLRenderCompileContext& context, KLShaderDescription& extra) override;
    void AdjustPartKey(KLRenderCompileContext& context, ShaderKey& key) override;
    void SetSamplerStates(KLRenderCompileContext& context) override;
    void SetMaterialConstants(KLRenderCompileContext& context) override;

    // The plane of the last pre-render: z = planeHeight, normal towards the camera's side.
    Vec3 planeNormal = {0.0f, 0.0f, -1.0f, 0.0f};
};

// The refraction's culling field of view: 2 atan(1.25 tan(f / 2)).
float WidenedRefractionFieldOfView(float fieldOfView);

// The pixels of a width x height view that surfaces inside the world boxes (lo[i], hi[i]) sample when drawn with
// viewProjection: the boxes' corners projected, widened by `bend` (the farthest a surface moves its sample, as a
// fraction of the view) and a texel for the filter, within the view (right and bottom exclusive); a box reaching
// behind the eye is cut just in front of it. False, for the whole view, without a box in front of the eye.
bool WaterSampleRect(const Vec3* lo, const Vec3* hi, int count, const Matrix4& viewProjection, int32_t width,
                     int32_t height, float bend, GfxRect& out);

// The fragments the two views' compiles add, loaded (again after the shader builder starts over); main thread,
// before the views submit.
void LoadWaterViewFragments();
// The flash timing of the refraction's parts for the frame tick: the period "qenta.objectflash_interval" x + y
// truncated, at least 1; the switch on while x is above the phase; the level moved towards the switch by z.
// Returns the phase. The level and switch are shared by every refraction compile (any thread).
uint32_t StepWaterViewFlash(uint32_t tick);
float WaterViewFlashLevel();
int32_t WaterViewFlashSwitch();
void ResetWaterViewFlash();
// What a water view's part takes of the object highlight: the flash colour of the extension's highlight kind,
// and the ambient colour, raised by a usable content item's pulse or the pulse kind's red.
struct WaterViewFlash {
    float colour[4] = {};
    float ambient[4] = {};
    int32_t ambientChanged = 0;
};
WaterViewFlash ComputeObjectFlash(const KLRenderCompileContext& context, uint32_t tick);
// The water plane (point p, normal n) in the space of a part whose world matrix (row vectors) is world: the
// plane's value at a local point q is q . xyz - w.
Vec4 WaterClipPlaneInPartSpace(const Vec3& point, const Vec3& normal, const Matrix4& world);

// The render item of the immediate surface draw: its tint, factor vectors and distance values.
struct WaterSurfaceItem {
    float tint[4] = {};
    float tintScale = 0.0f;
    float factors[3][4] = {};
    float distances[5] = {};
    ObjectLightList* lights = nullptr;
    void Init() { *this = WaterSurfaceItem{}; }
};

// What the pre-render and the lights read of a grid, copied when the water frame starts (no job runs then), so
// that readers while the chain runs see one frame's values and never a grid the jobs are writing.
struct WaterGridSnapshot {
    float centreX = 0.0f, centreY = 0.0f;
    float meanSurface = 0.0f, meanDepth = 0.0f;
    float area = 0.0f;
    double cells = 0.0;
    Vec3 boxMin = {}, boxMax = {};  // the water box in world axes (z down)
    int32_t regionValue = 0;
    int32_t live = 0;  // enabled and built
    const WaterGrid* grid = nullptr;
};

class QenWaterVisuals : public KLDeviceUser {
public:
    QenWaterVisuals();
    ~QenWaterVisuals() override;
    QenWaterVisuals(const QenWaterVisuals&) = delete;
    QenWaterVisuals& operator=(const QenWaterVisuals&) = delete;

    // Loss: the buffers of every mesh and of the splash strip. Reset: every node's counts again and its
    // slots emptied, three index rebuilds; a node counting down to its removal keeps its countdown.
    int32_t ReleaseDeviceObjects(int32_t reason) override;
    void CreateDeviceObjects() override;
    void ShareDeviceObjects(KLDeviceUser* first) override;

    // Once, at start-up: the reflection level unset, the mesh task list, the surface item's settings, the
    // splash texture and target, the six particle textures; then the initialised flag.
    void Init(QenWaterGridManager* manager);
    // Every frame, from the level's live water record: the surface parameters (words 1, 4, 2, 3), the fog
    // colour (words 14-16, opaque) and its fall-off at the surface and per unit of water (words 7 and 8).
    void SetLevelWaterSettings(const ZWWaterParams& water);
    // A node for a grid at the head of the list; null (counted, said once) when it cannot be had.
    WaterMeshNode* CreateMesh(WaterGrid* grid);
    // Once a water frame before any job: every counting node counts down; one reaching 0 is freed.
    void AgeMeshes();
    // Every node freed, and the splash strip's buffers (level unload, after the chain has ended).
    void DestroyMeshes();
    // Starts the water frame's job chain (water_frame.cpp).
    void BeginFrame(QenWaterGridManager& manager, float stepTime);
    // The pre-render for the current view: the under-water flag, the manager's focus point, the caustic
    // callback and the reflection level (the two views draw with it). Nothing before Init.
    void PreRender(int32_t viewIndex, void* context);
    // The grids as the frame starts (BeginFrame takes it before any job is pushed).
    void TakeGridSnapshot(const QenWaterGridManager& manager);
    const std::vector<WaterGridSnapshot>& GridSnapshot() const { return m_snapshot; }
    // Step 6 of the pre-render: the reflection level from the grids whose box the test passes (null: all),
    // weighted by their cells; with the eye above the surface at the eye and a player, a grid counts only
    // when the player's head is not below its surface. 1 when some grid counted.
    int UpdateReflectionLevel(const Vec3& eye, float eyeSurface, int (*inView)(const Vec3& boxMin, const Vec3& boxMax),
                              int havePlayer, float playerHeadZ);
    // The two views' targets, once ("qenta.water" sizes and multisampling of that moment); 1 when both exist.
    int CreateViewTargets();
    // The pre-render of the two views for the current camera, reflection first (water_views.cpp). The refraction
    // is not drawn without a live mesh of an enabled grid. The renderer's view is as it was afterwards.
    void RenderViews();
    // The views' models from the published candidate list: emptied, then one {handle, flags} entry at a time (the
    // candidate's kind is the entry's flags).
    void ClearViewModels();
    void AddViewModel(uint32_t handle, uint32_t flags);
    // The content refractors' water stencil in the current view: ready once marked in this engine frame, or when
    // there is nothing to mark (not initialised, no live mesh of an enabled grid).
    int IsRefractionReady() const;
    // Marks 0x80 in the current target's stencil where the view's water surfaces lie (drawn without culling, no
    // depth or colour written), through the current view and projection; stamps the frame.
    void PrepareRefraction();
    // Whether a live mesh of an enabled grid exists (the refraction view draws only then).
    int HasLiveMesh() const;
    // The two views' images on the screen while "qenta.reflectionmap_show" or "qenta.refractionmap_show" is on.
    void DrawDebugViews();
    // The surface batches of the frame (water_surface_draw.cpp), main thread after the mesh stage: one alpha
    // batch for every live, enabled, settled node whose grid's sphere is in the view, at most 128; the batches
    // join the frame's alpha list. Returns the count listed. Nothing before Init.
    int SubmitSurfaceBatches();
    // The immediate surface draw of a view drawn without the deferred lists (water_surface_draw.cpp): the meshes'
    // light lists, then every live, enabled mesh in view compiled as for the batches and drawn at once, with its
    // five strongest lights. Returns the meshes drawn. Nothing before Init.
    int DrawSurfaces();
    // Every live node's light list from the lights reaching its grid's box (at most 8), then the lights some
    // list reaches without choosing taken out of every list.
    void GatherMeshLights();
    // The bare geometry of every live mesh of an enabled grid (with cull, only those whose sphere is in the
    // frustum) under the caller's shader and states. Returns the meshes drawn.
    int DrawMeshes(int cull);
    // The world box of each mesh DrawMeshes(0) would draw (its grid's cells, and the z extent of its vertices as
    // last written, else from 2 under the floor, where a dry cell's vertex lies, to the cap 10 over the top), at
    // most max of them; the count, or -1 when there are more. Main thread, after the wait for the meshes.
    int DrawnMeshBoxes(Vec3* lo, Vec3* hi, int max) const;
    // The mean water depth over the live grids whose centre (z: the surface) lies within the radius.
    float CausticFactor(float x, float y, float z, float radius) const;

    int MeshCount() const;
    int FailedMeshes() const { return m_failedMeshes; }
    KSLTaskList* MeshTasks() { return meshTasks; }

    float preRenderTime = 0.0f;
    float focusPoint[2] = {};
    // The focus as the frame's geometry jobs use it (taken when they are pushed).
    float jobFocus[2] = {};
    float reflectionLevel = kWaterNoReflectionLevel;
    uint32_t flags = 0;
    WaterMeshLights meshLights;
    KLTextureObject* splashTexture = nullptr;
    KLRenderTarget* splashTarget = nullptr;
    // The splash map's texture handle once the pre-render has drawn it, else 0 (no foam is drawn).
    int32_t splashMapTexture = 0;
    int32_t viewIndex = 0;
    WaterSurfaceItem surfaceItem;
    ObjectLightList surfaceLights;
    float surfaceParams[4] = {};
    float surfaceExtras[4] = {};
    float fogColour[4] = {}, fogFalloff[4] = {};
    QenWaterRefractionRender refraction;
    QenWaterReflectionRender reflection;
    // What the surface batches read of the two views and the bump maps: the refraction view's view-projection
    // and inverse projection, its colour and depth textures, the reflection texture, the two wave bump maps and
    // the ripple map with its focus; texture 0 while a view or a map is not made.
    Matrix4 refractionViewProjection = {};
    Matrix4 refractionInverseProjection = {};
    int32_t refractionColourTexture = 0, refractionDepthTexture = 0, reflectionColourTexture = 0;
    int32_t waveBumpTextures[2] = {};
    int32_t rippleTexture = 0;
    float rippleFocus[2] = {};
    // The models of the two views: {handle, flags} pairs (water_view_models.h), the pre-render's candidate list as
    // last published (kept while none is).
    int32_t modelCount = 0;
    const uint32_t* models = nullptr;
    QenWaterGridManager* gridManager = nullptr;
    KSLTaskList* meshTasks = nullptr;
    WaterMeshNode* meshes = nullptr;
    WaterMeshNode* jobCursor = nullptr;
    // The frame's geometry tasks: each builds the nodes [first, end) of the list in turn, a run of at least
    // meshPointsPerTask lattice points (the last run what is left), from meshParallelFrom points in all (none
    // below: the frame's start builds them); both 0 make a task a node.
    struct MeshRun {
        WaterMeshNode* first;
        WaterMeshNode* end;
    };
    std::vector<MeshRun> meshRuns;
    int64_t meshPointsPerTask = kWaterMeshPointsPerTask;
    int64_t meshParallelFrom = kWaterMeshParallelFrom;
    int32_t particleTextures[kWaterParticleTextures] = {};
    int32_t splashFirstVertex = 0, splashVertexCount = 0;
    // The splash strip's geometry (built by the splash job) and whether it is set up.
    WaterMeshGeometry splashGeometry;
    int32_t splashSetUp = 0;
    // The splash job: the strip from the spray pool around the job focus, written into the geometry's next
    // buffer and drawn by RenderSplashMap after the particles' wait.
    void BuildSplashGeometry();
    // The pre-render's draw of the strip into the splash map (cleared to no foam without spray).
    void RenderSplashMap();
    // The player's head (world, z down) for the reflection level; 0 without a player. Null: no player.
    int (*playerHead)(Vec3* out) = nullptr;

private:
    void FreeNode(WaterMeshNode* node);
    int m_failedMeshes = 0;
    std::vector<WaterGridSnapshot> m_snapshot;
    std::vector<uint32_t> m_viewModels;
};

// The views' console values: the two debug quads' five values each and the reflection distance scale.
void RegisterWaterViewConsoleValues();

// The process-wide object, made on first use and kept to the end of the process.
QenWaterVisuals& GetWaterVisuals();

// The caustic callback of the lights: the mean water depth over the enabled, built grids whose centre lies
// within the radius of the point, weighted by their areas; 0 with none.
float GetWaterCausticFactor(float x, float y, float z, float w, float radius);
