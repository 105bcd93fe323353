// Small map operations: display names of references with their fixed fall-back texts, the region
// request ring, the streaming budget, record lookups, the climbing pipes, the content-rectangle
// cache entry of a released item, camera-id bindings and the notices to the editor.
#include "world/regions/map_small_ops.h"

#include <cstring>
#include <vector>

#include "app/core/byte_io.h"
#include "app/core/thread.h"
#include "render/batch/batch_services.h"
#include "render/env_probe.h"
#include "world/map.h"
#include "world/sections/map_data_store.h"

ZWEditorLinkTable g_ZWEditorLink = {};

namespace {

constexpr uint32_t kHashedSoundEntry = 0x100;
constexpr uint32_t kCurrentSignText = 0x800000;
constexpr uint32_t kSignTextIndexMask = 0x7FFFFF;

// Entry (reference & 0xFFFF) of list `which` of the reference's group, null when absent.
const ZWSoundEntry* SoundEntry(ZWMap& map, int32_t reference, int which) {
    if (reference < 0 || !map.m_mapDataStore) return nullptr;
    const int group = int(uint32_t(reference) >> 16), entry = int(reference & 0xFFFF);
    if (group >= kZWSoundGroups || group >= map.m_soundGroupCount) return nullptr;
    const std::vector<ZWSoundEntry>& list = map.m_mapDataStore->sounds[group][which];
    return size_t(entry) < list.size() ? &list[size_t(entry)] : nullptr;
}

const char* SoundName(ZWMap& map, int32_t reference, int which, const char* fallback) {
    const ZWSoundEntry* e = SoundEntry(map, reference, which);
    if (!e) return fallback;
    return (e->flags & kHashedSoundEntry) ? "Hash" : e->name;
}

// The sign text of a reference; null for the cases the callers name themselves.
const char* SignText(ZWMap& map, int32_t reference, const char** fallback) {
    if (reference == -1 || reference == 0 || !map.m_mapDataStore) return *fallback = "<none>", nullptr;
    if (!(uint32_t(reference) & kCurrentSignText)) return *fallback = "<old>", nullptr;
    const std::vector<std::string>& list = map.m_mapDataStore->signKeys;
    const size_t i = uint32_t(reference) & kSignTextIndexMask;
    if (i < list.size()) return list[i].c_str();
    return *fallback = "<none>", nullptr;
}

}  // namespace

const char* ZWMap::GetStreamSoundName(int32_t reference) { return SoundName(*this, reference, 1, "<stream>"); }

const char* ZWMap::GetSoundName(int32_t reference) { return SoundName(*this, reference, 0, "<sound>"); }

const char* ZWMap::GetSignTextName(int32_t reference) {
    const char* fallback = nullptr;
    const char* text = SignText(*this, reference, &fallback);
    return text ? text : fallback;
}

const char* ZWMap::GetSignText(int32_t reference) {
    if (reference == -1 || reference == 0) return "";
    return GetSignTextName(reference);
}

const ZWNamedTable7* ZWMap::GetNamedTableEntry(int32_t reference) {
    if (reference < 0) return nullptr;
    return m_soundTables.namedTables.At(int(uint32_t(reference) >> 24));
}

int ZWMap::IsNamedTableRef(int32_t reference) { return GetNamedTableEntry(reference) ? 1 : 0; }

const char* ZWMap::GetNamedTableName(int32_t reference) {
    const ZWNamedTable7* t = GetNamedTableEntry(reference);
    return t ? t->name : "<none>";
}

int ZWMap::QueueReadyRegion(int r) {
    ZWRegionBuildState& b = m_regionBuild;
    if (b.suspended) return 0;
    if (b.state != kZWBuildIdle && b.region == r) return 0;
    for (int i = b.head; i != b.tail; i = (i + 1) % kZWBuildRingSlots)
        if (b.ring[i] == r) return 0;
    const int next = (b.tail + 1) % kZWBuildRingSlots;
    if (next == b.head) return 0;  // one slot stays empty so head == tail means empty
    b.ring[b.tail] = r;
    b.tail = next;
    return 1;
}

void ZWMap::DropRegionRequest(int r) {
    ZWRegionBuildState& b = m_regionBuild;
    for (int i = b.head; i != b.tail; i = (i + 1) % kZWBuildRingSlots)
        if (b.ring[i] == r) {
            b.ring[i] = kZWBuildRequestCancelled;
            return;
        }
}

int ZWMap::IsStreamingBudgetExceeded() {
    if (m_streamingLoadCount > m_streamingLimit) return 1;
    return FreePhysicalMemory() < m_streamingMemoryThreshold && m_streamingLoadCount > m_streamingLimit / 10 ? 1 : 0;
}

int ZWMap::IsMapEffectIndexValid(int index) {
    return index >= 0 && m_mapDataStore && size_t(index) < m_mapDataStore->effects.size() ? 1 : 0;
}

void** ZWMap::GetRecordDataBlockSlot(int kind, uint32_t uid) {
    switch (kind) {
        case 1:
            if (ZWRect* r = GetRect(FindIndexByUid(kUidRect, uid))) return &r->dataBlock[0];
            return nullptr;
        case 3:
        case 4:
            if (ZWEdge* e = GetEdge(FindIndexByUid(kUidEdge, uid))) return &e->dataBlock;
            return nullptr;
        case 8:
            if (ZWConnectedContent* c = GetConnectedContent(FindIndexByUid(kUidConnectedContent, uid)))
                return &c->ownedBlock;
            return nullptr;
        default: return nullptr;
    }
}

int32_t ZWMap::GetPipeAssetRefs() {
    if (m_pipeAssetsLooked) return 0;
    m_pipeAssetsLooked = 1;
    m_pipeAssetRefs[0] = FindAssetByName("CC", "cc_redstripe_pipe");
    m_pipeAssetRefs[1] = FindAssetByName("CC", "cc_thin_shiny_pipe");
    return m_pipeAssetRefs[1];
}

void ZWMap::ForgetContentRect(int content) {
    if (content < 0) return;
    KLTArrayOf<ZWContentRectEntry>& bucket = m_services.contentRects[content % kZWContentRectBuckets];
    for (int k = 0; k < bucket.Count(); ++k)
        if (bucket.At(k)->content == content) {
            bucket.RemoveAt(k);
            return;
        }
}

void ZWMap::ResetCameraIdBindings() {
    for (auto& binding : m_cameraIds) {
        binding.id = 0xFFFFFFFFu;
        binding.slot = 0;
    }
}

int ZWMap::SendNamedEntryNotice(int index, const KLTArray& notes) {
    if (!g_ZWEditorLink.linked || !g_ZWEditorLink.send || notes.ElementSize() != sizeof(ZWIcon)) return 0;
    const ZWIcon* note = static_cast<const ZWIcon*>(notes.At(index));
    if (!note) return 0;
    const char* text = note->text ? note->text : "";
    const uint32_t length = uint32_t(std::strlen(text)) + 1;
    const uint32_t padded = (length + 3) & ~3u;
    std::vector<uint8_t> payload(28 + padded, 0);
    const float values[4] = {note->position.x, note->position.y, note->position.z, note->position.w};
    uint32_t words[7] = {note->uid, 1, 0, 0, 0, 0, length};
    for (int k = 0; k < 4; ++k) std::memcpy(&words[2 + k], &values[k], 4);
    for (int k = 0; k < 7; ++k) StoreLE32(payload.data() + 4 * k, words[k]);
    std::memcpy(payload.data() + 28, text, length);
    g_ZWEditorLink.send(kZWNamedEntryNotice, payload.data(), uint32_t(payload.size()));
    return 1;
}

int ZWMap::CallEditorPickCallback(const Vec3& start, const Vec3& direction, int32_t modelInstance, int32_t part,
                                  const Vec3& position, const Vec3& axisX, const Vec3& axisY, const Vec3& axisZ,
                                  float* distance) {
    return g_ZWEditorLink.pick
               ? g_ZWEditorLink.pick(start, direction, modelInstance, part, position, axisX, axisY, axisZ, distance)
               : 0;
}

int FormatLightmapName(char* out, uint32_t size, uint32_t lightmapId, int index) {
    return ZWMap::MakeLightmapName(lightmapId, index + 1, out, size);
}

int CompareFloatsAscending(const void* a, const void* b) {
    float x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    return x < y ? -1 : x > y ? 1 : 0;
}

void SetEnvProbeVector(const Vec4& vector, uint32_t key) {
    if (KLEnvProbe* probe = GetEnvProbe(FindEnvProbe(key))) {
        probe->position[0] = vector.x, probe->position[1] = vector.y;
        probe->position[2] = vector.z, probe->position[3] = vector.w;
    }
}

void GetEnvProbeVector(Vec4& vector, uint32_t key) {
    if (const KLEnvProbe* probe = GetEnvProbe(FindEnvProbe(key)))
        vector = {probe->position[0], probe->position[1], probe->position[2], probe->position[3]};
}

int ZWMap::JoinContent(uint32_t joint, uint32_t character, uint32_t content) {
    return m_joinedContent.FindOrAdd(joint, character, content);
}

int ZWMap::ReleaseJoinedContent(uint32_t joint, uint32_t character, uint32_t content) {
    if (joint && content) return m_joinedContent.MarkEntry(joint, character, content) >= 0 ? 1 : 0;
    return m_joinedContent.MarkBySecond(character);
}
