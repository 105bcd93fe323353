#include "render/shader/constant_table.h"

#include <cstdio>
#include <cstring>

#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "render/device_user.h"
#include "render/texture_table.h"

namespace {

const char* const kBuiltInNames[kShaderConstantBuiltInNames] = {
    "g_unused", "g_wvp", "g_iProjMat", "g_iProjMatRM", "g_refMapWVPMat", "g_cameraPosition", "g_bones",
    "g_specularStrength", "g_specularPower", "g_specularColour", "s_diffuseMapSampler", "s_gBufferAlbedoSampler",
    "s_gBufferRadianceSampler", "s_gBufferNormalsSampler", "s_gBufferAttribSampler", "s_gBufferDepthSampler",
    "g_diffuseMapModulation", "s_normalMapSampler", "s_specularMapSampler", "g_specMapModulation",
    "s_emissiveMapSampler", "s_lightDarkMapSampler", "s_ParallaxMapSampler", "s_lightMapSampler",
    "s_glassDetailSampler", "s_DepthBuffer", "g_bDiffuseMapOn", "g_bSpecularMapOn", "g_bEmissiveMapOn",
    "g_vEmissiveStrength", "g_bNormalMapOn", "g_bClipPlanesOn", "g_bEdgeDirtOn", "g_bNoise3DOn", "g_dirtType",
    "g_baseTextureType", "g_iOmniLightLoop", "g_iCircularLightLoop", "g_nrCirculars", "g_nrOmnis", "g_ambientColour",
    "g_fShadowParams", "s_shadowMapSampler", "g_mW", "g_iViewMat", "g_mWLVP", "g_vLightPosW", "g_vLightDirW",
    "g_fDistParams", "s_reflectionMapSampler", "g_enviroMapStrength", "g_vLightDir", "g_vBallDiffuse",
    "s_ballVideoMapSampler", "g_mIWVRot", "g_mTexAdj", "g_mBallTex", "s_projectionMapSampler", "g_mProjector",
    "g_fProjIntensity", "g_diffuseColour", "g_projectedSpotLights", "s_projectedLightSampler", "g_circularLights",
    "g_rectangularLights", "g_omniLights", "g_arrayLights", "s_fsPointSampler", "s_fsLinearSampler", "g_vFSColour",
    "g_fFSBrightPassThreshold", "g_fFSSampleWeight", "g_fFSSampleColour", "g_fFSSampleOffset", "g_fFSTexelOffset",
    "g_fFSTexelWeights0", "g_fFSTexelWeights1", "g_fFSTexelWeights2", "g_fFSTexelWeights3", "s_fsDepthSampler",
    "s_fsBlurSampler", "s_fsFunctionSampler", "s_fsVignetteSampler", "s_fsSecondFunctionSampler", "g_geometryAlpha",
    "g_diffuseTranslateAndScale", "g_Tint", "g_TintDiffuse", "g_fFSFocalPlaneDepth", "g_mWV", "s_fsSceneSampler",
    "s_fsPositionSampler", "s_fsThisPosSampler", "s_videoSampler", "g_cubemapFace", "g_fFSBloomScale",
    "g_vidFirstScreen", "g_vidSecondScreen", "g_vidColourRamp", "g_fTime", "g_vCubeMapCentre", "g_vCubeMapExtents",
    "g_vReflectVals", "g_vPerturbation0", "g_vPerturbation1", "s_perturbMapSampler0", "s_perturbMapSampler1",
    "s_perturbMapSampler2", "s_refractionMapSampler", "g_vUserDefClipPlane", "g_vUserDefClipPlaneToAlpha",
    "g_vWetMapPos", "g_vWetMapU", "g_vWetMapV", "g_vWetMapInfo", "s_wetMapSampler", "s_CausticMapSampler",
    "g_vBoneRotCentres", "g_vBoneRotQuats", "g_mVPLast", "g_decalLayerPS", "g_decalTransform", "g_decals",
    "s_dirtMapSampler1", "g_DirtLayers", "g_dirtTransform", "g_DirtMaps", "g_vNoiseBaseScale", "g_vNoiseResultScale",
    "g_vNoiseParameters", "g_vDirtParameters", "g_vDirtColour1", "g_vDirtColour2", "g_vSideDirtOffsets",
    "g_vSideDirtScales", "g_vSideDirtParams", "g_vSideDirtColours", "g_vBaseTextureParams", "g_vBaseTextureColours",
    "g_fSpecAttenuationDist", "g_fColourCalibration", "g_vFogColour", "g_vFogParams", "g_vFogWaves",
    "s_omniShadowSampler", "s_DualParaboloidShadowFace1Sampler", "s_DualParaboloidShadowFace2Sampler",
    "g_CausticTexture", "g_CausticWiggleValue", "g_projScaleOffset", "g_bSpecularOn", "g_bEncodeRGBe", "g_vFogPlane",
    "g_bFogOn", "g_bPlanarFogOn", "g_fFogFallOff", "g_vAdjust", "g_fAlpha", "s_YplaneNPA", "s_CrplaneNPA",
    "s_CbplaneNPA", "g_bParallaxMapOn", "g_vColourModMultiply", "g_fLerpRatio", "g_vLightMapUVBounds",
    "g_bLightMapRender", "g_vMistCenter", "g_fMistBleed", "g_fNormalBleed", "g_bAdditiveRender", "g_fLife",
    "g_fInvInerBeamRatio", "g_wv", "g_vGlassCrackData", "g_vSoftnessVariables", "g_camSide", "g_camUp",
    "g_vDitherValues", "g_vProjectorPosition", "g_vVignetteColour", "g_fVignetteRipple", "g_fContrastLerp",
    "g_fSecondContrastLerp", "g_fRefractionStr", "g_fDisableBetaControl", "g_vColour", "g_bColourMips",
    "g_vTexelDimensions", "g_omniShadowRadiusRCP", "g_omniShadowLightPos", "g_objectFlashParams", "g_vQenMask",
    "g_fWetDistances", "g_fWetLevels", "g_vWetBounds", "s_attachmentSampler", "g_fNormalMapWeights",
    "g_vColourVignetteRanges", "g_vScaleVignetteRanges", "g_vRippleVignetteRanges", "g_vRayEdgePlanes",
    "s_AmbientOcclusionSampler", "g_vCausticParams", "s_fsAODataSampler", "s_fsDitherDataSampler", "g_fAlphaValue",
    "g_vFarPlanePoint", "g_mVSVolumeMat", "g_vVolumeExtents", "g_vVolumeDepth", "g_vProjAttribs", "s_LightTexture",
    "g_WaterPowerGlowColour", "g_vScreenDimensions", "g_DOF_Modulation",
};

struct ConstantRegistry {
    char names[kShaderConstantNameSlots][kShaderConstantNameBytes] = {};
    int32_t count = 0;
    ConstantRegistry() {
        for (const char* name : kBuiltInNames) {
            strncpy(names[count], name, kShaderConstantNameBytes - 1);
            ++count;
        }
    }
};

ConstantRegistry& Registry() {
    static ConstantRegistry registry;
    return registry;
}

KLShaderConstantDesc MakeAbsent() {
    KLShaderConstantDesc d{};
    d.registerIndex = -1;
    return d;
}

struct ConstantPool {
    KLShaderConstantDesc descriptors[kShaderConstantPoolSize];
    int32_t used = 0;
    ConstantPool() {
        for (KLShaderConstantDesc& d : descriptors) d = MakeAbsent();
    }
};

ConstantPool& Pool() {
    static ConstantPool pool;
    return pool;
}

// Stands for every lookup that finds nothing; never written.
const KLShaderConstantDesc kAbsentSentinel = MakeAbsent();

uint32_t ClassCode(uint32_t compilerClass, uint32_t previous) {
    switch (compilerClass) {
    case kGfxClassScalar:
    case kGfxClassVector: return kConstClassVector;
    case kGfxClassMatrixRows: return kConstClassMatrixRows;
    case kGfxClassMatrixColumns: return kConstClassMatrixColumns;
    case kGfxClassStruct: return kConstClassStruct;
    case kGfxClassObject: return kConstClassObject;
    default: return previous;
    }
}

KSLConsoleCallback g_printPoolStatsCommand("dedevirud.printpoolconstantstats", PrintPoolConstantStats);
KSLConsoleCallback g_debugFilterCommand("dedevirud.debugconsolefilter", SetDebugConsoleFilter);

}  // namespace

char DebugConsoleFilter[kShaderConstantNameBytes] = {};
int32_t DebugConsoleFilterLength = 0;

int32_t GetShaderConstantId(const char* name) {
    if (!name || !name[0]) return -1;
    ConstantRegistry& r = Registry();
    for (int32_t i = 0; i < r.count; ++i)
        if (strcmp(r.names[i], name) == 0) return i;
    if (strlen(name) >= size_t(kShaderConstantNameBytes)) {
        ConsolePrint("Shader constant name too long, ignored: %.63s...\n", name);
        return -1;
    }
    if (r.count >= kShaderConstantNameSlots) {
        ConsolePrint("Shader constant registry full (%d names), constant %s ignored\n", kShaderConstantNameSlots,
                     name);
        return -1;
    }
    strcpy(r.names[r.count], name);
    return r.count++;
}

const char* GetShaderConstantName(int32_t id) {
    ConstantRegistry& r = Registry();
    return id >= 0 && id < r.count ? r.names[id] : nullptr;
}

int32_t GetShaderConstantCount() { return Registry().count; }

void GetPoolConstantStats(int32_t* capacity, int32_t* used) {
    if (capacity) *capacity = kShaderConstantPoolSize;
    if (used) *used = Pool().used;
}

int PrintPoolConstantStats(const char*, void*) {
    ConsolePrint("Max Constants ( %d ), Used Constants ( %d )\n", kShaderConstantPoolSize, Pool().used);
    return 1;
}

int SetDebugConsoleFilter(const char* args, void*) {
    char word[kShaderConstantNameBytes] = {};
    if (!args || sscanf(args, "%63s", word) != 1) word[0] = 0;
    memcpy(DebugConsoleFilter, word, sizeof(word));
    DebugConsoleFilterLength = int32_t(strlen(word));
    return 1;
}

void TruncateShaderConstantRegistry(int32_t count) {
    ConstantRegistry& r = Registry();
    if (count < kShaderConstantBuiltInNames) count = kShaderConstantBuiltInNames;
    for (int32_t i = count; i < r.count; ++i) memset(r.names[i], 0, kShaderConstantNameBytes);
    if (count < r.count) r.count = count;
}

void RollBackShaderConstantPool(int32_t used) {
    ConstantPool& p = Pool();
    if (used < 0) used = 0;
    for (int32_t i = used; i < p.used; ++i) p.descriptors[i] = MakeAbsent();
    if (used < p.used) p.used = used;
}

void KLShaderConstantTable::Init(int32_t tableStage) {
    stage = tableStage;
    descriptors = nullptr;
    descriptorCount = 0;
    memset(map, kShaderConstantAbsent, sizeof(map));
}

void KLShaderConstantTable::AddConstant(const GfxShaderConstantDesc& desc) {
    int32_t id = GetShaderConstantId(desc.name.c_str());
    if (id < 0) return;
    ConstantPool& pool = Pool();
    KLShaderConstantDesc* d = nullptr;
    // A table's descriptors must stay one run in the pool; a table that another took descriptors after
    // cannot grow.
    bool contiguous = !descriptors || descriptors + descriptorCount == pool.descriptors + pool.used;
    if (pool.used < kShaderConstantPoolSize && descriptorCount < kShaderConstantAbsent && contiguous) {
        d = &pool.descriptors[pool.used++];
        if (!descriptors) descriptors = d;
        map[id] = descriptorCount++;
    } else if (descriptors && map[id] != kShaderConstantAbsent) {
        d = descriptors + map[id];
    } else {
        ConsolePrint("Shader constant %s not recorded: %s\n", desc.name.c_str(),
                     pool.used >= kShaderConstantPoolSize ? "constant pool full"
                     : contiguous                         ? "constant table full"
                                                          : "table filled after another");
        return;
    }
    d->registerSet = desc.registerSet & 0xFF;
    d->classCode = ClassCode(desc.constantClass, d->classCode);
    d->registerCount = desc.registerCount & 0x3FF;
    d->present = 1;
    d->structMembers = desc.structMembers & 0x3F;
    d->registerIndex = int32_t(desc.registerIndex & 0x3FFF);
}

int32_t KLShaderConstantTable::AddConstants(GfxConstantTable* constants) {
    if (!constants) return 0;
    uint32_t n = constants->GetConstantCount();
    for (uint32_t i = 0; i < n; ++i)
        if (const GfxShaderConstantDesc* desc = constants->GetConstantDesc(i)) AddConstant(*desc);
    int32_t present = 0;
    for (uint8_t i = 0; i < descriptorCount; ++i) present += descriptors[i].present ? 1 : 0;
    return present;
}

const KLShaderConstantDesc& KLShaderConstantTable::Find(int32_t id) const {
    if (!descriptors || id < 0 || id >= kShaderConstantNameSlots) return kAbsentSentinel;
    uint8_t index = map[id];
    if (index == kShaderConstantAbsent || index >= descriptorCount) return kAbsentSentinel;
    return descriptors[index];
}

bool KLShaderConstantTable::IsRegisteredId(int32_t id) const { return id >= 0 && id < GetShaderConstantCount(); }

int KLShaderConstantTable::SetFloats(uint32_t n, int32_t id, uint32_t offset, const float* data) const {
    const KLShaderConstantDesc& d = Find(id);
    if (!d.present) return 0;
    int64_t available = int64_t(d.registerCount) - int64_t(offset);
    if (int64_t(n) > available) n = available > 0 ? uint32_t(available) : 0;
    GfxDevice* device = MainDevice.device;
    if (n < 1 || !data || !device) return 1;
    uint32_t reg = uint32_t(d.registerIndex) + offset;
    if (stage == 1) device->SetVertexShaderConstantF(reg, data, n);
    else device->SetPixelShaderConstantF(reg, data, n);
    return 1;
}

int KLShaderConstantTable::SetMatrix(int32_t id, const float* matrix16) const {
    const KLShaderConstantDesc& d = Find(id);
    if (!d.present) return 0;
    GfxDevice* device = MainDevice.device;
    if (!matrix16 || !device) return 1;
    uint32_t reg = uint32_t(d.registerIndex);
    if (stage == 1) device->SetVertexShaderConstantF(reg, matrix16, 4);
    else device->SetPixelShaderConstantF(reg, matrix16, 4);
    return 1;
}

int KLShaderConstantTable::SetBool(int32_t id, int32_t value) const {
    const KLShaderConstantDesc& d = Find(id);
    if (!d.present) return 0;
    GfxDevice* device = MainDevice.device;
    if (d.registerCount < 1 || !device) return 1;
    uint32_t reg = uint32_t(d.registerIndex);
    bool vertex = stage == 1;
    switch (uint32_t(d.registerSet)) {
    case kGfxRegSetBool: {
        int32_t v = value;
        vertex ? device->SetVertexShaderConstantB(reg, &v, 1) : device->SetPixelShaderConstantB(reg, &v, 1);
        break;
    }
    case kGfxRegSetInt4: {
        int32_t v[4] = {value != 0 ? 1 : 0, 0, 0, 0};
        vertex ? device->SetVertexShaderConstantI(reg, v, 1) : device->SetPixelShaderConstantI(reg, v, 1);
        break;
    }
    case kGfxRegSetFloat4: {
        float v[4] = {value != 0 ? 1.0f : 0.0f, 0.0f, 0.0f, 0.0f};
        vertex ? device->SetVertexShaderConstantF(reg, v, 1) : device->SetPixelShaderConstantF(reg, v, 1);
        break;
    }
    default: break;
    }
    return 1;
}

int KLShaderConstantTable::SetLoopCount(int32_t id, int32_t n) const {
    const KLShaderConstantDesc& d = Find(id);
    if (!d.present) return 0;
    uint32_t set = uint32_t(d.registerSet);
    if (set != kGfxRegSetInt4 && set != kGfxRegSetFloat4) return 0;
    GfxDevice* device = MainDevice.device;
    if (d.registerCount < 1 || !device) return 1;
    uint32_t reg = uint32_t(d.registerIndex);
    bool vertex = stage == 1;
    if (set == kGfxRegSetInt4) {
        int32_t v[4] = {n, 0, 1, 0};
        vertex ? device->SetVertexShaderConstantI(reg, v, 1) : device->SetPixelShaderConstantI(reg, v, 1);
    } else {
        float v[4] = {float(n), 0.0f, 1.0f, 0.0f};
        vertex ? device->SetVertexShaderConstantF(reg, v, 1) : device->SetPixelShaderConstantF(reg, v, 1);
    }
    return 1;
}

int KLShaderConstantTable::SetCircularLightCount(int32_t a, int32_t b, int32_t c, int32_t e) const {
    const KLShaderConstantDesc& d = Find(kConstNrCirculars);
    if (!d.present) return 0;
    GfxDevice* device = MainDevice.device;
    if (!device) return 1;
    int32_t v[4] = {a, b, c, e};
    uint32_t reg = uint32_t(d.registerIndex);
    stage == 1 ? device->SetVertexShaderConstantI(reg, v, 1) : device->SetPixelShaderConstantI(reg, v, 1);
    return 1;
}

int KLShaderConstantTable::SetTexture(int32_t handle, int32_t id, uint32_t stageOffset) const {
    if (!IsRegisteredId(id)) return 0;
    const KLShaderConstantDesc& d = Find(id);
    if (!d.present) return 0;
    uint32_t sampler = uint32_t(d.registerIndex) + stageOffset + (stage == 1 ? kVertexTextureSamplerBase : 0);
    KLTextureManager::Bind(MainDevice.device, sampler, handle);
    return 1;
}

int KLShaderConstantTable::SetDeviceTexture(int32_t id, VLBaseTexture* texture) const {
    if (stage == 1 || !IsRegisteredId(id)) return 0;
    const KLShaderConstantDesc& d = Find(id);
    if (!d.present) return 0;
    KLTextureManager::BindDeviceTexture(uint32_t(d.registerIndex), texture);
    return 1;
}

void KLShaderConstantTable::SetSamplerStates(int32_t id, const SamplerStatePair* pairs, uint32_t count,
                                             uint32_t stageOffset) const {
    const KLShaderConstantDesc& d = Find(id);
    if (!d.present || !pairs) return;
    ::SetSamplerStates(uint32_t(d.registerIndex) + stageOffset, pairs, count);
}

int KLShaderConstantTable::SetSamplerState(int32_t id, uint32_t type, uint32_t value, uint32_t stageOffset) const {
    if (stage == 1 || !IsRegisteredId(id)) return 0;
    const KLShaderConstantDesc& d = Find(id);
    if (!d.present) return 0;
    SetSamplerStateChecked(uint32_t(d.registerIndex) + stageOffset, type, value);
    return 1;
}

int32_t KLShaderConstantTable::GetRegister(int32_t id, uint32_t* registerSet) const {
    const KLShaderConstantDesc& d = Find(id);
    if (!d.present) return -1;
    if (registerSet) *registerSet = uint32_t(d.registerSet);
    return int32_t(d.registerIndex);
}

int32_t KLShaderConstantTable::GetRegisterRange(uint32_t offset, uint32_t* count, int32_t id) const {
    const KLShaderConstantDesc& d = Find(id);
    if (!d.present) return -1;
    if (count) {
        int64_t available = int64_t(d.registerCount) - int64_t(offset);
        if (int64_t(*count) > available) *count = available > 0 ? uint32_t(available) : 0;
    }
    return int32_t(d.registerIndex) + int32_t(offset);
}

int32_t KLShaderConstantTable::GetSamplerIndex(int32_t id, uint32_t stageOffset) const {
    const KLShaderConstantDesc& d = Find(id);
    if (!d.present) return -1;
    return int32_t(d.registerIndex) + int32_t(stageOffset) + (stage == 1 ? int32_t(kVertexTextureSamplerBase) : 0);
}

int32_t KLShaderConstantTable::GetBonesRegister() const { return GetRegister(kConstBones, nullptr); }

int32_t KLShaderConstantTable::GetOmniLightLoopRegister(uint32_t* count) const {
    const KLShaderConstantDesc& d = Find(kConstOmniLightLoop);
    if (!d.present) return -1;
    if (count && *count > uint32_t(d.registerCount)) *count = uint32_t(d.registerCount);
    return int32_t(d.registerIndex);
}
