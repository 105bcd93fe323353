#include "render/lighting/env_probes.h"

#include <cstring>
#include <vector>

#include "app/core/console.h"
#include "app/core/file_layer.h"
#include "game/game_flow.h"
#include "platform/gfx/dds_file.h"
#include "render/batch/batch_services.h"
#include "render/view.h"
#include "world/regions/region_model_creation.h"
#include "world/regions/region_small_ops.h"

namespace {

KLEnvProbe* g_defaultProbe = nullptr;
int32_t g_probeCount = 0;

struct ProbeCameraRecord {
    uint32_t valid = 0;  // bit i: face view i
    Matrix4 views[6] = {};
    float position[4] = {};
};
ProbeCameraRecord g_probeCamera;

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

int32_t KLCubeEnvProbe::Render(const int32_t*, int32_t) { return 0; }

void ReleaseEnvProbes() {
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
