#include "world/game_map.h"

#include <algorithm>
#include <cstring>

#include "app/core/engine_locks.h"
#include "game/acts.h"
#include "world/labels.h"
#include "world/uid_table.h"
#include "world/regions/region_staging.h"
#include "world/sections/map_data.h"
#include "world/sections/map_data_store.h"

QenMapGameServicesTable g_QenMapGameServices = {};

namespace {

constexpr int kItemKindList = 5;
constexpr uint32_t kLinkTableSoundSource = 12;

// Bounded "name" + suffix into a key field.
void MakeKey(char* out, size_t outSize, const char* name, size_t nameField, const char* suffix) {
    size_t n = strnlen(name, nameField);
    size_t s = std::strlen(suffix);
    if (n + s + 1 > outSize) n = outSize - s - 1;
    std::memcpy(out, name, n);
    std::memcpy(out + n, suffix, s + 1);
}

// Inserts value into list (count entries, capacity max) before the first entry whose key is
// greater than key; equal keys keep their order. False when the list is full.
template <class T, class Key>
bool InsertOrdered(T* list, int32_t& count, int max, const T& value, int32_t key, Key keyOf) {
    if (count >= max) return false;
    int at = count;
    for (int i = 0; i < count; ++i)
        if (keyOf(list[i]) > key) {
            at = i;
            break;
        }
    for (int i = count; i > at; --i) list[i] = list[i - 1];
    list[at] = value;
    ++count;
    return true;
}

}  // namespace

void QenDefaultWaterSpray(float v[52]) {
    const float values[52] = {0.7f,   0.7f,   0.7f,   0.3f,   0.3f,   0.3f,  1.0f,  0.5f,  180.0f, 180.0f, 1.0f,
                              750.0f, 25.0f,  100.0f, 0.25f,  0.8f,   0.05f, 200.0f, 200.0f, 200.0f, 1.0f, 0.0f,
                              25.0f,  150.0f, 0.2f,   0.2f,   0.01f,  25.0f, 25.0f, 25.0f, 1.0f,   0.0f,   25.0f,
                              100.0f, 0.3f,   0.5f,   0.02f,  200.0f, 200.0f, 140.0f, 1.0f, 0.0f,   25.0f,  200.0f,
                              0.25f,  0.55f,  0.01f,  200.0f, 200.0f, 100.0f, 0.0f,  0.0f};
    std::memcpy(v, values, sizeof values);
}

void QenDefaultNpcSettings(float v[7]) {
    const float values[7] = {100.0f, 0.2f, 50.0f, 0.05f, 25.0f, 0.05f, 1.0f};
    std::memcpy(v, values, sizeof values);
}

QenMap::QenMap() {
    // The base constructor ran the base reset; the game records start from their defaults.
    QenDefaultWaterSpray(m_waterSpray);
    SetGameDefaults();
}

QenMap::~QenMap() {
    // The builder thread calls the game's virtual operations: it ends before the game records go.
    StopModelBuilder();
}

void QenMap::SetGameDefaults() { QenDefaultNpcSettings(m_npcSettings); }

QenAreaGameData* QenMap::Area(int area) {
    if (area < 0 || area >= kZWMaxAreas) return nullptr;
    if (!m_areas[area]) m_areas[area].reset(new (std::nothrow) QenAreaGameData);
    return m_areas[area].get();
}

void QenMap::Destroy() {
    ScopedLock lock(MapLock);
    ZWMap::Destroy();
}

void QenMap::Reset() {
    ZWMap::Reset();
    ResetGameRecords();
    m_actorAssets.clear();
}

void QenMap::AddGameWantedAssets(IdBitSet& set) {
    for (uint32_t id : m_actorAssets) IdBitSetAdd(set, id);
}

QenCameraListRecord::QenCameraListRecord() {
    words[9] = 1;
    const float f[3] = {45.0f, 500.0f, 2200.0f};
    std::memcpy(words + 11, f, sizeof f);
    words[14] = uint32_t(-1);
    words[15] = 1;
}

void QenMap::ResetGameRecords() {
    m_items.clear();
    m_assetItems.clear();
    m_gameArray.clear();
    for (QenGameRecord& r : m_gameRecords) r.entries.clear();
    for (auto& a : m_areas)
        if (a) {
            a->texts.clear();
            a->itemTexts.clear();
        }
}

void QenMap::ClearContents() {
    ZWMap::ClearContents();
    m_items.clear();
    m_assetItems.clear();
    m_npcs.clear();
    m_inventories.clear();
    m_flashLights.clear();
    m_presets.clear();
    m_gameArray.clear();
    for (QenGameRecord& r : m_gameRecords) r = QenGameRecord{};
    m_gameRecords.clear();
    m_furtherGameRecords.clear();
    m_cameraList.clear();
    SetGameDefaults();
    for (auto& a : m_areas) a.reset();
}

void QenMap::ResolveGameLinks() {
    LinkTextEntryOwners();
    LinkItemTextEntries();
    LinkItemsToAssets();
}

int QenMap::CollisionLayer(uint32_t flags, const char* assetName) {
    int layer = 13;
    if (flags & (1u << 26)) layer = 24;
    else if (flags & (1u << 30)) layer = 27;
    if (assetName) {
        size_t n = ZWNameLen(assetName);
        const char* file = assetName;
        for (size_t k = 0; k < n; ++k)
            if (assetName[k] == '\\') file = assetName + k + 1;
        if (size_t(file - assetName) + 9 <= n && std::strncmp(file, "Cat-grab-", 9) == 0) layer = 25;
    }
    return layer;
}

void QenMap::SetupObjectFromAsset(const ZWAsset* asset, void* description) {
    ZWMap::SetupObjectFromAsset(asset, description);
    if (!asset || !description) return;
    static_cast<ZWObjectDescription*>(description)->collisionLayer = CollisionLayer(asset->flags, asset->name);
}

void QenMap::MarkUnusedSounds(uint32_t groupMask, int area) {
    const uint32_t mask[kZWSoundGroups / 32] = {groupMask, 0, 0, 0};
    MarkAreaSoundUse(mask, area);
}

void QenMap::MarkAreaSoundUse(const uint32_t mask[kZWSoundGroups / 32], int area) {
    std::vector<uint32_t> refs;
    refs.reserve(m_items.size());
    for (const ItemDef& item : m_items) refs.push_back(item.words[kItemDefSoundWord]);
    MarkUnusedSoundGroups(mask, area, refs.data(), refs.size());
}

void QenMap::LinkTextEntryOwners() {
    QenAreaGameData* a = CurrentGameArea();
    if (!a) return;
    std::vector<QenTextEntry>& t = a->texts;
    for (QenTextEntry& e : t) e.childCount = 0, e.pageCount = 0, e.depth = -1;
    const int count = int(t.size());
    for (int j = 0; j < count; ++j) {
        QenTextEntry& e = t[size_t(j)];
        MakeKey(e.titleKey, sizeof e.titleKey, e.name, sizeof e.name, "_TITLE");
        MakeKey(e.bodyKey, sizeof e.bodyKey, e.name, sizeof e.name, "_BODY");
        int owner = e.ownerUid == 0 || e.ownerUid == 0xFFFFFFFFu ? -1 : UidTableFind(kUidGameText, m_currentArea, e.ownerUid);
        e.owner = owner >= 0 && owner < count ? owner : -1;
        if (e.owner < 0) {
            e.depth = 0;
            continue;
        }
        QenTextEntry& o = t[size_t(e.owner)];
        if (e.type == 2) {
            uint32_t page[7] = {e.valueA, e.values[0], e.values[1], e.values[2], e.values[3], e.valueB, uint32_t(e.orderKey)};
            struct Page {
                uint32_t w[7];
            };
            Page p;
            std::memcpy(p.w, page, sizeof page);
            InsertOrdered(reinterpret_cast<Page*>(o.pages), o.pageCount, kQenMaxTextPages, p, e.orderKey,
                          [](const Page& q) { return int32_t(q.w[6]); });
        } else {
            InsertOrdered(o.children, o.childCount, kQenMaxTextChildren, int32_t(j), e.orderKey,
                          [&](int32_t c) { return t[size_t(c)].orderKey; });
        }
    }
    for (bool changed = true; changed;) {
        changed = false;
        for (QenTextEntry& e : t)
            if (e.depth == -1 && e.owner >= 0 && t[size_t(e.owner)].depth >= 0) {
                e.depth = t[size_t(e.owner)].depth + 1;
                changed = true;
            }
    }
}

void QenMap::LinkItemTextEntries() {
    QenAreaGameData* a = CurrentGameArea();
    if (!a) return;
    std::vector<QenItemTextEntry>& t = a->itemTexts;
    for (QenItemTextEntry& e : t) e.childCount = 0, e.owner = -1;
    for (size_t i = 0; i < t.size(); ++i) {
        int owner = UidTableFind(kUidGameItemText, m_currentArea, t[i].ownerUid);
        if (owner < 0 || size_t(owner) >= t.size()) continue;
        t[i].owner = owner;
        QenItemTextEntry& o = t[size_t(owner)];
        if (o.childCount < kQenMaxItemTextChildren) o.children[o.childCount++] = int32_t(i);
    }
}

void QenMap::LinkItemsToAssets() {
    m_assetItems.clear();
    for (size_t i = 0; i < m_items.size(); ++i) {
        int32_t ref = int32_t(m_items[i].words[0]);
        if (ref < 0) continue;
        ZWAsset* asset = GetAssetOfKind(kItemKindList, ref);
        if (!asset) continue;
        ZWAssetGroup* g = GetAssetGroup(ref >> 16);
        uint32_t id = uint32_t(ref >> 16) << 16 | uint32_t(g->IndexOfAsset(asset));
        auto it = std::find_if(m_assetItems.begin(), m_assetItems.end(), [&](const auto& p) { return p.first == id; });
        if (it != m_assetItems.end()) it->second = int32_t(i);
        else m_assetItems.emplace_back(id, int32_t(i));
    }
}

int32_t QenMap::ItemAssetOf(int32_t item) const {
    for (const auto& p : m_assetItems)
        if (p.second == item && item >= 0) return int32_t(p.first);
    return -1;
}

int QenMap::AssetItemIndex(const ZWAsset* asset) const {
    if (!asset) return -1;
    for (int g = 0; g < kZWAssetGroups; ++g) {
        int i = m_assetGroups[g].IndexOfAsset(asset);
        if (i < 0) continue;
        uint32_t id = uint32_t(g) << 16 | uint32_t(i);
        for (const auto& p : m_assetItems)
            if (p.first == id) return p.second;
        return -1;
    }
    return -1;
}

void QenMap::LoadAssetItemTextures(int group, int asset) {
    ZWAssetGroup* g = GetAssetGroup(group);
    const ZWAsset* a = g ? g->GetAsset(asset) : nullptr;
    int item = AssetItemIndex(a);
    if (!a || item < 0 || size_t(item) >= m_items.size()) return;
    ItemDef& d = m_items[size_t(item)];
    if (d.words[kItemDefInventoryRefWord] == d.words[0]) return;
    // The asset record keeps its file name; the full path lies with the map data.
    char name[256], first[256], second[256];
    const ZWMapDataStore* store = m_mapDataStore;
    const ZWAssetExtra* extra = store && group < int(std::size(store->assetExtras)) &&
                                        size_t(asset) < store->assetExtras[group].size()
                                    ? &store->assetExtras[group][size_t(asset)]
                                    : nullptr;
    if (extra && extra->path[0]) ZWCopyName(name, sizeof name, extra->path, sizeof extra->path);
    else ZWCopyName(name, sizeof name, a->name);
    if (!ZWMakeInventoryTextureNames(name, first, second, sizeof first)) return;
    if (!g_QenMapGameServices.findLoadedTexture) return;
    d.words[kItemDefInventoryRefWord - 2] = g_QenMapGameServices.findLoadedTexture(first);
    d.words[kItemDefInventoryRefWord - 1] = g_QenMapGameServices.findLoadedTexture(second);
}

int QenMap::GetContentItemClass(int i) {
    const ZWContent* c = GetContent(i);
    if (!c) return -1;
    int item = AssetItemIndex(GetAssetOfKind(kItemKindList, c->assetRef));
    if (item < 0 || size_t(item) >= m_items.size()) return -1;
    return int32_t(m_items[size_t(item)].words[kItemDefClassWord]);
}

void QenMap::LinkListEntries() {
    for (QenCharacterDef& d : m_npcs) d.teamIndex = -1;
    const QenAreaGameData* a = CurrentGameArea();
    if (!a) return;
    for (size_t i = 0; i < a->teams.size(); ++i)
        for (uint32_t uid : a->teams[i].npcs) {
            const int k = FindIndexByUidAnyArea(kUidGameMapWide, uid);
            if (k >= 0 && size_t(k) < m_npcs.size()) m_npcs[size_t(k)].teamIndex = int32_t(i);
        }
}

void QenMap::RemoveIndexedEntry(uint32_t value, int index, uint32_t handle) {
    if (QenMapGameHooks.indexedEntryRemoved) QenMapGameHooks.indexedEntryRemoved(index, value);
    for (int i = 0; i < GetContentCount(); ++i) {
        if (GetContentItemClass(i) != 3) continue;
        ZWContent* c = GetContent(i);
        // Two short lists: a 16-bit count then at most six 16-bit entries, in the runtime block.
        for (int l = 0; l < 2; ++l) {
            uint16_t* list = reinterpret_cast<uint16_t*>(c->runtimeBlock1 + 16 * l);
            uint16_t n = std::min<uint16_t>(list[0], 6);
            uint16_t out = 0;
            for (uint16_t k = 0; k < n; ++k) {
                uint16_t v = list[1 + k];
                if (v == uint16_t(index)) continue;
                list[1 + out++] = v > uint16_t(index) ? uint16_t(v - 1) : v;
            }
            list[0] = out;
        }
    }
    ReleaseModelHandle(handle);
}

int QenMap::IsContentItemInUse(int item) {
    const ZWContent* c = GetContent(item);
    if (!c || (c->flags & 0x8u)) return 0;
    ZWAsset* asset = GetAssetOfKind(kItemKindList, c->assetRef);
    if (!asset) return -1;
    if (asset->flags & (1u << 18)) return 0;
    return 1;
}

int QenMap::GetCharacterClass(int, int definition) {
    if (definition < 0 || size_t(definition) >= m_npcs.size()) return -1;
    const QenCharacterDef& d = m_npcs[size_t(definition)];
    if (strncmp(d.Name(), "Marra", 32) == 0) return 0;
    int32_t kind = -1;
    if (const QenAreaGameData* a = CurrentGameArea())
        for (const QenTeamRecord& t : a->teams)
            if (std::find(t.npcs.begin(), t.npcs.end(), d.Uid()) != t.npcs.end()) kind = t.kind;
    const int32_t sub = int32_t(d.words[11]);
    switch (kind) {
    case 2:
    case 4: return 2;
    case 3: return sub >= 0 && sub <= 4 ? 13 : (sub >= 5 && sub <= 9 ? 14 : 15);
    case 5: return 4;
    case 7: return sub == 0 ? 6 : sub == 1 ? 9 : sub == 2 ? 10 : sub == 3 ? 11 : 12;
    case 8: return 5;
    case 9: return 12;
    default: return -1;
    }
}

int QenMap::IsRegionDataLoaded(int r) const {
    return r >= 0 && r < m_regionCount ? (MapDataLoaded ? 1 : 0) : 0;
}

void QenMap::GetSplineKnot(int definition, Vec4& position, Vec4& tangent1, Vec4& tangent2, uint32_t words[3]) {
    position = tangent1 = tangent2 = {};
    if (definition < 0 || size_t(definition) >= m_npcs.size()) return;
    const QenCharacterDef& d = m_npcs[size_t(definition)];
    if (words) std::memcpy(words, d.pathWords, sizeof d.pathWords);
    if (d.currentKnot < 0 || size_t(d.currentKnot) >= d.path.size()) return;
    const QenSplineKnotRuntime& k = d.path[size_t(d.currentKnot)];
    position = k.position, tangent1 = k.tangent1, tangent2 = k.tangent2;
}

void QenMap::RebuildPresetLinks() {
    QenAreaGameData* a = CurrentGameArea();
    if (!a) return;
    const int area = m_currentArea;
    const int instances = std::max(m_presetRefs.count[area], 0);
    a->presetLinks.assign(size_t(instances), {});
    auto add = [&](uint32_t instanceUid, uint32_t table, uint32_t uid) {
        if (instanceUid == 0 || instanceUid == 0xFFFFFFFFu) return;
        int i = UidTableFind(kUidPresetRef, area, instanceUid);
        if (i < 0 || i >= instances) return;
        a->presetLinks[size_t(i)].push_back(table);
        a->presetLinks[size_t(i)].push_back(uid);
    };
    for (int r = 0; r < m_regionCount; ++r) {
        const ZWRegion* region = GetRegion(r);
        if (!region) continue;
        for (const int32_t& k : region->content)
            if (const ZWContent* c = m_content.At(area, k)) add(c->lastWord, kUidContent, c->uid);
        for (const int32_t& k : region->particleSystems)
            if (const ZWParticleSystemInstance* p = m_particleSystems.At(area, k)) add(p->word, kUidParticleSystem, p->uid);
        for (const int32_t& k : region->sounds)
            if (const ZWSoundRecord* s = m_sounds.At(area, k)) add(s->fileValue2, kLinkTableSoundSource, s->uid);
        for (const int32_t& k : region->constraints)
            if (const ZWConstraint* c = m_constraints.At(area, k)) add(c->tag, kUidConstraint, c->uid);
        for (const int32_t& k : region->lights)
            if (const ZWLight* l = m_lights.At(area, k))
                if (l->region == r) add(l->PresetInstanceUid(), kUidLight, l->uid);
    }
}

QenMapPhysicsHooks g_QenMapPhysicsHooks = {};

namespace {

// The physics forms serve a request only with the map data loaded and the device view off, after
// the refusals of the rectangle-map forms.
bool PhysicsServes(ZWMap& map, const ZWRayHitRequest& request) {
    if (!MapDataLoaded) return false;
    if (g_QenMapPhysicsHooks.deviceViewActive && g_QenMapPhysicsHooks.deviceViewActive()) return false;
    if (request.region == -1) return false;
    return map.FindRectAtPoint(request.start, map.m_defaultRangeLow, map.m_defaultRangeHigh) >= 0;
}

}  // namespace

int QenMap::PickRayHits(ZWRayHitRequest& request) {
    if (g_QenMapPhysicsHooks.pickRayHits && PhysicsServes(*this, request))
        return g_QenMapPhysicsHooks.pickRayHits(*this, request);
    return ZWMap::PickRayHits(request);
}

int QenMap::CollectRayHits(ZWRayHitRequest& request) {
    if (!g_QenMapPhysicsHooks.collectRayHits || !PhysicsServes(*this, request)) return ZWMap::CollectRayHits(request);
    m_objectListLock.EnterRead();
    int served = g_QenMapPhysicsHooks.collectRayHits(*this, request);
    m_objectListLock.LeaveRead();
    return served;
}

QenDeviceTagHooks g_QenDeviceTagHooks = {};
QenDamageableHooks g_QenDamageableHooks = {};
QenContentStateHooks g_QenContentStateHooks = {};

void QenMap::TagModelByIdentity(int32_t item, uint32_t uid, int32_t content, int32_t connected, uint32_t handle) {
    const QenDeviceTagHooks& h = g_QenDeviceTagHooks;
    if (uid) {
        bool known = false;
        for (int table = 1; table <= 57 && !known; ++table) known = UidTableFind(table, m_currentArea, uid) >= 0;
        if (known && h.setUid) h.setUid(handle, uid);
    } else if (item) {
        if (item > 0 && size_t(item) < m_items.size() && h.setItemIndex) h.setItemIndex(handle, item);
    } else if (content) {
        if (GetContent(content) && h.setContentIndex) h.setContentIndex(handle, content);
    } else if (connected) {
        if (GetConnectedContent(connected) && h.setConnectedIndex) h.setConnectedIndex(handle, connected);
    }
}

void QenMap::TagRegionModels(int region, int first, int count, uint32_t flags, const void* record) {
    const ZWRegion* r = GetRegion(region);
    if (!r || !(flags & 0x1000u) || !g_QenDeviceTagHooks.setRegionTag) return;
    for (int k = first; k < first + count; ++k)
        if (const ZWRegionItem* item = r->items.At(k); item && item->value > 0)
            g_QenDeviceTagHooks.setRegionTag(uint32_t(item->value), record);
}

void QenMap::TagContentModel(int content, uint32_t handle) {
    const ZWContent* c = GetContent(content);
    const QenDeviceTagHooks& h = g_QenDeviceTagHooks;
    if (!c || !h.setContentKind) return;
    const ZWAsset* asset = GetAssetOfKind(kItemKindList, c->assetRef);
    const uint32_t assetFlags = asset ? asset->flags : 0u;
    int32_t kind = 0;
    if (!(c->flags & 4u) && (assetFlags & 0x100000u)) {
        kind = 4;
    } else if (!(c->flags & 0x80u) && int32_t(c->words1[2]) == -1) {
        // An item without a link is tagged only as a damageable blocking object.
        const QenDamageableHooks& d = g_QenDamageableHooks;
        const int blocking = d.blockingKind ? d.blockingKind(content) : -1;
        if ((blocking == 1 || blocking == 3 || blocking == 4) && !(assetFlags & (0x2000000u | 0x20000u))) kind = 2;
    } else {
        kind = 1;
    }
    if (h.setContentIndex) h.setContentIndex(handle, content);
    if (kind) h.setContentKind(kind, handle, content);
}

void QenMap::RefreshContentState(int content, uint32_t handle) {
    ZWContent* c = GetContent(content);
    if (!c) return;
    const ZWAsset* asset = GetAssetOfKind(kItemKindList, c->assetRef);
    const QenDamageableHooks& d = g_QenDamageableHooks;
    const int damageable = d.findIndex ? d.findIndex(content) : -1;
    QenDamageMaterial material = {};
    const bool hasMaterial = asset && d.assetDamageMaterial && d.assetDamageMaterial(*asset, material);
    c->flags &= ~(0x80u | 0x1000u);
    if (damageable >= 0) c->flags |= 0x80u;
    if (hasMaterial && (material.flags & 0x4u)) c->flags |= 0x1000u;
    if (asset && (asset->flags & 0x10000000u)) c->flags |= 0x4000u;
    if (hasMaterial && material.damageClass == 8 && handle && g_QenDeviceTagHooks.setDamageKind) {
        const bool damaged = damageable >= 0 && d.damageWordSet && d.damageWordSet(damageable);
        int32_t tag = 0;
        if (material.kind == 7) tag = damaged ? 1 : 2;
        else if (material.kind == 8 || material.kind == 9) tag = 2;
        if (tag) g_QenDeviceTagHooks.setDamageKind(handle, tag);
    }
    // The tracked sound starts again at full strength.
    const QenContentStateHooks& state = g_QenContentStateHooks;
    if ((c->word4 & 1u) && state.setTrackedSound) state.setTrackedSound(*this, content, 1.0f);
    // A breakable item with preset events whose first part shows an opaque texture.
    if (!handle || damageable < 0 || !asset || !(asset->flags & 3u) || !state.hasPresetEvents ||
        !state.hasPresetEvents(*this, content))
        return;
    if (!d.partCount || d.partCount(damageable) <= 0 || !g_QenDeviceTagHooks.firstPartTextureFlagged) return;
    if (g_QenDeviceTagHooks.firstPartTextureFlagged(handle, 0x8u) != 0) return;
    c->word4 = (c->word4 | (3u << 11)) & ~(0x1Fu << 14);
}

void QenMap::OnRegionModelAdded(uint32_t item, uint32_t uid, uint32_t content, uint32_t connected, uint32_t,
                                uint32_t handle) {
    TagModelByIdentity(int32_t(item), uid, int32_t(content), int32_t(connected), handle);
}

uint32_t QenMap::GetMaterialValue(uint32_t handle) {
    return handle && g_QenDeviceTagHooks.extensionValue ? g_QenDeviceTagHooks.extensionValue(handle) : 0u;
}

void QenMap::OnGameRegionModelAdded(uint32_t content, uint32_t, uint32_t handle) {
    // The state first: the tag kind reads the damageable flag it recomputes.
    RefreshContentState(int(content), handle);
    TagContentModel(int(content), handle);
    OnRegionModelAdded(0, 0, content, 0, 0, handle);
}

int QenMap::FindObjectByUid(const ZWObjectDescription& d) {
    const ZWAsset* asset = d.asset;
    if (d.ownerKind == 3 && asset && asset->variants && asset->variantCount >= 2 && asset->variantWidth > 0 &&
        asset->GetTableEntry(0, 0) == 0 && asset->GetTableEntry(0, 1) == 0)
        return FindIndexByUid(int(d.kind), d.ownerUid);
    // Any other description has no record of its own: the physics layer makes its bodies from the records.
    return 0;
}

void QenMap::ReleaseModelHandle(uint32_t handle) {
    if (!handle) return;
    if (g_QenMapPhysicsHooks.releasePhantom) g_QenMapPhysicsHooks.releasePhantom(handle);
    if (QenMapGameHooks.frontEndStep) QenMapGameHooks.frontEndStep(handle);
    if (g_QenMapPhysicsHooks.suspendBodyCollision) g_QenMapPhysicsHooks.suspendBodyCollision(handle);
}

void QenMap::ReleaseRegionItem(int, uint32_t handle) {
    if (handle && g_QenMapPhysicsHooks.removeRope) g_QenMapPhysicsHooks.removeRope(handle);
}

void QenMap::ReleaseDoorItem(ZWEdgeDesc*, uint32_t handle) {
    if (handle && g_QenMapPhysicsHooks.suspendBodyCollision) g_QenMapPhysicsHooks.suspendBodyCollision(handle);
}

void QenMap::OnRegionUnloaded(int region) {
    if (QenMapGameHooks.playResetStep) QenMapGameHooks.playResetStep(region);
}

void QenMap::RopeCurveA(int constraint) {
    if (g_QenMapPhysicsHooks.ropeCurve) g_QenMapPhysicsHooks.ropeCurve(*this, constraint);
}

void QenMap::ReleaseConstraint(int constraint) {
    if (g_QenMapPhysicsHooks.releaseConstraintCurve) g_QenMapPhysicsHooks.releaseConstraintCurve(*this, constraint);
}

void QenMap::ConsoleOperationA(uint32_t a, uint32_t b) {
    if (QenMapGameHooks.consoleCommandA) QenMapGameHooks.consoleCommandA(a, b);
}

void QenMap::ConsoleOperationB(uint32_t a, uint32_t b) {
    if (QenMapGameHooks.consoleCommandB) QenMapGameHooks.consoleCommandB(a, b);
}

void QenMap::SendSign(int32_t signId, void* movie) {
    const char* type = signId < 0 ? "<none>" : GetLabelDisplayName(signId);
    if (g_QueueMovieCall) g_QueueMovieCall(movie, "SetSign", "ss", type, GetLabelText(signId));
}

void QenMap::CreateWaterGrid() {
    if (g_QenMapPhysicsHooks.createWaterGrid) g_QenMapPhysicsHooks.createWaterGrid();
}

void QenMap::RunRegionPhysicsJob(int thread, int region) {
    if (thread >= 0 && thread < kQenPhysicsJobThreads && !m_threadMemoryMade[thread].exchange(1) &&
        g_QenMapPhysicsHooks.initThreadMemory)
        g_QenMapPhysicsHooks.initThreadMemory(thread + 2);
    if (g_QenMapPhysicsHooks.buildRegionPhysics) g_QenMapPhysicsHooks.buildRegionPhysics(*this, region);
}

// --- The act's player start ---

namespace {

constexpr size_t kStartRecordNameBytes = 32;

float StartWordFloat(uint32_t w) {
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}

bool IsPlayerRecordUid(const QenMap& map, uint32_t uid) {
    for (const QenCharacterDef& d : map.m_npcs)
        if (d.Uid() == uid && std::strncmp(d.Name(), "Marra", kStartRecordNameBytes) == 0) return true;
    return false;
}

}  // namespace

bool FindActPlayerStart(const QenMap& map, Vec3& position) {
    int area = map.GetCurrentArea();
    if (area < 0) area = 0;
    if (area >= kZWMaxAreas) return false;
    for (const ZWListSet& s : map.m_stateBlocks[area]) {
        if (std::strncmp(s.name, "Initial", sizeof s.name) != 0) continue;
        for (int j = 0; j < s.values[0].Count() && j < s.entries[1].Count(); ++j) {
            if (!IsPlayerRecordUid(map, *s.values[0].At(j))) continue;
            const uint32_t* w = s.entries[1].At(j)->words;
            const Vec3 p = MakeVec3(StartWordFloat(w[1]), StartWordFloat(w[2]), StartWordFloat(w[3]));
            if (!Vec3IsFinite(p)) continue;
            position = p;
            return true;
        }
    }
    return false;
}
