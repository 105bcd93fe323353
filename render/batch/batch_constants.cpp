#include "render/batch/batch_constants.h"

#include "render/shader/constant_table.h"

namespace {

BatchConstantIds LookUp() {
    BatchConstantIds c;
    auto id = [](const char* name) { return GetShaderConstantId(name); };
    c.bones = id("g_bones");
    c.wvp = id("g_wvp");
    c.diffuseTranslateAndScale = id("g_diffuseTranslateAndScale");
    c.lightMapUvBounds = id("g_vLightMapUVBounds");
    c.world = id("g_mW");
    c.worldView = id("g_wv");
    c.cameraPosition = id("g_cameraPosition");
    c.emissiveStrength = id("g_vEmissiveStrength");
    c.diffuseModulation = id("g_diffuseMapModulation");
    c.specularModulation = id("g_specMapModulation");
    c.colourMips = id("g_bColourMips");
    c.normalMapWeights = id("g_fNormalMapWeights");
    c.diffuseMapOn = id("g_bDiffuseMapOn");
    c.specularMapOn = id("g_bSpecularMapOn");
    c.emissiveMapOn = id("g_bEmissiveMapOn");
    c.normalMapOn = id("g_bNormalMapOn");
    c.brightPassThreshold = id("g_fFSBrightPassThreshold");
    c.specularStrength = id("g_specularStrength");
    c.specularPower = id("g_specularPower");
    c.ambientColour = id("g_ambientColour");
    c.qenMask = id("g_vQenMask");
    c.enviroMapStrength = id("g_enviroMapStrength");
    c.noiseBaseScale = id("g_vNoiseBaseScale");
    c.noiseResultScale = id("g_vNoiseResultScale");
    c.noiseParameters = id("g_vNoiseParameters");
    c.dirtParameters = id("g_vDirtParameters");
    c.dirtColour1 = id("g_vDirtColour1");
    c.dirtColour2 = id("g_vDirtColour2");
    c.sideDirtOffsets = id("g_vSideDirtOffsets");
    c.sideDirtScales = id("g_vSideDirtScales");
    c.sideDirtParams = id("g_vSideDirtParams");
    c.sideDirtColours = id("g_vSideDirtColours");
    c.baseTextureParams = id("g_vBaseTextureParams");
    c.baseTextureColours = id("g_vBaseTextureColours");
    c.dirtTransform = id("g_dirtTransform");
    c.diffuseSampler = id("s_diffuseMapSampler");
    c.normalSampler = id("s_normalMapSampler");
    c.specularSampler = id("s_specularMapSampler");
    c.emissiveSampler = id("s_emissiveMapSampler");
    c.reflectionSampler = id("s_reflectionMapSampler");
    c.lightMapSampler = id("s_lightMapSampler");
    c.attachmentSampler = id("s_attachmentSampler");
    c.dirtSampler = id("s_dirtMapSampler1");
    return c;
}

}  // namespace

const BatchConstantIds& BatchConstants() {
    static const BatchConstantIds ids = LookUp();
    return ids;
}
