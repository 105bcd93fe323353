#pragma once
// Projector lights (flashlights, projector lamps): game-owned objects, up to 16 registered at a time, that throw a
// texture onto the g-buffer as one more deferred light pass after the omni pass (a pyramid volume lit by
// "ds_projector.frg"), and carry a visible beam of nested additive cones and a lens flare whose visibility comes
// from four occlusion queries in rotation, never waited for. Their owners construct them in their own records,
// place them every frame and destroy them with themselves. Main thread.
#include <cstdint>

#include "app/core/maths.h"
#include "render/render_query.h"

class KLTextureObjectBase;

constexpr int32_t kProjectorSlots = 16;
constexpr float kDefaultFlareSize = 128.0f;
// The least far - near the constants divide by: a projector whose near reached its far stays finite.
constexpr float kProjectorMinDepthRange = 0.01f;

struct ProjectorBeam {
    Vec4 position = {};
    Vec4 direction = {};
    Vec4 colour = {};
    float nearDistance = 0.0f;
    float farDistance = 0.0f;
    float coneAngle = 0.0f;  // full angle, degrees
    float flareSize = kDefaultFlareSize;
    KLRenderQuery query;
    int32_t enabled = 0;

    ProjectorBeam() = default;
    ProjectorBeam(const ProjectorBeam&) = delete;
    ProjectorBeam& operator=(const ProjectorBeam&) = delete;
    void SetConeAngle(float degrees) { coneAngle = degrees; }
    void SetRange(float n, float f) { nearDistance = n, farDistance = f; }
    void SetColour(float r, float g, float b, float a) { colour = {r, g, b, a}; }
    void SetEnabled(int32_t value) { enabled = value; }
};

class ProjectorLight {
public:
    static constexpr uint32_t kCameraInside = 0x1, kDrawn = 0x2;

    ProjectorLight();
    ~ProjectorLight();
    ProjectorLight(const ProjectorLight&) = delete;
    ProjectorLight& operator=(const ProjectorLight&) = delete;

    void SetPlacement(const Vec4& position, const Vec4& target);
    void SetEnabled(int32_t value);
    void SetRange(float nearDistance, float farDistance);
    void SetProjectedTexture(int32_t handle) { projectedTexture = handle; }
    void SetAngle(float degrees);
    void SetColour(float r, float g, float b, float a);
    // Volume matrix: the unit pyramid scaled by (c, c, far), c = tan(angle) x far, turned onto the basis from the
    // position to the target and moved to the position. 0 when position and target give no basis.
    int BuildVolumeMatrix(Matrix4& out);
    // The projector's view of the scene: inverse volume matrix, then a perspective of the angle (aspect 1,
    // near 1, far).
    int UpdateMatrices();
    int32_t Slot() const { return slot; }

    uint32_t flags = kDrawn;
    uint32_t cullInside = 2, cullOutside = 3;
    Vec4 position = {};
    Vec4 target = {1.0f, 1.0f, 1.0f, 0.0f};
    Vec4 volumeScale = {};
    float angle = 0.0f;
    Vec4 colour = {1.0f, 1.0f, 1.0f, 0.0f};
    float nearDistance = 10.0f;
    float farDistance = 1000.0f;
    int32_t projectedTexture = 0;
    int32_t drawnFrames = 0;  // the passes that drew it, over its life
    ProjectorBeam beam;
    KLTextureObjectBase* gBufferTextures[6] = {};
    Matrix4 volumeMatrix = {};
    Matrix4 projectorProjection = {};
    Matrix4 viewToProjector = {};  // view space to the projector's clip space

private:
    int32_t slot = -1;
};

extern ProjectorLight* ProjectorRegistry[kProjectorSlots];

// Forward, side and up unit vectors of the line from b to a; 0 when a equals b.
int BuildBasisFromPoints(const Vec3& a, const Vec3& b, Vec3& forward, Vec3& side, Vec3& up);
// The shader and the pyramid mesh, made when missing.
void CreateProjectorShader();
void ResetProjectorShader();
// The deferred pass, inside the begun light target: every registered projector with flag bit 1, then stencil off.
void RenderProjectorLights(KLTextureObjectBase* const* textures);
// The beams and flares of every registered projector whose beam is enabled.
void RenderProjectorBeams();

// Beam steps, in the order RenderProjectorBeams takes them.
void InitBeamResources();
void ResetBeamResources();
int BuildBeamConeMatrix(const ProjectorBeam& beam, float angleDegrees, Matrix4& out);
void IssueBeamFlareQuery(ProjectorBeam& beam);
void DrawProjectorBeam(ProjectorBeam& beam);
void DrawBeamFlare(ProjectorBeam& beam);
void RenderProjectorBeam(ProjectorBeam& beam);
// The last visible-pixel count of a beam's flare and the flare colour of a facing and scale k.
uint32_t BeamFlareColour(const Vec4& colour, float k);
