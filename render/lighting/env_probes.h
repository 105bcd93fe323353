#pragma once
// Environment probes: the default probe (index 0, "textures\EnvMaps\Pemworth.dds") and up to 12 level probes
// (indices 1-12 of EnvProbeTable), each a cube texture loaded from "textures\EnvMaps\" + its key in hex + ".dds".
// A probe file is checked whole before it is made into a texture: a damaged one leaves the probe without a
// texture, so FindEnvProbe passes it over and the default probe serves. Main thread, but for the load task.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/core/maths.h"
#include "render/batch/render_compiler.h"
#include "render/env_probe.h"
#include "render/lighting/view_volume.h"

class ZWMap;

constexpr int32_t kEnvProbeEdge = 360;
inline constexpr const char* kDefaultEnvProbeFile = "textures\\EnvMaps\\Pemworth.dds";

// The compiler of a probe capture's batches: the standard steps.
class KLCubeEnvProbeRenderCompiler : public KLRenderCompilerStandard {};

class KLCubeEnvProbe : public KLEnvProbe {
public:
    // The six faces (+x, -x, +y, -y, +z, -z) from the probe's position into the capture cube through the probe's
    // deferred renderer: the g-buffer of the model instances handles[0..last] whose spheres the face's volume
    // holds, then its lights and ambient pass. 0 without capture resources (PrepareEnvProbeCapture).
    int32_t Render(const int32_t* handles, int32_t last) override;
    int32_t GetWidth() const override { return kEnvProbeEdge; }
    int32_t GetHeight() const override { return kEnvProbeEdge; }
    int32_t GetTextureType() const override { return 1; }
    KLRenderCompiler* CreateRenderCompiler() const override { return new KLCubeEnvProbeRenderCompiler; }
};

// Capture resources of the editor's bake: the capture cube (width x height of the probe, A8R8G8B8, one level),
// the probe's render compiler and the probe renderer's targets (made once). 1 when a capture can start; a failure
// releases what was made.
int32_t PrepareEnvProbeCapture(KLEnvProbe* probe);
void ReleaseEnvProbeCapture();
// The capture cube (null before PrepareEnvProbeCapture) and the face the last capture drew.
KLTextureObject* EnvProbeCaptureTexture();
int32_t EnvProbeCaptureFace();
// The captured cube compressed to DXT1 and written as a DDS file under the data folder, then loaded into the
// probe as its cube. 1 on success; 0 without a captured cube or when saving or compressing fails.
int32_t BakeEnvProbe(KLEnvProbe* probe, const char* fileName);
// A probe of the map (index 1-12) captured from the instances handles[0..last] and baked into
// "textures\EnvMaps\" + its key in hex + ".dds". 1 on success.
int32_t BakeMapEnvProbe(int32_t index, const int32_t* handles, int32_t last);

// The editor's capture of probe `number` (1-12) over the listed regions of the live map: the live model instances
// whose world centre lies in one of them are captured and the cube baked (BakeMapEnvProbe). 1 on success; 0 for
// no such probe, no live map or a failed capture.
int32_t CaptureEnvironmentMap(int32_t number, const int32_t* regions, int32_t count);
// The live instances (handles) whose world centre lies in one of the regions of `map`.
std::vector<int32_t> GatherRegionModelInstances(ZWMap& map, const int32_t* regions, int32_t count);

// The table made afresh: no level probes, the default probe loaded.
void InitEnvProbes();
// Deletes every probe (shut-down, tests).
void ReleaseEnvProbes();
KLEnvProbe* DefaultEnvProbe();
int32_t EnvProbeCount();
// A new cube probe's index 1-12, or 0 when no slot is free.
int32_t CreateCubeEnvProbe();
// The first empty slot (1-12) or 0, after deleting the probes whose release is pending and which are not busy.
int32_t CollectFreeEnvProbeSlot();
// A busy probe gets its release pending; another is deleted and its slot emptied.
void ReleaseEnvProbe(int32_t index);
// The end of a probe's texture load: busy 0. A release asked meanwhile is carried out by the next
// CollectFreeEnvProbeSlot or FlushReleasedEnvProbes on the main thread.
void FinishEnvProbeLoad(int32_t index);
// Main thread: deletes the level probes whose release is pending and which are no longer busy.
void FlushReleasedEnvProbes();

// A probe cube file: a DDS cube of six square faces in a format a probe can take (DXT1, DXT3, DXT5, A8R8G8B8,
// X8R8G8B8) whose every face and level lies within the bytes. False with the reason.
bool CheckEnvProbeCube(const uint8_t* data, size_t size, std::string* error);
// Frees the probe's texture and, when the file is a sound probe cube, makes the new one and its handle. 1 when
// loaded; 0 with a message when missing or damaged (the probe then keeps no texture).
int32_t LoadEnvProbeTexture(KLEnvProbe* probe, const char* fileName);

// The probe camera's faces in cube-face order +x, -x, +y, -y, +z, -z: look direction and up vector.
void GetProbeFaceBasis(int32_t face, Vec3* look, Vec3* up);
void SetProbeCameraPosition(float x, float y, float z, float w);
// The view of a face from the probe camera's position (cached until the position changes).
const Matrix4& GetProbeFaceView(int32_t face);
// A quarter turn square perspective from the probe camera's near and far distances (10 and 200000).
const Matrix4& GetProbeProjection();
// The volume of a face: the projection's planes with the face's view.
const ViewVolume& GetProbeFaceVolume(int32_t face);
// Near 10 and far 200000 again; the projection is made again when they changed.
void ResetProbeCameraRange();

// The map's probe operations and its probe-texture load, and the table's start at game initialisation.
void InstallEnvProbes();
