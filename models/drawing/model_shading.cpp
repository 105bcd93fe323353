#include "models/drawing/model_shading.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/core/console.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_parts.h"
#include "render/batch/render_batch.h"
#include "render/batch/transform_state.h"
#include "render/shader/constant_table.h"
#include "render/light_set.h"
#include "render/shader/shader_builder.h"
#include "render/texture_table.h"

ModelShadingSwitches ModelShading;

namespace {

const char* const kModelFragmentFiles[kModelFragmentCount] = {
    "position_transform.frg", "position_transform_offset.frg", "normal_thru.frg", "ts_matrix_fragside.frg",
    "attribute_map.frg", "crowd_diffuse_map.frg", "TPage_Blend.frg", "write_colour.frg", "TextureSpaceRender.frg",
    "zpassclip.frg", "ParticleRefractor.frg", "fullscreen_velocitypass.frg", "decal_generic.frg",
    "ds_write_colour_pc.frg", "vertex_alpha.frg", "vertex_colour.frg", "geometry_alpha.frg", "depth_soften.frg",
    "depth_soften_additive.frg", "ds_chrome_map.frg", "environment_map.frg", "reflectRefractPlanar.frg",
    "GlassSurface.frg", "Refractor.frg", "reflectRefract.frg", "reflect.frg", "reflectPlanar.frg",
    "normalPerturb.frg", "omnilight.frg", "caustic_omnilight.frg", "omnilight_vl.frg", "mist_omni_light.frg",
    "circular_lights.frg", "DiffuseLightMap.frg", "Dirt1.frg", "blending.frg", "sblending.frg",
    "sprite_preparation.frg", "wetMap.frg", "ball_plot2.frg", "scene_behind.frg", "specular_map.frg"};
const char* const kModelSlotNames[kModelKeySlotCount] = {
    "_NumOmniLights", "_NumOmniShadows", "_VarianceShadowMap", "_WiiLighting", "_SpecularLightingOn",
    "_NumCircularLights", "_NumCircularPLights", "_DirtType", "_BaseTextureType", "_SpecularTransparency",
    "_QuickSpecular", "_nNumDecals", "_VertexAlphaMode", "_VertexColourMode", "_LightDarkMap", "_TexCoordUsage",
    "_NumDiffuseSamplers", "_NumSpecSamplers", "_NumEmissiveSamplers", "_EmissiveSamplersOn", "_GlossChannelOn",
    "_SpecSamplersOn", "_NormSamplersOn", "_NumPerturbMaps", "_NumBones"};

int32_t g_fragments[kModelFragmentCount];
int32_t g_slots[kModelKeySlotCount];
std::atomic<int32_t> g_registered{0};

uint32_t g_cullMode = 0, g_frontFace = 0, g_mirrored = 0;
uint32_t g_clipState = 0;
Vec4 g_clipPoint = {}, g_clipPlane = {};

void Add(ShaderKey& key, int32_t fragment) {
    if (const int32_t id = g_fragments[fragment]; id > 0) key.AddFeature(uint32_t(id));
}
void Param(ShaderKey& key, int32_t slot, int32_t value) {
    if (const int32_t id = g_slots[slot]; id > 0) key.SetParam(id, value);
}

// Material flags (the part's vertex content) the selectors read.
constexpr uint32_t kMatTwoTextureSets = 0x8, kMatVertexColour = 0x10, kMatTangent = 0x40;

}  // namespace

const char* ModelFragmentFile(int32_t which) {
    return which >= 0 && which < kModelFragmentCount ? kModelFragmentFiles[which] : nullptr;
}

int RegisterModelShading() {
    if (g_registered.load(std::memory_order_acquire)) return g_registered.load() == 1;
    int all = 1;
    for (int32_t i = 0; i < kModelFragmentCount; ++i) {
        g_fragments[i] = KLShaderBuilder::LoadFragment(kModelFragmentFiles[i]);
        if (g_fragments[i] <= 0) all = 0;
    }
    for (int32_t i = 0; i < kModelKeySlotCount; ++i) g_slots[i] = KLShaderBuilder::GetDefineId(kModelSlotNames[i]);
    g_registered.store(all ? 1 : 2, std::memory_order_release);
    return all;
}

int32_t ModelFragmentId(int32_t which) {
    return which >= 0 && which < kModelFragmentCount ? g_fragments[which] : 0;
}
int32_t ModelKeySlotId(int32_t which) { return which >= 0 && which < kModelKeySlotCount ? g_slots[which] : 0; }

void ForgetModelShading() {
    for (int32_t& f : g_fragments) f = 0;
    for (int32_t& s : g_slots) s = 0;
    g_registered.store(0);
}

void SelectTransformFeatures(const ModelPartRenderItem& item, ShaderKey& key) {
    if (item.renderHook) item.renderHook->ChooseFeatures(ModelInstanceHandle(item.instanceHandle), key);
    if (ModelShading.velocityPass) Add(key, kModelFragVelocityPass);
    if (ModelShading.decalPass && item.decalTexture > 0) {
        Add(key, kModelFragDecalGeneric);
        Param(key, kModelSlotNumDecals, 50);
        Add(key, kModelFragDsWriteColourPc);
    } else {
        Add(key, (item.instanceFlags & kModelFlagCrowd) && item.partVector[3] != 0.0f
                     ? kModelFragPositionTransformOffset
                     : kModelFragPositionTransform);
        if (ModelShading.zPassClip) Add(key, kModelFragZPassClip);
        if (item.refracting && item.sprite) Add(key, kModelFragParticleRefractor);
        if (ModelShading.textureSpaceRender) Add(key, kModelFragTextureSpaceRender);
        if (!ModelShading.textureSpaceSecond) Add(key, item.gBufferWrite ? kModelFragDsWriteColourPc : kModelFragWriteColour);
    }
    if (item.vertexAlphaMode) {
        Add(key, kModelFragVertexAlpha);
        Param(key, kModelSlotVertexAlphaMode, item.vertexAlphaMode);
    }
    if (item.materialFlags & kMatVertexColour) {
        Add(key, kModelFragVertexColour);
        Param(key, kModelSlotVertexColourMode, 1);
    }
    if (item.alphaMaterial || item.opacity < 1.0f) Add(key, kModelFragGeometryAlpha);
    if (item.softEdge) Add(key, item.additive ? kModelFragDepthSoftenAdditive : kModelFragDepthSoften);
}

void SelectTextureFeatures(const ModelPartRenderItem& item, ShaderKey& key) {
    const bool diffuse = item.diffuseTexture > 0;
    const bool normal = item.bumpTexture > 0 && (item.materialFlags & kMatTangent);
    const bool lightDark = item.lightDarkMap != 0;
    if (diffuse && !item.lightMapTexture && !normal && (item.instanceFlags & kModelFlagCrowd))
        Add(key, kModelFragCrowdDiffuseMap);
    Param(key, kModelSlotLightDarkMap, lightDark ? 1 : 0);
    Param(key, kModelSlotTexCoordUsage, (item.materialFlags & kMatTwoTextureSets) && !lightDark ? 1 : 0);
    Param(key, kModelSlotNumDiffuseSamplers,
          (item.instanceFlags & kModelFlagTransparent) && item.mirrored ? 2 : 1);
    Param(key, kModelSlotNumSpecSamplers, 1);
    Param(key, kModelSlotNumEmissiveSamplers, 1);
    Param(key, kModelSlotEmissiveSamplersOn, 0);
    Param(key, kModelSlotGlossChannelOn, 0);
    Param(key, kModelSlotSpecSamplersOn, 1);
    Param(key, kModelSlotNormSamplersOn, 1);
    if (diffuse || normal || item.specularMap) Add(key, kModelFragAttributeMap);
    if (item.texturePageBlend) Add(key, kModelFragTPageBlend);
    Add(key, normal ? kModelFragTsMatrixFragside : kModelFragNormalThru);
}

void SelectReflectionFeatures(const ModelPartRenderItem& item, ShaderKey& key) {
    if (item.chromeTexture > 0 && item.environmentStrength > 0.0f) Add(key, kModelFragDsChromeMap);
    // Refracting particles take the particle refractor of the transform features instead.
    if (item.refracting && !item.sprite) Add(key, kModelFragRefractor);
    if (item.environmentTexture > 0) {
        Add(key, kModelFragEnvironmentMap);
        Add(key, item.environmentStrength > 0.0f ? kModelFragReflect : kModelFragReflectPlanar);
    }
}

void SelectLightingFeatures(const ModelPartRenderItem& item, ShaderKey& key) {
    if (!item.lightingOn || item.gBufferWrite) return;
    if (item.omniLights > 0 || item.forwardLit) {
        Param(key, kModelSlotWiiLighting, ModelShading.wiiLighting);
        Param(key, kModelSlotVarianceShadowMap, 0);
        Add(key, ModelShading.caustics ? kModelFragCausticOmniLight : kModelFragOmniLight);
        Param(key, kModelSlotNumOmniLights, 8);
        const bool shadows = ModelShading.shadowsOn && !(item.instanceFlags & kModelFlagNoOmniShadows);
        Param(key, kModelSlotNumOmniShadows, shadows ? item.shadowedOmniLights : 0);
    }
    if (item.circularLights > 0) {
        Add(key, kModelFragCircularLights);
        Param(key, kModelSlotNumCircularLights, 8);
        Param(key, kModelSlotNumCircularPLights, 0);
    }
    if (item.lightMapTexture > 0) Add(key, kModelFragDiffuseLightMap);
}

void SelectSurfaceFeatures(const ModelPartRenderItem& item, ShaderKey& key) {
    // After the lighting: the scene behind mixed in, then the lights' glints added on top.
    if (item.sceneColourTexture > 0) Add(key, kModelFragSceneBehind);
    if (item.specularTexture > 0 && item.lightingOn && item.omniLights > 0 && !item.gBufferWrite)
        Add(key, kModelFragSpecularMap);
}

void SelectVertexLightingFeatures(const ModelPartRenderItem& item, ShaderKey& key) {
    if (!item.vertexLighting || item.omniLights <= 0) return;
    Add(key, kModelFragOmniLightVl);
    Param(key, kModelSlotNumOmniLights, 8);
}

void SelectDirtFeatures(const ModelPartRenderItem& item, ShaderKey& key) {
    if (!item.dirt || !ModelShading.dirtEnabled) return;
    Add(key, kModelFragDirt1);
    Param(key, kModelSlotDirtType, int32_t(item.dirtType & 0xFFFF));
    Param(key, kModelSlotBaseTextureType, int32_t(item.dirtType >> 16));
}

void SelectBlendFeatures(const ModelPartRenderItem& item, ShaderKey& key) {
    // "blending.frg" skins the vertices by the palette in "g_bones", as the renderer's own compiler chooses it for
    // skinned batches: a skinned part takes it here, ahead of the fragments that read the position and normal.
    const bool blended = (item.partRenderFlags & kPartDrawBlended) != 0;
    if (blended && ModelShading.alternativeBlend && (item.partRenderFlags & kPartDrawOptionB))
        Add(key, kModelFragSBlending);
    else if (blended || item.skinned)
        Add(key, kModelFragBlending);
}

void SelectPerturbFeatures(const ModelPartRenderItem& item, ShaderKey& key) {
    if (item.perturbMaps <= 0) return;
    Add(key, kModelFragNormalPerturb);
    Param(key, kModelSlotNumPerturbMaps, item.perturbMaps == 1 ? 1 : item.perturbMaps >= 3 ? 3 : 2);
}

void SelectSpecularFeatures(const ModelPartRenderItem& item, ShaderKey& key) {
    if (item.instanceFlags & kModelFlagTransparent) {
        Add(key, kModelFragBallPlot2);
        Param(key, kModelSlotSpecularTransparency, 0);
        return;
    }
    Param(key, kModelSlotSpecularTransparency, 1);
    Param(key, kModelSlotQuickSpecular, ModelShading.quickSpecular);
}

void SelectSpritePreparation(ShaderKey& key) { Add(key, kModelFragSpritePreparation); }
void SelectWetMap(ShaderKey& key) { Add(key, kModelFragWetMap); }

void SetCullModeInput(uint32_t mode) { g_cullMode = mode; }
void SetCullFrontFace(uint32_t word) { g_frontFace = word; }
void SetMirroredDraw(uint32_t word) { g_mirrored = word; }
uint32_t GetMirroredDraw() { return g_mirrored; }

uint32_t SetCullModeForPass(int doubleSided) {
    if (doubleSided || g_cullMode == 2) return kCullNone;
    const bool inverted = ((g_cullMode == 1) != (g_frontFace != 0));
    return inverted != (g_mirrored != 0) ? kCullCounterClockwise : kCullClockwise;
}

void SetUserClipPlane(const Vec4& point, const Vec4& plane) {
    g_clipPoint = point;
    g_clipPlane = plane;
    g_clipState = 3;
}
void ClearUserClipPlane() { g_clipState = 0; }
uint32_t GetClipPlaneState() { return g_clipState; }
Vec4 GetUserClipPlane() {
    const float d = -(g_clipPlane.x * g_clipPoint.x + g_clipPlane.y * g_clipPoint.y + g_clipPlane.z * g_clipPoint.z);
    return Vec4{g_clipPlane.x, g_clipPlane.y, g_clipPlane.z, d};
}

void SetViewTransform(KLTransformState& state, const Matrix4& view, int32_t viewChoice, int32_t projectionChoice,
                      int32_t worldChoice, ModelViewTransform& out) {
    Matrix4 identity;
    Matrix4Identity(identity);
    state.SetView(viewChoice >= 0 && viewChoice <= 2 ? identity : view);
    if (projectionChoice == 2) state.SetProjection(identity);
    if (worldChoice == 2) state.SetWorld(identity);
    out.view = state.view.matrix;
    Matrix4Invert(out.view, out.inverseView, kMatrixAffine);
    Matrix4Multiply(out.viewProjection, out.view, state.projection.matrix);
    Matrix4Invert(out.viewProjection, out.inverseViewProjection);
    out.worldViewProjection = state.GetWorldViewProjection().matrix;
    Matrix4Invert(out.worldViewProjection, out.inverseWorldViewProjection);
}

bool ModelPaletteNeedsRebuild(const ModelPartRenderItem& item) {
    const Vec4& l = item.loadOffsetScale;
    const Vec4& b = item.boneScale;
    const Vec4& o = item.rootOffset;
    return l.x != 0.0f || l.y != 0.0f || l.z != 0.0f || l.w != 1.0f || b.x != 0.0f || b.y != 0.0f || b.z != 0.0f ||
           o.x != 0.0f || o.y != 0.0f || o.z != 0.0f || item.fullSkinning ||
           (ModelShading.rotationCentreSkinning && (item.vertexFlags & 0x200u));
}

void AdjustBoneMatrix(const ModelPartRenderItem& item, Matrix4& m) {
    const float scale[3] = {item.boneScale.x, item.boneScale.y, item.boneScale.z};
    for (int r = 0; r < 3; ++r)
        if (scale[r] != 0.0f)
            for (int c = 0; c < 3; ++c) m.m[r][c] *= scale[r];
    // t += o R, then t = s t + p - p R.
    const float o[3] = {item.rootOffset.x, item.rootOffset.y, item.rootOffset.z};
    const float p[3] = {item.loadOffsetScale.x, item.loadOffsetScale.y, item.loadOffsetScale.z};
    const float s = item.loadOffsetScale.w;
    for (int c = 0; c < 3; ++c) {
        float oR = 0.0f, pR = 0.0f;
        for (int r = 0; r < 3; ++r) {
            oR += o[r] * m.m[r][c];
            pR += p[r] * m.m[r][c];
        }
        m.m[3][c] = s * (m.m[3][c] + oR) + p[c] - pR;
    }
}

namespace {

// Least squares through A = Q R (Householder) and R = U S V^T (one-sided Jacobi): x = V S^+ U^T Q^T b.
Vec3 LeastSquares3(std::vector<std::array<double, 3>>& a, std::vector<double>& b) {
    const size_t m = a.size();
    double r[3][3] = {};
    for (int k = 0; k < 3 && size_t(k) < m; ++k) {
        double norm = 0.0;
        for (size_t i = size_t(k); i < m; ++i) norm += a[i][k] * a[i][k];
        norm = std::sqrt(norm);
        if (norm == 0.0) continue;
        const double alpha = a[size_t(k)][k] > 0.0 ? -norm : norm;
        std::vector<double> v(m, 0.0);
        for (size_t i = size_t(k); i < m; ++i) v[i] = a[i][k];
        v[size_t(k)] -= alpha;
        double vv = 0.0;
        for (size_t i = size_t(k); i < m; ++i) vv += v[i] * v[i];
        if (vv == 0.0) continue;
        for (int c = k; c < 3; ++c) {
            double dot = 0.0;
            for (size_t i = size_t(k); i < m; ++i) dot += v[i] * a[i][c];
            for (size_t i = size_t(k); i < m; ++i) a[i][c] -= 2.0 * dot / vv * v[i];
        }
        double dot = 0.0;
        for (size_t i = size_t(k); i < m; ++i) dot += v[i] * b[i];
        for (size_t i = size_t(k); i < m; ++i) b[i] -= 2.0 * dot / vv * v[i];
    }
    for (int i = 0; i < 3 && size_t(i) < m; ++i)
        for (int c = i; c < 3; ++c) r[i][c] = a[size_t(i)][c];
    double w[3][3], v[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    std::memcpy(w, r, sizeof w);
    for (int sweep = 0; sweep < 30; ++sweep) {
        double off = 0.0;
        for (int p = 0; p < 2; ++p)
            for (int q = p + 1; q < 3; ++q) {
                double alpha = 0.0, beta = 0.0, gamma = 0.0;
                for (int i = 0; i < 3; ++i) {
                    alpha += w[i][p] * w[i][p];
                    beta += w[i][q] * w[i][q];
                    gamma += w[i][p] * w[i][q];
                }
                off = std::max(off, std::fabs(gamma) / std::sqrt(std::max(alpha * beta, 1e-300)));
                if (gamma == 0.0) continue;
                const double zeta = (beta - alpha) / (2.0 * gamma);
                const double t = (zeta >= 0.0 ? 1.0 : -1.0) / (std::fabs(zeta) + std::sqrt(1.0 + zeta * zeta));
                const double c = 1.0 / std::sqrt(1.0 + t * t), sn = c * t;
                for (int i = 0; i < 3; ++i) {
                    const double wp = w[i][p], wq = w[i][q];
                    w[i][p] = c * wp - sn * wq;
                    w[i][q] = sn * wp + c * wq;
                    const double vp = v[i][p], vq = v[i][q];
                    v[i][p] = c * vp - sn * vq;
                    v[i][q] = sn * vp + c * vq;
                }
            }
        if (off < 1e-12) break;
    }
    double sigma[3], largest = 0.0;
    for (int j = 0; j < 3; ++j) {
        sigma[j] = std::sqrt(w[0][j] * w[0][j] + w[1][j] * w[1][j] + w[2][j] * w[2][j]);
        largest = std::max(largest, sigma[j]);
    }
    // Singular values this far below the largest (or all of them, when tiny) carry no information.
    const double threshold = std::max(largest * 1e-5, 1e-6);
    double x[3] = {};
    for (int j = 0; j < 3; ++j) {
        if (sigma[j] < threshold) continue;
        double ub = 0.0;  // (U^T c)_j with U's column j = w's column j / sigma
        for (int i = 0; i < 3; ++i) ub += w[i][j] / sigma[j] * (size_t(i) < m ? b[size_t(i)] : 0.0);
        for (int i = 0; i < 3; ++i) x[i] += v[i][j] * ub / sigma[j];
    }
    return MakeVec3(float(x[0]), float(x[1]), float(x[2]));
}

}  // namespace

Vec3 SolveRotationCentre(const Matrix4* bones, const uint32_t* indices, int32_t count) {
    if (count < 2) return MakeVec3(0, 0, 0);
    std::vector<std::array<double, 3>> a;
    std::vector<double> b;
    for (int32_t j = 0; j < count; ++j)
        for (int32_t k = j + 1; k < count; ++k) {
            const Matrix4& mj = bones[indices[j]];
            const Matrix4& mk = bones[indices[k]];
            // Row vectors: x R is the point's rotation, so the system is in R's transpose.
            for (int c = 0; c < 3; ++c) {
                a.push_back({double(mj.m[0][c]) - mk.m[0][c], double(mj.m[1][c]) - mk.m[1][c],
                             double(mj.m[2][c]) - mk.m[2][c]});
                b.push_back(-(double(mj.m[3][c]) - mk.m[3][c]));
            }
        }
    return LeastSquares3(a, b);
}

Vec4 BoneRotationQuaternion(const Matrix4& bone) {
    // Axes normalised first: a scaled bone keeps its rotation.
    float r[3][3];
    for (int i = 0; i < 3; ++i) {
        const float len = std::sqrt(bone.m[i][0] * bone.m[i][0] + bone.m[i][1] * bone.m[i][1] + bone.m[i][2] * bone.m[i][2]);
        for (int c = 0; c < 3; ++c) r[i][c] = len > 0.0f ? bone.m[i][c] / len : (i == c ? 1.0f : 0.0f);
    }
    // Row-vector matrix: the column-vector rotation is its transpose.
    const float m00 = r[0][0], m11 = r[1][1], m22 = r[2][2];
    const float m01 = r[1][0], m10 = r[0][1], m02 = r[2][0], m20 = r[0][2], m12 = r[2][1], m21 = r[1][2];
    Vec4 q;
    const float trace = m00 + m11 + m22;
    if (trace > 0.0f) {
        const float s = std::sqrt(trace + 1.0f) * 2.0f;
        q = Vec4{(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
    } else if (m00 > m11 && m00 > m22) {
        const float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
        q = Vec4{0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
    } else if (m11 > m22) {
        const float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
        q = Vec4{(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
    } else {
        const float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
        q = Vec4{(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
    }
    return q;
}

void SetModelSkinningConstants(KLRenderBatch& batch, const ModelPartRenderItem& item, const Matrix4* bones,
                               uint32_t count, bool kitSkeleton) {
    static const int32_t boneId = GetShaderConstantId("g_bones");
    static const int32_t quatId = GetShaderConstantId("g_vBoneRotQuats");
    static const int32_t centreId = GetShaderConstantId("g_vBoneRotCentres");
    if (!bones || count == 0) return;
    const bool rebuild = !kitSkeleton && ModelPaletteNeedsRebuild(item);
    const bool centres = !kitSkeleton && ModelShading.rotationCentreSkinning && (item.vertexFlags & 0x200u);
    std::vector<Matrix4> adjusted;
    if (rebuild) {
        adjusted.assign(bones, bones + count);
        for (Matrix4& m : adjusted) AdjustBoneMatrix(item, m);
        bones = adjusted.data();
    }
    float rows[12];
    for (uint32_t i = 0; i < count; ++i) {
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 4; ++r) rows[c * 4 + r] = bones[i].m[r][c];
        batch.SetVertexConstants(boneId, 3 * i, rows, 3);
    }
    if (!centres) return;
    for (uint32_t i = 0; i < count; ++i) {
        const Vec4 q = BoneRotationQuaternion(bones[i]);
        const float row[4] = {q.x, q.y, q.z, q.w};
        batch.SetVertexConstants(quatId, i, row, 1);
    }
    for (int32_t g = 0; g < item.boneGroupCount && item.boneGroups; ++g) {
        uint32_t indices[4];
        int32_t n = 0;
        for (int b = 0; b < 4; ++b) {
            const uint32_t index = (item.boneGroups[g] >> (8 * b)) & 0xFFu;
            if (index != 0xFFu && index < count) indices[n++] = index;
        }
        const Vec3 x = SolveRotationCentre(bones, indices, n);
        const float row[4] = {x.x, x.y, x.z, 1.0f};
        batch.SetVertexConstants(centreId, uint32_t(g), row, 1);
    }
}

void SetBallPlotConstants(KLRenderBatch& batch, const ModelPartRenderItem& item, const Matrix4& worldView,
                          const Matrix4& projection) {
    static const int32_t ballDiffuse = GetShaderConstantId("g_vBallDiffuse");
    static const int32_t inverseRotation = GetShaderConstantId("g_mIWVRot");
    if (!(item.instanceFlags & kModelFlagTransparent)) return;
    const uint32_t index = item.ballFill >> 16;
    float colour[4] = {};
    bool have = false;
    if (index != 0 && ModelShading.ballColours && int32_t(index) < ModelShading.ballColourCount) {
        const uint32_t c = ModelShading.ballColours[index];
        colour[0] = float((c >> 16) & 0xFF) / 255.0f;
        colour[1] = float((c >> 8) & 0xFF) * 0.9f / 255.0f;
        colour[2] = float(c & 0xFF) * 0.8f / 255.0f;
        have = true;
    } else if (index == 0 && ModelShading.ballPlotEnabled) {
        colour[0] = 1.0f, colour[1] = 0.9f, colour[2] = 0.8f;
        have = true;
    }
    // tan(fov / 2) is 1 / the projection's y scale.
    const float tanHalf = projection.m[1][1] != 0.0f ? 1.0f / projection.m[1][1] : 1.0f;
    colour[3] = item.partVector[3] / (6.0f * tanHalf);
    if (have) batch.SetPixelConstants(ballDiffuse, 0, colour, 1);
    if (item.lightMapTexture <= 0) {
        float rows[3][4];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) rows[r][c] = c < 3 ? worldView.m[c][r] : 0.0f;
        batch.SetPixelConstants(inverseRotation, 0, rows[0], 3);
    }
}

void SetLightLoopCounts(KLRenderBatch& batch, int32_t omniLights) {
    static const int32_t nrOmnis = GetShaderConstantId("g_nrOmnis");
    static const int32_t loop = GetShaderConstantId("g_iOmniLightLoop");
    const float n = float(omniLights);
    const float counts[4] = {n, n, n, n};
    batch.SetPixelConstants(nrOmnis, 0, counts, 1);
    batch.SetPixelIntegers(loop, &omniLights, 1);
}

void SetCircularLightLoopCount(KLRenderBatch& batch, int32_t circularLights) {
    static const int32_t loop = GetShaderConstantId("g_iCircularLightLoop");
    batch.SetPixelIntegers(loop, &circularLights, 1);
}

void BindModelSampler(KLRenderBatch& b, int32_t sampler, int32_t texture, uint32_t mip, uint32_t min, uint32_t mag,
                      uint32_t u, uint32_t v, uint32_t w) {
    if (texture <= 0) return;
    b.SetTexture(sampler, 0, texture);
    // Bound at every compile, also of a batch that keeps its lists: each state is taken once.
    b.SetSamplerState(sampler, kGfxSampMipFilter, mip);
    b.SetSamplerState(sampler, kGfxSampMinFilter, min);
    b.SetSamplerState(sampler, kGfxSampMagFilter, mag);
    b.SetSamplerState(sampler, kGfxSampAddressU, u);
    b.SetSamplerState(sampler, kGfxSampAddressV, v);
    if (w) b.SetSamplerState(sampler, kGfxSampAddressW, w);
}

namespace {

void Row(float out[4], float x, float y, float z, float w) {
    out[0] = x, out[1] = y, out[2] = z, out[3] = w;
}

// The inverse world-view rotation: the transposed upper 3 x 3 of the world-view matrix, as 3 rows.
void InverseWorldViewRotation(const Matrix4& wv, float rows[3][4]) {
    for (int r = 0; r < 3; ++r) Row(rows[r], wv.m[0][r], wv.m[1][r], wv.m[2][r], 0.0f);
}

}  // namespace

void SetModelMaterialConstants(KLRenderBatch& batch, const ModelPartRenderItem& item, const Matrix4& worldView,
                               const Matrix4& view) {
    static const int32_t tint = GetShaderConstantId("g_Tint");
    static const int32_t geometryAlpha = GetShaderConstantId("g_geometryAlpha");
    static const int32_t clipPlanesOn = GetShaderConstantId("g_bClipPlanesOn");
    static const int32_t fogOn = GetShaderConstantId("g_bFogOn");
    static const int32_t planarFogOn = GetShaderConstantId("g_bPlanarFogOn");
    static const int32_t fogPlane = GetShaderConstantId("g_vFogPlane");
    static const int32_t uvBounds = GetShaderConstantId("g_vLightMapUVBounds");
    static const int32_t lightMapRender = GetShaderConstantId("g_bLightMapRender");
    static const int32_t normalSampler = GetShaderConstantId("s_normalMapSampler");
    static const int32_t inverseRotation = GetShaderConstantId("g_mIWVRot");
    static const int32_t noiseOn = GetShaderConstantId("g_bNoise3DOn");
    static const int32_t edgeDirtOn = GetShaderConstantId("g_bEdgeDirtOn");
    if (ModelShading.textureSpaceRender) {
        batch.SetVertexConstants(uvBounds, 0, ModelShading.lightMapUvBounds, 1);
        batch.SetPixelConstants(uvBounds, 0, ModelShading.lightMapUvBounds, 1);
    }
    if (item.diffuseTexture > 0 && !ModelShading.lightMapOnlyPass) {
        batch.SetPixelBool(lightMapRender, ModelShading.textureSpaceSecond);
        if (item.lightMapTexture > 0) {
            BindModelSampler(batch, normalSampler, item.lightMapTexture, kModelFilterLinear, kModelFilterAnisotropic, kModelFilterLinear,
                        kModelAddressWrap, kModelAddressWrap);
            float rows[3][4];
            InverseWorldViewRotation(worldView, rows);
            batch.SetPixelConstants(inverseRotation, 0, rows[0], 3);
        }
    }
    const float noTint[4] = {};
    batch.SetPixelConstants(tint, 0, item.tinted ? item.tint : noTint, 1);
    if (item.opacity < 1.0f) {
        const float alpha[4] = {item.opacity, 0.0f, 0.0f, 0.0f};
        batch.SetPixelConstants(geometryAlpha, 0, alpha, 1);
    }
    batch.SetPixelBool(fogOn, ModelShading.fogOn ? 1 : 0);
    batch.SetPixelBool(planarFogOn, ModelShading.planarFogOn ? 1 : 0);
    if (ModelShading.fogOn) {
        const Vec4& fp = ModelShading.fogPoint;
        const Vec4& fn = ModelShading.fogNormal;
        const Vec3 n = Vec3TransformNormal(MakeVec3(fn.x, fn.y, fn.z), view);
        const Vec3 p = Vec3TransformPoint(MakeVec3(fp.x, fp.y, fp.z), view);
        const float plane[4] = {n.x, n.y, n.z, -Vec3Dot(n, p)};
        batch.SetPixelConstants(fogPlane, 0, plane, 1);
    }
    batch.SetPixelBool(clipPlanesOn, int32_t(g_clipState & 1));
    if (item.dirt && item.dirtBlock) {
        const ModelDirtBlock& d = *item.dirtBlock;
        batch.SetPixelBool(noiseOn, d.noise && ModelShading.dirtEnabled ? 1 : 0);
        bool edges = false;
        for (float e : d.edges) edges = edges || e != 1e23f;
        batch.SetPixelBool(edgeDirtOn, edges ? 1 : 0);
    }
}

void SetObjectDistanceConstants(KLRenderBatch& batch, const ModelPartRenderItem& item) {
    static const int32_t dist = GetShaderConstantId("g_fDistParams");
    static const int32_t shadow = GetShaderConstantId("g_fShadowParams");
    const float d = item.cameraDistance;
    const float distance[4] = {d, d > 0.0f ? 1.0f / d : 0.0f, item.radius, 0.0f};
    const bool shadows = ModelShading.shadowsOn && !(item.instanceFlags & kModelFlagNoOmniShadows);
    const float shadowRow[4] = {shadows ? 1.0f : 0.0f, shadows ? float(item.shadowedOmniLights) : 0.0f, 0.0f, 0.0f};
    batch.SetVertexConstants(dist, 0, distance, 1);
    batch.SetPixelConstants(dist, 0, distance, 1);
    batch.SetVertexConstants(shadow, 0, shadowRow, 1);
    batch.SetPixelConstants(shadow, 0, shadowRow, 1);
}

void (*ModelForwardOmniShadowHook)(KLRenderBatch& batch, int32_t light, int32_t slot, const Matrix4& world) = nullptr;

int32_t SetModelLightConstants(KLRenderBatch& batch, const ModelPartRenderItem& item, const Matrix4& view) {
    static const int32_t ambient = GetShaderConstantId("g_ambientColour");
    static const int32_t arrays[4] = {GetShaderConstantId("g_circularLights"), GetShaderConstantId("g_rectangularLights"),
                                      GetShaderConstantId("g_omniLights"), GetShaderConstantId("g_arrayLights")};
    static const int32_t projectorSampler = GetShaderConstantId("s_projectedLightSampler");
    // A g-buffer part takes the light set's ambient for the radiance it writes, whether or not its instance
    // gathers lights.
    Vec4 base = item.ambient;
    if (item.gBufferWrite) {
        float set[4];
        GetAmbientColour(set);
        base = {set[0], set[1], set[2], 1.0f};
    }
    const float a[4] = {base.x * ModelShading.ambientScale[0] + ModelShading.ambientOffset[0],
                        base.y * ModelShading.ambientScale[1] + ModelShading.ambientOffset[1],
                        base.z * ModelShading.ambientScale[2] + ModelShading.ambientOffset[2], base.w};
    batch.SetPixelConstants(ambient, 0, a, 1);
    if ((item.instanceFlags & kModelFlagUnlit) || item.gBufferWrite) return -1;

    auto group = [](int32_t kind) {
        switch (kind) {
        case kLightCircular: case kLightCircularStored: return 0;
        case kLightRectangular: case kLightRectangularStored: return 1;
        case kLightOmni: return 2;
        case kLightArray: return 3;
        default: return -1;
        }
    };
    const int32_t n = std::clamp(item.lightCount, 0, 16);
    int32_t plain[4] = {}, placedPlain[4] = {}, placedProjecting[4] = {};
    // The block's order, but for the first shadowed plain omni light, which goes first.
    int32_t order[16], shadowed = -1;
    for (int32_t k = 0; k < n; ++k) {
        order[k] = item.lights[k];
        const LightRecord& l = g_LightSet.records[item.lights[k]];
        if (const int g = group(l.kind); g >= 0 && !(l.flags & kLightFlagProjecting)) ++plain[g];
        if (shadowed < 0 && l.kind == kLightOmni && !(l.flags & kLightFlagProjecting) && l.shadowObject) {
            shadowed = item.lights[k];
            for (int32_t j = k; j > 0; --j) order[j] = order[j - 1];
            order[0] = shadowed;
        }
    }
    bool projecting = false;
    for (int32_t k = 0; k < n; ++k) {
        const LightRecord& l = g_LightSet.records[order[k]];
        const int g = group(l.kind);
        if (g < 0) continue;
        const bool projects = (l.flags & kLightFlagProjecting) != 0;
        const int32_t rows = g == 2 ? kOmniLightRows : kLightRows;
        const int32_t slot = projects ? plain[g] + placedProjecting[g]++ : placedPlain[g]++;
        float out[7][4] = {};
        const Vec3 p = Vec3TransformPoint(MakeVec3(l.position.x, l.position.y, l.position.z), view);
        const Vec3 dirView = Vec3TransformNormal(MakeVec3(l.direction.x, l.direction.y, l.direction.z), view);
        Row(out[0], p.x, p.y, p.z, 1.0f);
        Row(out[1], dirView.x, dirView.y, dirView.z, 0.0f);
        const Vec4& c = l.EffectiveColour();
        Row(out[2], c.x, c.y, c.z, c.w);
        // The shape row: a circular light's two cone values as tangents, a rectangular light's extents scaled
        // by 0.02 (stored kinds as they are), an omni light's inner and outer radius.
        if (l.kind == kLightCircular)
            Row(out[3], std::tan(l.shape[0] * 0.017453292f), std::tan(l.shape[1] * 0.017453292f), 0.0f, 0.0f);
        else if (l.kind == kLightRectangular)
            Row(out[3], l.shape[0] * 0.02f, l.shape[1] * 0.02f, l.shape[2] * 0.02f, l.shape[3] * 0.02f);
        else if (l.kind == kLightRectangularStored)
            Row(out[3], l.shape[0], l.shape[1], l.shape[2], l.shape[3]);
        else if (l.kind == kLightOmni)
            Row(out[3], l.innerRadius, l.outerRadius, 0.0f, 0.0f);
        else
            Row(out[3], l.shape[0], l.shape[1], 0.0f, 0.0f);
        int32_t written = g == 2 ? kOmniLightRows : 4;  // an omni light's fifth row stays zero
        if (projects && g != 2) {
            // A basis with the light's view-space direction as its third axis.
            const float len = Vec3Length(dirView);
            const Vec3 z = len > 0.0f ? Vec3Scale(dirView, 1.0f / len) : MakeVec3(0, 0, 1);
            const Vec3 helper = std::fabs(z.z) < 0.99f ? MakeVec3(0, 0, 1) : MakeVec3(1, 0, 0);
            Vec3 x = Vec3Cross(helper, z);
            x = Vec3Scale(x, 1.0f / Vec3Length(x));
            const Vec3 y = Vec3Cross(z, x);
            Row(out[4], x.x, x.y, x.z, -Vec3Dot(x, p));
            Row(out[5], y.x, y.y, y.z, -Vec3Dot(y, p));
            Row(out[6], z.x, z.y, z.z, -Vec3Dot(z, p));
            written = kLightRows;
        }
        if (projects) projecting = true;
        batch.SetPixelConstants(arrays[g], uint32_t(slot * rows), out[0], uint32_t(written));
    }
    int32_t omnis = placedPlain[2] + placedProjecting[2];
    if (ModelShading.omniPadding && omnis > 0) {
        const int32_t padded = omnis <= 4 ? 4 : 8;
        const float zero[kOmniLightRows][4] = {};
        for (int32_t i = omnis; i < padded; ++i)
            batch.SetPixelConstants(arrays[2], uint32_t(i * kOmniLightRows), zero[0], kOmniLightRows);
        omnis = padded;
    }
    SetLightLoopCounts(batch, omnis);
    SetCircularLightLoopCount(batch, plain[0]);
    if (projecting) {
        // Looked up again only when the key changes.
        thread_local uint32_t key = 0;
        thread_local int32_t texture = 0;
        if (CurrentProjectorTextureKey != key) {
            key = CurrentProjectorTextureKey;
            texture = key ? KLTextureManager::FindByKey(key) : 0;
        }
        BindModelSampler(batch, projectorSampler, texture, kModelFilterLinear, kModelFilterAnisotropic, kModelFilterLinear,
                    kModelAddressBorder, kModelAddressBorder, kModelAddressBorder);
    }
    return shadowed;
}
