#include "frontend/zept/sign_system.h"

#include <algorithm>
#include <cmath>

#include "app/core/console.h"
#include "frontend/flash/flash_movie.h"
#include "frontend/flash/flash_renderer.h"
#include "game/game_flow.h"
#include "platform/gfx/gfx_types.h"
#include "render/device_user.h"
#include "render/texture_object.h"
#include "script/script_value_block.h"
#include "world/labels.h"
#include "models/instances/model_transforms.h"
#include "render/lighting/game/game_pre_render.h"
#include "render/lighting/game/game_render_list.h"
#include "render/view.h"
#include "world/map.h"
#include "world/map_records.h"
#include "world/sections/map_data_store.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_parts.h"

// The label table of the live map's sign keys, made at the start of play.
void BuildLiveLabelTable();

namespace {

constexpr float kForgottenDistance = 1.0e10f;

int32_t ModelPartTexture(int32_t model) { return GetModelInstancePartTexture(ModelInstanceHandle(model), 0); }
void SetModelPartTexture(int32_t model, int32_t texture) {
    SetModelInstancePartTexture(ModelInstanceHandle(model), 0, texture);
}

bool IsSign(int32_t signId) {
    if (signId == 0 || signId == -1) return false;
    const char* text = g_SignSystemServices.signText ? g_SignSystemServices.signText(signId) : nullptr;
    return text && text[0];
}

void CreateSignResources(void*) {
    BuildLiveLabelTable();
    GameSigns().CreateResources();
}
void ReleaseSignResources(void*) { GameSigns().ReleaseResources(); }

void ForgetDeletedModel(ModelInstanceHandle handle) { GameSigns().ForgetModel(int32_t(handle)); }

FlashMovie& SignMovie() {
    static FlashMovie movie;
    return movie;
}
KLTextureObject g_slotTextures[kSignSlots];

}  // namespace

const char* SignTextOfLiveMap(int32_t signId) {
    ZWMap* map = GetLiveMap();
    // The text group (the top 8 bits) must name a display type of the sign table.
    if (!map || signId < 0 || (signId >> 24) >= GetLabelDisplayTypeCount()) return "";
    // The text in the game's language: the label table of the map's sign keys.
    return GetLabelText(signId);
}

int32_t ContentFlashLabel(const ZWRegionItem& item) {
    ZWMap* map = GetLiveMap();
    // A content item's region item carries the content's index; its record must still own the model.
    const ZWContent* c = map ? map->GetContent(int(item.user)) : nullptr;
    if (!c || int32_t(c->modelInstance) != item.value) return 0;
    return int32_t(c->words1[1]);
}

void BuildLiveLabelTable() {
    ZWMap* map = GetLiveMap();
    if (map && map->m_mapDataStore) BuildLabelTable(map->m_mapDataStore->signKeys);
}

void CreateSignMovie() {
    FlashRendererLock lock;
    FlashMovie& movie = SignMovie();
    if (!movie.CreateRenderer(true, kSignTextureSize, kSignTextureSize) || !movie.LoadFile("flash\\SignText") ||
        !movie.HasRoot()) {
        ConsolePrint("Sign: no sign movie \"flash\\SignText\"\n");
        return;
    }
    movie.QueueRestart();
    movie.QueuePlay();
    // Its first frame defines "SetSign": run it now, or the first sign's call would find no function.
    movie.Update(1.0f);
}

void ReleaseSignMovie() {
    SignMovie().Unload();
    for (KLTextureObject& t : g_slotTextures) t = KLTextureObject();
}

int32_t CreateSignSlotTexture(int32_t slot) {
    if (slot < 0 || slot >= kSignSlots || !MainDevice.device) return 0;
    KLTextureDescription d;
    SetTextureDescription(&d, kTexSourceParameters, kSignTextureSize, kSignTextureSize, int32_t(kGfxFmtA8R8G8B8), 1, 0);
    g_slotTextures[slot] = KLTextureObject(d);
    return g_slotTextures[slot].GetTexture() ? g_slotTextures[slot].GetTextureHandle() : 0;
}

KLTextureObject* SignSlotTextureObject(int32_t slot) {
    return slot >= 0 && slot < kSignSlots ? &g_slotTextures[slot] : nullptr;
}

int DrawSignIntoSlot(int32_t signId, int32_t slot, int32_t) {
    FlashMovie& movie = SignMovie();
    auto* renderer = dynamic_cast<QenFlashRenderer*>(movie.GetRenderer());
    if (slot < 0 || slot >= kSignSlots || !renderer || !renderer->RendersToTarget() || !movie.HasRoot()) return 0;
    // "SetSign" (the display name of the sign's text group, its text), as the map sends a sign.
    const char* text = g_SignSystemServices.signText ? g_SignSystemServices.signText(signId) : "";
    ScriptValueBlock args;
    args.Clear();
    args.AddString(GetLabelDisplayName(signId));
    args.AddString(text ? text : "");
    movie.CallFunction(nullptr, "ss", nullptr, "SetSign", &args, nullptr);
    movie.Update(1.0f);
    renderer->RetargetColour(&g_slotTextures[slot]);
    movie.Display();
    renderer->RetargetColour(nullptr);
    ConsolePrint("Sign: text id %X drawn into slot %d\n", uint32_t(signId), slot);
    return 1;
}

SignSystemServices g_SignSystemServices = {SignTextOfLiveMap, ModelPartTexture, SetModelPartTexture, CreateSignMovie,
                                           CreateSignSlotTexture, DrawSignIntoSlot, ContentFlashLabel};

void PreRenderSigns(const QenGameView& view) {
    constexpr int32_t kMaxSignItems = 256;
    SignItem items[kMaxSignItems];
    int32_t n = 0;
    ZWMap* map = GetLiveMap();
    if (map && g_SignSystemServices.contentSignId)
        for (int32_t r = 0; r < std::min(view.regionCount, kGameViewRegions); ++r) {
            int count = 0;
            const ZWRegionItem* list = map->GetAreaItems(view.regions[r], &count);
            for (int k = 0; list && k < count && n < kMaxSignItems; ++k) {
                if (list[k].value <= 0 || (list[k].flags & 0xFu) != 6) continue;
                const int32_t id = g_SignSystemServices.contentSignId(list[k]);
                Vec4 p{};
                if (id == 0 || !GetModelInstancePosition(ModelInstanceHandle(list[k].value), p)) continue;
                items[n++] = {list[k].value, id, {p.x, p.y, p.z, 0.0f}};
            }
        }
    const Matrix4& iv = CurrentView.inverseView;
    const Vec3 camera{iv.m[3][0], iv.m[3][1], iv.m[3][2], 0.0f};
    GameSigns().Update(items, n, camera);
}

QenSignSystem::QenSignSystem() { std::fill(m_fixed, m_fixed + kSignSlots, -1); }

int32_t QenSignSystem::ReleaseDeviceObjects(int32_t) { return 1; }

void QenSignSystem::CreateDeviceObjects() {
    for (SignSlot& slot : m_slots) {
        slot.redraw = 1;
        slot.signId = 0;
    }
}

void QenSignSystem::CreateResources() {
    if (!m_resourcesPending) return;
    if (g_SignSystemServices.createMovie) g_SignSystemServices.createMovie();
    for (int32_t i = 0; i < kSignSlots; ++i)
        m_slots[i].texture = g_SignSystemServices.createSlotTexture ? g_SignSystemServices.createSlotTexture(i) : 0;
    m_resourcesPending = 0;
}

void QenSignSystem::ReleaseResources() {
    for (SignSlot& slot : m_slots) slot = SignSlot();
    m_candidateCount = 0;
    m_resourcesPending = 1;
    if (g_SignSystemServices.createMovie == CreateSignMovie) ReleaseSignMovie();
}

void QenSignSystem::SetFixedSigns(const int32_t ids[kSignSlots]) {
    for (int32_t i = 0; i < kSignSlots; ++i) {
        if (m_fixed[i] != ids[i]) m_slots[i].redraw = 1;
        m_fixed[i] = ids[i];
    }
}

void QenSignSystem::Offer(int32_t model, int32_t signId, float distance) {
    if (m_candidateCount < kSignSlots) {
        m_candidates[m_candidateCount++] = {model, signId, distance};
        return;
    }
    // The farthest, the first of equal ones; a distance below 0 (or not a number) counts as 0.
    auto d = [](float v) { return v > 0.0f ? v : 0.0f; };
    int32_t far = 0;
    for (int32_t i = 1; i < kSignSlots; ++i)
        if (d(m_candidates[i].distance) > d(m_candidates[far].distance)) far = i;
    if (d(distance) < d(m_candidates[far].distance)) m_candidates[far] = {model, signId, distance};
}

void QenSignSystem::Assign(SignSlot& slot, const Candidate& c) {
    const SignSystemServices& s = g_SignSystemServices;
    if (slot.model && s.setPartTexture) s.setPartTexture(slot.model, slot.previousTexture);
    const int32_t current = s.partTexture ? s.partTexture(c.model) : 0;
    // A model that already shows a slot texture (kept in its slot) keeps the texture it had before.
    slot.previousTexture = current == slot.texture && slot.texture ? slot.previousTexture : current;
    if (slot.model != c.model || slot.signId != c.signId) slot.redraw = 1;
    slot.model = c.model;
    slot.signId = c.signId;
    if (s.setPartTexture) s.setPartTexture(c.model, slot.texture);
}

void QenSignSystem::Draw(SignSlot& slot, int32_t signId, int32_t index) {
    // A slot without its texture is not drawn into.
    if (slot.texture && g_SignSystemServices.drawSign && g_SignSystemServices.drawSign(signId, index, slot.texture))
        ++m_draws;
    slot.redraw = 0;
}

void QenSignSystem::Update(const SignItem* items, int32_t count, const Vec3& camera) {
    if (m_resourcesPending) return;
    if (m_fixed[0] != -1) {
        for (int32_t i = 0; i < kSignSlots; ++i)
            if (m_fixed[i] != -1 && (m_slots[i].redraw || m_redrawAll)) Draw(m_slots[i], m_fixed[i], i);
        m_redrawAll = 0;
        return;
    }
    for (int32_t i = 0; i < count; ++i)
        if (items[i].model > 0 && IsSign(items[i].signId))
            Offer(items[i].model, items[i].signId, std::sqrt(Vec3DistanceSquared(camera, items[i].position)));
    bool used[kSignSlots] = {};
    // Keep: a sign still among the nearest stays in its slot.
    for (SignSlot& slot : m_slots) {
        const int32_t kept = slot.signId;
        slot.signId = 0;
        for (int32_t c = 0; c < m_candidateCount; ++c) {
            if (used[c] || slot.model <= 0 || m_candidates[c].model != slot.model) continue;
            slot.signId = kept;
            Assign(slot, m_candidates[c]);
            used[c] = true;
            break;
        }
    }
    // Place: the others take the first free slots.
    for (int32_t c = 0; c < m_candidateCount; ++c) {
        if (used[c]) continue;
        for (SignSlot& slot : m_slots) {
            if (slot.signId != 0) continue;
            Assign(slot, m_candidates[c]);
            break;
        }
    }
    for (int32_t i = 0; i < kSignSlots; ++i)
        if ((m_slots[i].redraw || m_redrawAll) && m_slots[i].signId) Draw(m_slots[i], m_slots[i].signId, i);
    m_redrawAll = 0;
    m_candidateCount = 0;
}

void QenSignSystem::ForgetModel(int32_t model) {
    for (SignSlot& slot : m_slots)
        if (slot.model == model) slot.model = slot.signId = 0;
    for (int32_t i = 0; i < m_candidateCount; ++i)
        if (m_candidates[i].model == model) m_candidates[i] = {0, 0, kForgottenDistance};
}

QenSignSystem& GameSigns() {
    static QenSignSystem signs;
    return signs;
}

void InstallSignSystem() {
    GameSigns();
    g_GamePreRenderServices.preRenderSigns = PreRenderSigns;
    RegisterGameFlowStep(kStepsStartOfPlay, CreateSignResources, nullptr);
    RegisterGameFlowStep(kStepsGameShutdown, ReleaseSignResources, nullptr);
    SetModelInstanceDeletionCallback(ForgetDeletedModel);
}

void UninstallSignSystem() {
    g_GamePreRenderServices.preRenderSigns = nullptr;
    UnregisterGameFlowStep(kStepsStartOfPlay, CreateSignResources, nullptr);
    UnregisterGameFlowStep(kStepsGameShutdown, ReleaseSignResources, nullptr);
    SetModelInstanceDeletionCallback(nullptr);
}
