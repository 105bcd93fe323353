#pragma once
// The renderer's tuning values and debug switches of lighting and effects, as console variables and commands made
// during static construction; the code that uses a value reads it at its next use.
#include "app/core/console_handler.h"

struct LightingConsoleSettings {
    KSLConsoleFloat bindVertexShaders{"dedevirud.bind_vertexshaders", 1.0f};
    KSLConsoleFloat swapPause{"dedevirud.swappause", 0.0f};
    KSLConsoleFloat reflectionEmitterScale{"dedevirud.rflemitterscale", -3.0f};
    KSLConsoleFloat projectedDistanceScaler{"dedevirud.lgprojdist_scaler", 1.0f};
    KSLConsoleFloat projectedFovScaler{"dedevirud.lgprojfov_scaler", 1.0f};
    KSLConsoleFloat onlySimpleLights{"dedevirud.lgonlysimple_lights", 0.0f};
    KSLConsoleFloat projectedSizeThreshold{"dedevirud.lgprojsize_threshold", 2300.0f};
    KSLConsoleFloat specularThreshold{"dedevirud.lgspec_threshold", 500.0f};
    KSLConsoleV4 hemisphereAxis{"dedevirud.hemitest", 0.0f, 0.0f, -1.0f, 0.0f};
    KSLConsoleFloat causticDepthFactor{"dedevirud.causticdepthfactor", 0.006f};
    KSLConsoleFloat debugDirShadows{"dedevirud.debugdirshadows", 0.0f};
    KSLConsoleFloat shadowsThroughRenderManager{"dedevirud.shadows_rc", 0.0f};
    KSLConsoleFloat beamSteps{"dedevirud.beamsteps", 7.0f};
    KSLConsoleFloat beamAngleStep{"dedevirud.beamangdec", 1.0f};
    KSLConsoleFloat beamColourScale{"dedevirud.beamcolourscale", 0.05f};
    KSLConsoleFloat beamColourScaleTight{"dedevirud.beamcolourscaletight", 0.6f};
    KSLConsoleFloat lensFlare{"dedevirud.lensflare", 0.4f};
    KSLConsoleV4 sunFlareParams{"dedevirud.sunflareparams", 0.1f, 3.0f, 0.3f, 0.0f};
    KSLConsoleFloat printLights{"dedevirud.printlights", 0.0f};
    KSLConsoleFloat ambientOcclusion{"dedevirud.ambientocclusion", 1.0f};
    KSLConsoleFloat visualiseGBuffer{"dedevirud.visualisegbuffer", 0.0f};
    KSLConsoleFloat prebuildLightList{"dedevirud.prebuildlightlist", 1.0f};
    KSLConsoleV4 diffuseTint1{"dedevirud.diffusetint1", 1.0f, 1.0f, 1.0f, 1.0f};
    KSLConsoleV4 diffuseTint2{"dedevirud.diffusetint2", 1.0f, 1.0f, 1.0f, 1.0f};
    KSLConsoleFloat drawLod{"dedevirud.drawlod", 0.0f};
    KSLConsoleFloat disableMte{"dedevirud.disablemte", 0.0f};
    KSLConsoleFloat mlaa{"dedevirud.mlaa", 1.0f};
    KSLConsoleFloat mlaaStencilEdges{"dedevirud.mlaase", 1.0f};
    KSLConsoleV4 mlaaPropagation{"dedevirud.mlaape", 1.0f, 2.0f, 0.0f, 0.0f};
    KSLConsoleFloat mlaaMarkedBlend{"dedevirud.mlaaml", 1.0f};
    KSLConsoleV4 mlaaEdgeDetect{"dedevirud.mlaaedgedetect", 0.0f, 0.23f, 0.01f, 0.0f};
    KSLConsoleFloat lodProjectedDistanceScaler{"dedevirud.lodprojdist_scaler", 1.0f};
    KSLConsoleFloat lodProjectedFovScaler{"dedevirud.lodprojfov_scaler", 1.0f};
    KSLConsoleFloat lodThreshold{"dedevirud.lod_threshold", 55.0f};
};
// Constructed on first use, which the static initialisers of this library force before the entry point.
LightingConsoleSettings& RendererSettings();

// The frame grabber of "dedevirud.toggleframegrabber": the engine frame then counts fixed steps.
int ToggleFrameGrabber(const char* args, void* userData);
