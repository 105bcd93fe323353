#include "gameplay/item_preview.h"

#include <cmath>
#include <cstdio>

#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "frontend/flash/flash_renderer.h"
#include "game/game_flow.h"
#include "gameplay/collectables.h"
#include "gameplay/inventory.h"
#include "gameplay/item_table.h"
#include "models/content_models.h"
#include "models/drawing/model_shading.h"
#include "models/drawing/model_submission.h"
#include "models/instances/model_parts.h"
#include "models/instances/model_transforms.h"
#include "platform/gfx/gfx_types.h"
#include "player/player_record.h"
#include "render/batch/batch_lists.h"
#include "render/batch/scene_submission.h"
#include "render/device_user.h"
#include "render/light_set.h"
#include "render/lighting/deferred_renderer.h"
#include "render/lighting/game/game_pre_render.h"
#include "render/lighting/omni_lights.h"
#include "render/view.h"
#include "script/game/game_function_owners.h"
#include "world/game_map.h"
#include "world/map.h"

float g_PreviewSpinDegrees = 0.0f;

namespace {
constexpr int kItemAssetKind = 5;
constexpr uint32_t kBorrowedLightFlags = 37008;
}  // namespace

float PreviewCameraDistance(float radius, float centreToPosition, float fieldOfViewDegrees) {
    const float half = fieldOfViewDegrees * 0.5f * 0.017453292f;
    return (radius + (centreToPosition - radius) * 0.5f) / std::tan(half) + 1.0f;
}

float AdvancePreviewSpin(float degrees) {
    degrees += 2.0f;
    if (degrees >= 360.0f) degrees -= 360.0f;
    return degrees;
}

void InventoryPreview::Construct() {
    Reset();
    cameraPoint = MakeVec3(1.0f, 0.0f, 20.0f);
    fieldOfView = 45.0f;
    height = 20.0f;
    sideOffset = 0.0f;
    followed = -1;
}

void InventoryPreview::Reset() {
    asset = nullptr;
    assetReference = -1;
    if (model) DeleteModelInstance(model);
    model = 0;
    if (lightIndex >= 0 && lightIndex < kLightSetRecords) {
        LightRecord& l = g_LightSet.records[lightIndex];
        l.viewMask = 0xFFFFFFFFu;
        l.Enable(0);  // off, validated, a new stamp
    }
    lightIndex = -1;
    active = false;
    resetRequested = false;
}

const ZWAsset* InventoryPreview::SetAsset(QenMap& map, int32_t reference) {
    active = false;
    const ZWAsset* found = reference >= 0 ? map.GetAssetOfKind(kItemAssetKind, reference) : nullptr;
    if (!found) return nullptr;
    if (model) DeleteModelInstance(model);
    model = LoadAssetModelCopy(map, reference);
    // Out of the world's views: only the preview's draw shows it.
    if (model) SetModelInstanceHidden(model, 1), SetModelInstanceShadowExcluded(model, 1);
    asset = found;
    assetReference = reference;
    resetRequested = false;
    return found;
}

void InventoryPreview::FollowSelection(QenMap& map, int32_t selectedReference) {
    if (selectedReference == followed) return;
    const int32_t before = followed;
    followed = selectedReference;
    if (selectedReference >= 0) {
        if (selectedReference != assetReference && !SetAsset(map, selectedReference)) RequestReset();
    } else if (before >= 0 && assetReference == before) {
        RequestReset();
    }
}

bool InventoryPreview::CreateTargets() {
    if (targetsCreated) return true;
    if (!MainDevice.device) return false;
    KLTextureDescription desc;
    SetTextureDescription(&desc, kTexSourceParameters, kSize, kSize, int32_t(kGfxFmtA8R8G8B8), 1, 0);
    texture = KLTextureObject(desc);
    if (!texture.GetTexture()) return false;
    if (!renderer) renderer = new KLDeferredRenderer;
    renderer->CreateTargets(
        KLDeferredViewDesc(kDeferredViewNoExtras | kDeferredViewNoObjects, kSize, kSize, 4, nullptr));
    if (!renderer->DepthTexture().GetTexture() || !renderer->ColourTexture(0).GetTexture()) {
        renderer->ReleaseTargets();
        texture = KLTextureObject();
        return false;
    }
    renderer->SetOutputTexture(texture, nullptr);
    targetsCreated = true;
    return true;
}

void InventoryPreview::Release() {
    Reset();
    if (renderer) renderer->ReleaseTargets();
    delete renderer;
    renderer = nullptr;
    texture = KLTextureObject();
    targetsCreated = false;
}

int32_t InventoryPreview::GetTextureHandle() { return targetsCreated ? texture.GetTextureHandle() : 0; }

int InventoryPreview::Render() {
    if (resetRequested) Reset();
    if (!CreateTargets() || !asset) return 0;
    // A light of the set that is off, searched from the top; none free: the next frame tries again.
    if (lightIndex < 0) {
        for (int32_t i = kLightSetRecords - 1; i >= 0 && lightIndex < 0; --i)
            if (g_LightSet.records[i].flags & kLightFlagOff) {
                LightRecord& l = g_LightSet.records[i];
                l.Enable(1);
                l.flags = kBorrowedLightFlags;
                lightIndex = i;
            }
        if (lightIndex < 0) return 0;
    }
    // A model that went (its table emptied with the play) draws nothing.
    if (!model || !IsModelInstanceAlive(model)) return 0;

    // The camera by the model's size: its bounds' centre and radius against its position.
    Vec4 max{}, min{}, position{};
    GetModelInstanceBounds(model, max, min);
    GetModelInstancePosition(model, position);
    const Vec3 centre = MakeVec3((max.x + min.x) * 0.5f, (max.y + min.y) * 0.5f, (max.z + min.z) * 0.5f);
    const float radius = Vec3Length(MakeVec3(max.x - min.x, max.y - min.y, max.z - min.z)) * 0.5f;
    const float d = Vec3Length(Vec3Sub(centre, MakeVec3(position.x, position.y, position.z)));
    const float t = PreviewCameraDistance(radius, d, fieldOfView);
    lastDistance = t;
    cameraPoint = MakeVec3(centre.x + t, centre.y + sideOffset, centre.z - height);

    LightRecord& light = g_LightSet.records[lightIndex];
    light.SetKind(kLightOmni, kLightMask);
    light.SetPlacement(Vec4{cameraPoint.x, cameraPoint.y, cameraPoint.z, 1.0f}, Vec4{1, 1, 1, 1}, Vec4{1, 1, 1, 1},
                       Vec4{0, 0, 1, 0}, t, 2.5f * t);
    light.viewMask = kLightMask;
    const uint32_t passMask = LightPassMask, sources = LightListSources;
    LightPassMask = kLightMask;
    LightListSources = 2;

    // The turn: about the vertical, the model tipped by 90 degrees.
    g_PreviewSpinDegrees = AdvancePreviewSpin(g_PreviewSpinDegrees);
    SetModelInstanceRotationDegrees(model, MakeVec3(90.0f, 0.0f, g_PreviewSpinDegrees));

    const KLViewState saved = CurrentView;
    BuildPerspectiveMatrix(CurrentView.projection, fieldOfView * 0.017453292f, 1.0f, saved.nearDistance, 2.5f * t);
    SetViewCamera(cameraPoint, centre, MakeVec3(0.0f, 0.0f, -1.0f));
    renderer->BeginGBuffer(RenderClearParams{3, {0, 0, 0, 0}, 1.0f, 0});
    const int32_t gbuffer = ModelShading.deferredGBuffer;
    ModelShading.deferredGBuffer = 1;
    BeginSceneSubmission();
    ++ModelViewFrame;
    RegisterModelShading();
    SetModelInstanceHidden(model, 0);
    const int submitted = SubmitModelInstance(model) ? 1 : 0;
    BuildBatchListsFromSubmittedModels();
    if (GetBatchList(kBatchListOpaque).count) RenderOpaqueBatches();
    if (GetBatchList(kBatchListAlpha).count) RenderAlphaDeferredBatches();
    if (GetBatchList(kBatchListAdditive).count) RenderAdditiveDeferredBatches();
    EmptyBatchLists();
    SetDefaultRenderStates();
    ModelShading.deferredGBuffer = gbuffer;
    SetModelInstanceHidden(model, 1);
    renderer->EndGBuffer();
    renderer->BeginLighting(1.0f);
    renderer->EndLighting();

    CurrentView = saved;
    SetViewMatrix(saved.view);
    CurrentView.projection = saved.projection;
    LightPassMask = passMask;
    LightListSources = sources;
    light.viewMask = 0xFFFFFFFFu;
    drawn += submitted;
    return submitted;
}

InventoryPreview& GameInventoryPreview() {
    static InventoryPreview preview;
    return preview;
}

namespace item_preview_install {

QenMap* LiveMap() { return dynamic_cast<QenMap*>(GetLiveMap()); }

int StartAsset(const char* group, const char* name) {
    InventoryPreview& p = GameInventoryPreview();
    QenMap* map = LiveMap();
    const int32_t ref = map && group && name ? FindItemAssetRef(*map, group, name) : -1;
    if (ref < 0 || !p.SetAsset(*map, ref)) {
        p.RequestReset();
        return 0;
    }
    p.CreateTargets();
    ConsolePrint("Preview: \"%s\" \"%s\" started (model %s)\n", group, name, p.model ? "loaded" : "missing");
    return p.GetTextureHandle();
}

// A collectable's item: the asset its record names.
int StartCollectible(int index) {
    const CollectableRecord* r = QenCollectables::Get().GetRecord(index);
    return r && r->assetGroup[0] ? StartAsset(r->assetGroup, r->assetName) : 0;
}

bool Loaded() { return GameInventoryPreview().IsLoaded(); }
void Stop() {
    if (GameInventoryPreview().asset) GameInventoryPreview().RequestReset();
}
// The inventory's selected entry: its content item's asset.
int32_t SelectedItemAsset() {
    const Inventory& inv = g_Player.inventory;
    const ZWContent* c = inv.selection >= 0 ? InventoryOps::EntryContent(inv, inv.selection) : nullptr;
    return c ? c->assetRef : -1;
}

void Render() {
    InventoryPreview& p = GameInventoryPreview();
    if (QenMap* map = LiveMap()) p.FollowSelection(*map, SelectedItemAsset());
    p.Render();
}
int32_t TextureHandle() { return GameInventoryPreview().GetTextureHandle(); }

int DebugPreviewCommand(const char* args, void*) {
    char group[64] = {}, name[64] = {};
    if (!args || std::sscanf(args, "%63s %63s", group, name) != 2) return 1;
    InventoryPreview& p = GameInventoryPreview();
    QenMap* map = LiveMap();
    const int32_t ref = map ? FindItemAssetRef(*map, group, name) : -1;
    if (ref < 0 || !p.SetAsset(*map, ref)) {
        p.Reset();
        ConsolePrint("Preview: no asset \"%s\" \"%s\"\n", group, name);
    } else {
        p.active = true;
        ConsolePrint("Preview: showing \"%s\" \"%s\"\n", group, name);
    }
    return 1;
}
KSLConsoleCallback s_debugPreview("qenta.debugpreviewmodel", DebugPreviewCommand);

}  // namespace item_preview_install

void InstallInventoryPreview() {
    using namespace item_preview_install;
    GameInventoryPreview().Construct();
    g_ScriptGameOwners.preview = {StartCollectible, StartAsset, Loaded, Stop};
    g_GamePreRenderServices.renderItemPreview = item_preview_install::Render;
    ReplaceFlashTextureHook(-1, TextureHandle);
    RegisterConsoleHandler(&s_debugPreview);
    // Its model goes with the play; its targets with the game.
    RegisterGameFlowStep(kStepsResetPlaySession, [](void*) {
        GameInventoryPreview().Reset();
        GameInventoryPreview().followed = -1;
    }, nullptr);
    RegisterGameFlowStep(kStepsReturnToMainMenu, [](void*) { GameInventoryPreview().Reset(); }, nullptr);
    RegisterGameFlowStep(kStepsGameShutdown, [](void*) { GameInventoryPreview().Release(); }, nullptr);
}
