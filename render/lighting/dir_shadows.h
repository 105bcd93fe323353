#pragma once
// Directional shadow maps: light cameras the game places (up to 32 nodes) over a short shared list of caster
// instances (up to 32). Each node's map is a D24S8 depth texture rendered in the frame's shadow pre-render and
// applied to the light target of the main deferred view by one full-screen pass, which darkens where the
// g-buffer position lies behind the map's depth. "CHARACTERSHADOW" 0 switches it all off. Main thread only.
#include <cstdint>

#include "app/core/maths.h"
#include "render/batch/transform_state.h"
#include "render/node_array.h"
#include "render/render_target.h"
#include "render/texture_object.h"

struct KLCompiledShader;

constexpr int32_t kDirShadowNodes = 32, kDirShadowCasters = 32;
constexpr int32_t kDirShadowDefaultSize = 512;

struct KLDSM_ShadowNode {
    KLDSM_ShadowNode();

    KLTransformState transform;
    float fieldOfView = 1.5707964f;
    Vec4 eye = {};
    Vec4 target = {};
    int32_t orthographic = 0;
    int32_t enabled = 1;
    KLTextureObject colourTexture;
    KLTextureObject depthTexture;
    KLRenderTarget renderTarget;
    float width = 0.0f, height = 0.0f;
    // The view and projection of its last render.
    Matrix4 view = {};
    Matrix4 projection = {};
};

struct KLDSM_ModelNode {
    uint32_t handle = 0;
};

class DirShadowManager {
public:
    // Null once the 32 nodes exist.
    KLDSM_ShadowNode* AddDirShadow();
    // Ignored once 32 casters are listed.
    void AddDirShadowCaster(uint32_t handle);
    void ClearDirShadowCasters();
    // Every node and caster gone (tests, shut-down).
    void Reset();

    int32_t CasterCount() const;
    int32_t NodeCount() const;
    template <typename F>
    void ForEachNode(F f) {
        for (KLTNode<KLDSM_ShadowNode>* n = m_firstShadow; n; n = n->next) f(n->value);
    }
    template <typename F>
    void ForEachCaster(F f) {
        for (KLTNode<KLDSM_ModelNode>* n = m_firstCaster; n; n = n->next) f(n->value.handle);
    }

    KLCompiledShader* casterShader = nullptr;
    KLCompiledShader* skinnedCasterShader = nullptr;
    KLCompiledShader* applyShader = nullptr;

private:
    KLTNodeArray<KLDSM_ModelNode, kDirShadowCasters> m_casterPool;
    KLTNode<KLDSM_ModelNode>* m_firstCaster = nullptr;
    KLTNode<KLDSM_ModelNode>* m_lastCaster = nullptr;
    KLTNodeArray<KLDSM_ShadowNode, kDirShadowNodes> m_shadowPool;
    KLTNode<KLDSM_ShadowNode>* m_firstShadow = nullptr;
    KLTNode<KLDSM_ShadowNode>* m_lastShadow = nullptr;
};

DirShadowManager& DirShadows();

KLDSM_ShadowNode* AddDirShadow();
void AddDirShadowCaster(uint32_t handle);
void ClearDirShadowCasters();
void SetDirShadowOrthographic(KLDSM_ShadowNode* node, float width, float height);
void SetDirShadowPerspective(KLDSM_ShadowNode* node, float fieldOfView);

// The node's textures (once) and the manager's shaders; nothing while "CHARACTERSHADOW" is 0.
void CreateDirShadowResources(KLDSM_ShadowNode& node);
void RenderDirShadowMap(KLDSM_ShadowNode& node);
// The apply pass of every node into the light target; table: the g-buffer's six textures (depth at 4, normals
// at 1).
void ApplyDirShadows(KLRenderTargetBase& lightTarget, KLTextureObjectBase* const* table);
void DrawDirShadowDebug();

// The frame's shadow pre-render: every node's map while "CHARACTERSHADOW" is non-zero.
void RenderFrameShadowMaps();
// The pre-render into the engine frame, the apply pass into the main deferred view, the debug view into the
// game render list.
void InstallDirShadows();
