#include "render/lighting/env_probes.h"

#include <cstring>
#include <filesystem>
#include <vector>

#include "app/core/console.h"
#include "app/core/file_layer.h"
#include "game/game_flow.h"
#include "platform/gfx/dds_file.h"
#include "platform/gfx/shader_compiler.h"
#include "platform/gfx/texture_loader.h"
#include "models/drawing/model_shading.h"
#include "models/drawing/model_submission.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_transforms.h"
#include "render/batch/batch_lists.h"
#include "render/batch/scene_submission.h"
#include "render/batch/transform_state.h"
#include "render/device_user.h"
#include "render/lighting/deferred_renderer.h"
#include "render/batch/batch_services.h"
#include "render/view.h"
#include "world/map.h"
#include "world/regions/region_model_creation.h"
#include "world/regions/region_small_ops.h"

namespace {

KLEnvProbe* g_defaultProbe = nullptr;
int32_t g_probeCount = 0;

constexpr float kProbeNear = 10.0f, kProbeFar = 200000.0f;
constexpr uint32_t kProjectionValid = 1u << 12;

struct ProbeCameraRecord {
    uint32_t valid = 0;  // bit i: face view i; bit 12 the projection
    ViewVolume volumes[6] = {};
    Matrix4 views[6] = {};
    Matrix4 projection = {};
    float position[4] = {};
    float nearDistance = kProbeNear, farDistance = kProbeFar;
};
ProbeCameraRecord g_probeCamera;

struct CaptureResources {
    KLTextureObject* texture = nullptr;  // the capture cube
    int32_t handle = 0;
    KLRenderCompiler* compiler = nullptr;
    int32_t targetsMade = 0;
    int32_t face = 0;
};
CaptureResources g_capture;

KLEnvProbe*& Slot(int32_t index) { return EnvProbeTable.probes[index - 1]; }
bool InRange(int32_t index) { return index >= 1 && index <= kEnvProbeSlots; }

void DeleteSlot(int32_t index) {
    delete Slot(index);
    Slot(index) = nullptr;
    --g_probeCount;
}

bool IsProbeFormat(uint32_t format) {
    return format == kGfxFmtDXT1 || format == kGfxFmtDXT3 || format == kGfxFmtDXT5 || format == kGfxFmtA8R8G8B8 ||
           format == kGfxFmtX8R8G8B8;
}

// The map's probe operations.
int HoldsProbe(int slot) { return InRange(slot) && Slot(slot) ? 1 : 0; }
int IsBusy(int slot) { return InRange(slot) && Slot(slot) && Slot(slot)->busy.load() ? 1 : 0; }
void Destroy(int slot) { ReleaseEnvProbe(slot); }
void MarkForDeletion(int slot) {
    if (InRange(slot) && Slot(slot)) Slot(slot)->releasePending = 1;
}
int Create() { return CreateCubeEnvProbe(); }
void Place(int slot, uint32_t uid, const float position[4]) {
    if (!InRange(slot) || !Slot(slot)) return;
    KLEnvProbe* p = Slot(slot);
    std::memcpy(p->position, position, sizeof p->position);
    p->key = uid;
}
void BeginLoad(int slot, int region) {
    if (!InRange(slot) || !Slot(slot)) return;
    Slot(slot)->userWord = region;
    Slot(slot)->busy.store(1);
}
void EndLoad(int slot) { FinishEnvProbeLoad(slot); }
// The load task's work, under the pack lock: the texture, then the probe is no longer busy.
int LoadEnvMap(const char* name, int slot) {
    if (!InRange(slot) || !Slot(slot)) return 0;
    const int32_t loaded = LoadEnvProbeTexture(Slot(slot), name);
    FinishEnvProbeLoad(slot);
    return loaded;
}

void InitEnvProbesStep(void*) { InitEnvProbes(); }
void ReleaseEnvProbesStep(void*) { ReleaseEnvProbes(); }

}  // namespace

int32_t KLCubeEnvProbe::Render(const int32_t* handles, int32_t last) {
    if (!g_capture.texture) return 0;
    SetProbeCameraPosition(position[0], position[1], position[2], position[3]);
    ResetProbeCameraRange();
    const KLViewState saved = CurrentView;
    KLDeferredRenderer& renderer = ProbeDeferredRenderer();
    const int32_t savedGBuffer = ModelShading.deferredGBuffer;
    for (int32_t face = 0; face < 6; ++face) {
        // The face's camera: BuildPerspectiveMatrix keeps its range as the current one, so the view's frustum
        // (which the model submission culls by) is the face's.
        BuildPerspectiveMatrix(CurrentView.projection, 1.5707964f, 1.0f, g_probeCamera.nearDistance,
                               g_probeCamera.farDistance);
        SetViewMatrix(GetProbeFaceView(face));
        const ViewVolume& volume = GetProbeFaceVolume(face);
        g_capture.face = face;
        renderer.SetOutputTexture(*g_capture.texture, nullptr);
        renderer.SetOutputFace(uint32_t(face));
        renderer.BeginGBuffer(RenderClearParams{3, {0, 0, 0, 0}, 1.0f, 0});
        BeginSceneSubmission();
        ModelShading.deferredGBuffer = 1;
        for (int32_t j = 0; handles && j <= last; ++j) {
            Vec4 sphere;
            if (!GetModelInstanceCentre(sphere, handles[j], 1)) continue;
            if (IsSphereInViewVolume(volume, sphere.w, sphere.x, sphere.y, sphere.z)) SubmitModelInstance(handles[j]);
        }
        BuildBatchListsFromSubmittedModels();
        if (GetBatchList(kBatchListOpaque).count) RenderOpaqueBatches();
        BuildBatchListsFromSubmittedModels();
        if (GetBatchList(kBatchListAlpha).count) RenderAlphaDeferredBatches();
        BuildBatchListsFromSubmittedModels();
        if (GetBatchList(kBatchListAdditive).count) RenderAdditiveDeferredBatches();
        // The forward and glass batches are not captured: they must not reach the next view.
        EmptyBatchLists();
        SetDefaultRenderStates();
        ModelShading.deferredGBuffer = savedGBuffer;
        renderer.EndGBuffer();
        renderer.BeginLighting(1.0f);
        if (g_capture.texture->GetTexture()) renderer.EndLighting();
    }
    renderer.SetOutputFace(0);
    CurrentView = saved;
    SetViewMatrix(saved.view);
    CurrentView.projection = saved.projection;
    return 1;
}

int32_t PrepareEnvProbeCapture(KLEnvProbe* probe) {
    if (!probe) return 0;
    const int32_t w = probe->GetWidth(), h = probe->GetHeight();
    if (!g_capture.texture) {
        KLTextureDescription d;
        SetTextureDescription(&d, probe->GetTextureType(), w, h, int32_t(kGfxFmtA8R8G8B8), 1, 4);
        g_capture.texture = new KLTextureObject(d);
        g_capture.handle = g_capture.texture->GetTextureHandle();
    }
    if (!g_capture.compiler) {
        g_capture.compiler = probe->CreateRenderCompiler();
        if (!g_capture.compiler) return 0;
    }
    if (!g_capture.targetsMade) {
        KLDeferredRenderer& renderer = ProbeDeferredRenderer();
        renderer.CreateTargets(KLDeferredViewDesc(7, w, h, 4, nullptr));
        if (!renderer.DepthTexture().GetTexture() || !renderer.ColourTexture(0).GetTexture()) {
            ReleaseEnvProbeCapture();
            renderer.ReleaseTargets();
            return 0;
        }
        g_capture.targetsMade = 1;
    }
    return 1;
}

void ReleaseEnvProbeCapture() {
    // The capture's targets go with it: a capture prepared again (another renderer, another level) makes them anew.
    if (g_capture.targetsMade) ProbeDeferredRenderer().ReleaseTargets();
    g_capture.targetsMade = 0;
    delete g_capture.texture;
    g_capture.texture = nullptr;
    g_capture.handle = 0;
    delete g_capture.compiler;
    g_capture.compiler = nullptr;
}

KLTextureObject* EnvProbeCaptureTexture() { return g_capture.texture; }
int32_t EnvProbeCaptureFace() { return g_capture.face; }

int32_t BakeEnvProbe(KLEnvProbe* probe, const char* fileName) {
    if (!probe || !fileName || !fileName[0] || !g_capture.handle || !g_capture.texture) return 0;
    VLBaseTexture* captured = g_capture.texture->GetTexture();
    GfxBaseTexture* source = captured ? captured->GetDeviceBaseTexture() : nullptr;
    if (!source || !MainDevice.device) return 0;
    GfxBlob* image = nullptr;
    if (D3DXSaveTextureToFileInMemory(&image, kGfxFileDds, source, nullptr) != kGfxOk || !image) return 0;
    GfxCubeTexture* compressed = nullptr;
    GfxResult made = D3DXCreateCubeTextureFromFileInMemoryEx(
        MainDevice.device, image->GetBufferPointer(), image->GetBufferSize(), kGfxDefault, kGfxDefault, 0, kGfxFmtDXT1,
        kGfxPoolManaged, kGfxDefault, kGfxDefault, 0, nullptr, nullptr, &compressed);
    image->Release();
    if (made != kGfxOk || !compressed) return 0;
    // Written under the data folder, where the probe's load finds it.
    std::string path = GetDataRoot();
    if (!path.empty() && path.back() != '/') path += '/';
    path += fileName;
    for (char& c : path)
        if (c == '\\') c = '/';
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    const GfxResult saved = D3DXSaveTextureToFileA(path.c_str(), kGfxFileDds, compressed, nullptr);
    compressed->Release();
    if (saved != kGfxOk) {
        ConsolePrint("Environment probes: the baked cube \"%s\" cannot be written\n", fileName);
        return 0;
    }
    // The probe takes the written cube as its texture.
    return LoadEnvProbeTexture(probe, fileName);
}

int32_t BakeMapEnvProbe(int32_t index, const int32_t* handles, int32_t last) {
    KLEnvProbe* probe = GetEnvProbe(index);
    if (!probe || !PrepareEnvProbeCapture(probe)) return 0;
    if (!probe->Render(handles, last)) {
        ReleaseEnvProbeCapture();
        return 0;
    }
    char name[64];
    if (!ZWFormatEnvMapName(name, sizeof name, probe->key)) return 0;
    return BakeEnvProbe(probe, name);
}

std::vector<int32_t> GatherRegionModelInstances(ZWMap& map, const int32_t* regions, int32_t count) {
    std::vector<int32_t> out;
    if (!regions || count <= 0) return out;
    for (uint32_t slot = 0; slot < g_ModelInstanceTable.highWater; ++slot) {
        const int32_t handle = ModelInstanceHandleFromRecord(&g_ModelInstanceTable.records[slot + 1]);
        Vec4 sphere;
        if (!handle || !IsModelInstanceAlive(handle) || !GetModelInstanceCentre(sphere, handle, 1)) continue;
        const int region = map.GetRegionAtFocus(MakeVec3(sphere.x, sphere.y, sphere.z));
        if (region < 0) continue;
        for (int32_t k = 0; k < count; ++k)
            if (regions[k] == region) {
                out.push_back(handle);
                break;
            }
    }
    return out;
}

int32_t CaptureEnvironmentMap(int32_t number, const int32_t* regions, int32_t count) {
    ZWMap* map = GetLiveMap();
    if (!map || !GetEnvProbe(number)) return 0;
    const std::vector<int32_t> handles = GatherRegionModelInstances(*map, regions, count);
    return BakeMapEnvProbe(number, handles.data(), int32_t(handles.size()) - 1);
}

void ReleaseEnvProbes() {
    ReleaseEnvProbeCapture();
    for (int32_t i = 1; i <= kEnvProbeSlots; ++i) {
        delete Slot(i);
        Slot(i) = nullptr;
    }
    delete g_defaultProbe;
    g_defaultProbe = nullptr;
    g_probeCount = 0;
}

void InitEnvProbes() {
    ReleaseEnvProbes();
    g_defaultProbe = new KLCubeEnvProbe;
    LoadEnvProbeTexture(g_defaultProbe, kDefaultEnvProbeFile);
}

KLEnvProbe* DefaultEnvProbe() { return g_defaultProbe; }
int32_t EnvProbeCount() { return g_probeCount; }

int32_t CollectFreeEnvProbeSlot() {
    FlushReleasedEnvProbes();
    for (int32_t i = 1; i <= kEnvProbeSlots; ++i)
        if (!Slot(i)) return i;
    return 0;
}

int32_t CreateCubeEnvProbe() {
    const int32_t index = CollectFreeEnvProbeSlot();
    if (!index) return 0;
    Slot(index) = new KLCubeEnvProbe;
    ++g_probeCount;
    return index;
}

void ReleaseEnvProbe(int32_t index) {
    if (!InRange(index) || !Slot(index)) return;
    if (Slot(index)->busy.load()) {
        Slot(index)->releasePending = 1;
        return;
    }
    DeleteSlot(index);
}

void FinishEnvProbeLoad(int32_t index) {
    if (InRange(index) && Slot(index)) Slot(index)->busy.store(0);
}

void FlushReleasedEnvProbes() {
    for (int32_t i = 1; i <= kEnvProbeSlots; ++i)
        if (Slot(i) && Slot(i)->releasePending && !Slot(i)->busy.load()) DeleteSlot(i);
}

bool CheckEnvProbeCube(const uint8_t* data, size_t size, std::string* error) {
    GfxDdsImage image;
    std::string reason;
    if (!data || !GfxReadDds(data, size, &image, &reason)) {
        if (error) *error = data ? reason : "no file";
        return false;
    }
    if (image.faces != 6) {
        if (error) *error = "not a cube map of six faces";
        return false;
    }
    if (!IsProbeFormat(image.format)) {
        if (error) *error = "a format no probe takes";
        return false;
    }
    return true;
}

int32_t LoadEnvProbeTexture(KLEnvProbe* probe, const char* fileName) {
    if (!probe) return 0;
    probe->ReleaseTexture();
    if (!fileName || !fileName[0]) return 0;
    std::vector<uint8_t> file;
    if (EngineFileReadWhole(fileName, file) != 1) {
        ConsolePrint("Environment probes: \"%s\" is missing\n", fileName);
        return 0;
    }
    std::string error;
    if (!CheckEnvProbeCube(file.data(), file.size(), &error)) {
        ConsolePrint("Environment probes: \"%s\" is refused: %s\n", fileName, error.c_str());
        return 0;
    }
    KLTextureDescription d;
    SetTextureDescription(&d, int32_t(kTexSourceCube), probe->GetWidth(), probe->GetHeight(),
                          int32_t(kGfxFmtA8R8G8B8), 8, 0);
    std::strncpy(d.nameBuffer, fileName, sizeof d.nameBuffer - 1);
    d.fileName = d.nameBuffer;
    probe->textureObject = new KLTextureObject(d);
    if (!probe->textureObject->GetTexture()) {
        probe->ReleaseTexture();
        return 0;
    }
    probe->textureHandle = probe->textureObject->GetTextureHandle();
    return probe->textureHandle ? 1 : 0;
}

void GetProbeFaceBasis(int32_t face, Vec3* look, Vec3* up) {
    static const float kLook[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    static const float kUp[6][3] = {{0, 1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {0, 1, 0}};
    const int32_t f = face < 0 || face > 5 ? 0 : face;
    if (look) *look = MakeVec3(kLook[f][0], kLook[f][1], kLook[f][2]);
    if (up) *up = MakeVec3(kUp[f][0], kUp[f][1], kUp[f][2]);
}

const Matrix4& GetProbeProjection() {
    if (!(g_probeCamera.valid & kProjectionValid)) {
        // The projection alone: BuildPerspectiveMatrix would take the range as the current view's.
        const float n = g_probeCamera.nearDistance, f = g_probeCamera.farDistance, depth = f / (f - n);
        g_probeCamera.projection = Matrix4{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, depth, 1.0f}, {0, 0, -n * depth, 0}}};
        g_probeCamera.valid |= kProjectionValid;
    }
    return g_probeCamera.projection;
}

const ViewVolume& GetProbeFaceVolume(int32_t face) {
    const int32_t f = face < 0 || face > 5 ? 0 : face;
    ViewVolume& v = g_probeCamera.volumes[f];
    v.view = GetProbeFaceView(f);
    v.second = v.view;
    BuildViewVolumePlanes(v, GetProbeProjection());
    return v;
}

void ResetProbeCameraRange() {
    if (g_probeCamera.nearDistance == kProbeNear && g_probeCamera.farDistance == kProbeFar) return;
    g_probeCamera.nearDistance = kProbeNear;
    g_probeCamera.farDistance = kProbeFar;
    g_probeCamera.valid &= ~kProjectionValid;
}

void SetProbeCameraPosition(float x, float y, float z, float w) {
    g_probeCamera.position[0] = x;
    g_probeCamera.position[1] = y;
    g_probeCamera.position[2] = z;
    g_probeCamera.position[3] = w;
    g_probeCamera.valid &= ~0x3Fu;
}

const Matrix4& GetProbeFaceView(int32_t face) {
    const int32_t f = face < 0 || face > 5 ? 0 : face;
    if (!(g_probeCamera.valid & (1u << f))) {
        Vec3 look, up;
        GetProbeFaceBasis(f, &look, &up);
        const Vec3 eye = MakeVec3(g_probeCamera.position[0], g_probeCamera.position[1], g_probeCamera.position[2]);
        BuildLookAtMatrix(Vec3Add(eye, look), g_probeCamera.views[f], eye, up);
        g_probeCamera.valid |= 1u << f;
    }
    return g_probeCamera.views[f];
}

void InstallEnvProbes() {
    g_ZWEnvProbeOps.holdsProbe = HoldsProbe;
    g_ZWEnvProbeOps.isBusy = IsBusy;
    g_ZWEnvProbeOps.destroy = Destroy;
    g_ZWEnvProbeOps.markForDeletion = MarkForDeletion;
    g_ZWEnvProbeOps.create = Create;
    g_ZWEnvProbeOps.place = Place;
    g_ZWEnvProbeOps.beginLoad = BeginLoad;
    g_ZWEnvProbeOps.endLoad = EndLoad;
    g_ZWRegionModelOps.loadEnvMap = LoadEnvMap;
    RegisterGameFlowStep(kStepsGameInit, InitEnvProbesStep, nullptr);
    RegisterGameFlowStep(kStepsGameShutdown, ReleaseEnvProbesStep, nullptr);
}
