#pragma once
// Morphological edge anti-aliasing of the main scene image, once a frame: edges from colour or depth into an edge
// texture (edge pixels marked in the stencil), a scan of the edge runs into a distance texture, up to three
// propagation steps of the distances, and a blend that writes the smoothed colour into the scene's colour texture,
// which is then copied back into the scene target's surface. Main thread.
#include <cstdint>

#include "render/render_target.h"
#include "render/texture_object.h"

struct KLCompiledShader;

// The render states a run saves and writes back, in this order.
constexpr uint32_t kMlaaStateCount = 12;
extern const uint32_t MlaaStateList[kMlaaStateCount];

class KLMlaa {
public:
    enum Shader { kEdgeColour, kEdgeDepth, kScan, kPropagate, kBlend, kBlendCopy, kShaderCount };

    // Nothing while the ANTIALIASING setting or "dedevirud.mlaa" is 0. Called with the scene target begun; on
    // return it is begun again and holds the smoothed image.
    void Render();
    // Once: the four fragments (none made while one cannot be loaded, so the next run tries again), the six
    // shaders and the two textures of the back buffer's size.
    void CreateResources();
    void DetectEdges();
    void ScanEdges();
    void PropagateDistances();
    void Blend();
    void SaveStates();
    void RestoreStates();
    bool Created() const { return fragments[0] != 0; }

    int32_t fragments[4] = {};
    int32_t colourSource = 0, depthSource = 0;
    int32_t defines[3] = {};
    KLTextureObject edgeTexture, distanceTexture;
    KLRenderTarget target;
    KLCompiledShader* shaders[kShaderCount] = {};
    uint32_t saved[kMlaaStateCount] = {};
    KLRenderTargetBase* scene = nullptr;
};

KLMlaa& GameMlaa();
// One two-triangle strip over the current target at that depth, half a texel of its slot-0 texture off.
void DrawQuadAtDepth(float depth);
// Puts the run into the render list's anti-aliasing step.
void InstallMlaa();
