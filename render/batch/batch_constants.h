#pragma once
// Ids of the shader constants and samplers the compile steps write, looked up once in the constant registry.
#include <cstdint>

struct BatchConstantIds {
    int32_t bones, wvp, diffuseTranslateAndScale, lightMapUvBounds, world, worldView, cameraPosition;
    int32_t emissiveStrength, diffuseModulation, specularModulation, colourMips, normalMapWeights;
    int32_t diffuseMapOn, specularMapOn, emissiveMapOn, normalMapOn, brightPassThreshold;
    int32_t specularStrength, specularPower, ambientColour, qenMask, enviroMapStrength;
    int32_t noiseBaseScale, noiseResultScale, noiseParameters, dirtParameters, dirtColour1, dirtColour2;
    int32_t sideDirtOffsets, sideDirtScales, sideDirtParams, sideDirtColours, baseTextureParams, baseTextureColours;
    int32_t dirtTransform;
    int32_t diffuseSampler, normalSampler, specularSampler, emissiveSampler, reflectionSampler, lightMapSampler;
    int32_t attachmentSampler, dirtSampler;
};

// Looked up on first use (thread-safe); every id is a built-in name, so none is -1.
const BatchConstantIds& BatchConstants();
