#include "editorlink/editor_dispatch.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <zlib.h>

#include "app/core/byte_io.h"
#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "app/core/data_names.h"
#include "app/core/engine_heap.h"
#include "audio/engine/audio_engine.h"
#include "camera/camera_object.h"
#include "audio/game/qen_sound_system.h"
#include "camera/game_cameras.h"
#include "render/lighting/env_probes.h"
#include "render/lighting/game/game_post_effects.h"
#include "camera/sequence/sequence_player.h"
#include "editorlink/commit_chain.h"
#include "editorlink/commit_descriptions.h"
#include "editorlink/decal_placement.h"
#include "editorlink/net_frame.h"
#include "editorlink/net_link.h"
#include "editorlink/rect_commits.h"
#include "game/editor_words.h"
#include "game/front_end_states.h"
#include "game/game_flow.h"
#include "game/region_lists.h"
#include "physics/body_records.h"
#include "physics/placement.h"
#include "world/map.h"
#include "world/regions/map_small_ops.h"
#include "world/regions/region_services.h"
#include "world/sections/map_data.h"
#include "world/uid_table.h"
#include "world/streaming/region_item_lists.h"
#include "world/streaming/streaming_model_services.h"

namespace {

int g_sequenceGate = 0;
int g_viewedCamera = -1, g_previousViewedCamera = -1;
std::vector<uint8_t> g_tableBlob;

struct Payload {
    const uint8_t* p;
    uint32_t size;
    uint32_t Word(uint32_t at) const { return uint64_t(at) + 4 <= size ? LoadLE32(p + at) : 0u; }
    float Float(uint32_t at) const {
        uint32_t w = Word(at);
        float f;
        std::memcpy(&f, &w, 4);
        return f;
    }
    bool Has(uint64_t bytes) const { return size >= bytes; }
};

Vec4 PayloadVec(const Payload& m, uint32_t at) { return {m.Float(at), m.Float(at + 4), m.Float(at + 8), m.Float(at + 12)}; }

// A count of fixed-size records behind a header must fit the payload.
bool CountFits(const Payload& m, uint32_t header, uint32_t count, uint32_t recordSize) {
    return m.Has(header) && uint64_t(count) * recordSize <= uint64_t(m.size - header);
}

// Console lines from the editor: each "&"-part runs only when its first word names a registered handler, and
// every argument that names a file must be a data-folder name.
void RunEditorConsoleText(const char* text) {
    std::string all = text;
    size_t start = 0;
    while (start <= all.size()) {
        size_t amp = all.find('&', start);
        std::string part = all.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        start = amp == std::string::npos ? all.size() + 1 : amp + 1;
        size_t b = part.find_first_not_of(" \t");
        if (b == std::string::npos) continue;
        part = part.substr(b);
        const size_t e = part.find_first_of(" \t");
        const std::string name = part.substr(0, e);
        if (!FindConsoleHandler(name.c_str())) {
            ConsolePrint("Editor link: console line \"%s\" refused: \"%s\" is not a console command\n", part.c_str(),
                         name.c_str());
            continue;
        }
        bool safe = true;
        for (size_t at = e; safe && at != std::string::npos && at < part.size();) {
            const size_t w = part.find_first_not_of(" \t", at);
            if (w == std::string::npos) break;
            const size_t we = part.find_first_of(" \t", w);
            const std::string word = part.substr(w, we == std::string::npos ? std::string::npos : we - w);
            if (word.find_first_of("/\\.:") != std::string::npos && !IsSafeDataName(word.c_str(), nullptr)) safe = false;
            at = we;
        }
        if (!safe) {
            ConsolePrint("Editor link: console line \"%s\" refused: a name outside the data folder\n", part.c_str());
            continue;
        }
        RunConsoleLine(kConsoleFromEditorLink, part.c_str());
    }
}

void SendEmptyReply(uint32_t id) {
    const auto m = ZWNetMakeFrame(id, nullptr, 0);
    ZWNetQueueToEditor(m.size(), int64_t(m.size()), m.data());
}

}  // namespace

EditorFollowUpHooks g_EditorFollowUpHooks;

uint32_t CaptureEnvironmentMapForEditor(int32_t number) {
    // The probe is baked from the instances standing in the regions seen from the viewpoint (up to 32).
    int32_t regions[32];
    const int count = GetViewpointRegions(regions, 32);
    if (!CaptureEnvironmentMap(number, regions, count)) {
        SendEmptyReply(0x20000010u);
        return 0x20000010u;
    }
    uint8_t payload[8];
    const uint32_t words[2] = {uint32_t(number), 1u};
    for (int w = 0; w < 2; ++w)
        for (int b = 0; b < 4; ++b) payload[4 * w + b] = uint8_t(words[w] >> (8 * b));
    const auto reply = ZWNetMakeFrame(0x2000000Eu, payload, sizeof payload);
    ZWNetQueueToEditor(reply.size(), int64_t(reply.size()), reply.data());
    return 0x2000000Eu;
}

namespace {

Vec3 PayloadVec3(const Payload& m, uint32_t at) { return MakeVec3(m.Float(at), m.Float(at + 4), m.Float(at + 8)); }

// The view is the editor's: the level is out of play, the free camera is the view.
void EditorCameraWords() {
    LevelInPlay = 0;
    MapDataFullLoad = 1;
    EditorRefreshRequests[2] = 1;
    FreeCameraView = 1;
}

bool SwitchToArea(ZWMap& map, uint32_t area) {
    if (area >= uint32_t(kZWMaxAreas)) return false;
    if (int(area) != map.GetCurrentArea()) map.SelectArea(int(area));
    return map.GetCurrentArea() == int(area);
}

// 0x10000003: the editor's camera becomes the map's free camera.
void EditorCamera(ZWMap& map, const Payload& m) {
    for (int k = 0; k < 4; ++k) {
        EditorCameraReport.position[k] = m.Float(4 * k);
        EditorCameraReport.target[k] = m.Float(16 + 4 * k);
    }
    EditorCameraReport.area = int32_t(m.Word(32));
    EditorCameraReport.valid = 1;
    if (!SwitchToArea(map, m.Word(32))) return;
    map.SetFreeCamera(PayloadVec3(m, 0), m.Float(36), PayloadVec3(m, 16));
    EditorCameraWords();
}

// 0x10000006: the map's active camera placed at base + offset x 1000 looking at the target, with the angle as
// its field of view; the default camera id bound to it; the editor look frame set.
void PlaceActiveCamera(ZWMap& map, const Payload& m) {
    if (!SwitchToArea(map, m.Word(64))) return;
    const Vec3 base = PayloadVec3(m, 0), offset = PayloadVec3(m, 16), target = PayloadVec3(m, 32);
    const float angle = m.Float(72);
    if (void* camera = map.GetActiveCamera()) {
        const ZWCameraServicesTable& cs = g_ZWCameraServices;
        if (cs.activate) cs.activate(camera);
        if (cs.setYaw) cs.setYaw(camera, angle * 0.017453292f);
        const Vec3 eye = Vec3Add(base, Vec3Scale(offset, 1000.0f));
        if (cs.setViewFrame) cs.setViewFrame(camera, MakeVec3(0, 0, 1), target, eye, 0);
    }
    map.AssignCameraId(map.m_activeCameraSlot, map.m_defaultCameraId);
    map.m_editorViewPair[0] = m.Word(68), map.m_editorViewPair[1] = m.Word(76);
    map.m_editorViewCountdown = 10;
    map.SetEditorLook(PayloadVec(m, 48), PayloadVec(m, 0), PayloadVec(m, 32), angle, 1.7777778f);
    EditorCameraWords();
}

// 0x10000005: the map camera of the current area standing at the point (within a squared 0.001) becomes the view.
void ViewCameraNearPoint(ZWMap& map, const Payload& m) {
    const int i = FindCameraNearPoint(map, PayloadVec3(m, 0));
    g_previousViewedCamera = g_viewedCamera;
    g_viewedCamera = i;
    if (i >= 0) ShowMapCamera(map, map.m_cameras.At(map.GetCurrentArea(), i)->uid, true);
}

void MapDataFromPacked(ZWMap& map, const Payload& m) {
    const uint32_t unpacked = m.Word(0);
    if (!m.Has(4) || unpacked < 8 || unpacked > g_ZWNetSettings.frameCap) {
        EditorStatusMessage = ZWMapDataMessage(kZWMapDataCorrupt);
        return;
    }
    std::vector<uint8_t> block(unpacked);
    z_stream z = {};
    if (inflateInit(&z) != Z_OK) return;
    z.next_in = const_cast<uint8_t*>(m.p + 4);
    z.avail_in = m.size - 4;
    z.next_out = block.data();
    z.avail_out = unpacked;
    const int r = inflate(&z, Z_FINISH);
    const bool whole = r == Z_STREAM_END && z.total_out == unpacked;
    inflateEnd(&z);
    if (!whole) {
        ConsolePrint("Editor link: packed map data refused: the stream does not end with %u bytes\n", unpacked);
        EditorStatusMessage = ZWMapDataMessage(kZWMapDataCorrupt);
        return;
    }
    LoadAreaMapData(map, block.data(), block.size());
}

// A colour channel of 0-1 as a byte; out-of-range and non-finite values clamp.
uint32_t ColourByte(float v) { return v >= 1.0f ? 255u : v > 0.0f ? uint32_t(v * 255.0f) : 0u; }

// The 12-byte extension block a record carries (made zeroed on first use); null without memory.
ZWTintRecord* ExtensionBlock(void*& block) {
    if (!block) {
        block = EngineHeapAlloc(sizeof(ZWTintRecord));
        if (block) std::memset(block, 0, sizeof(ZWTintRecord));
    }
    return static_cast<ZWTintRecord*>(block);
}

// 0x1000000B: one record of the current area found by uid gets the values from payload offset 20.
void LiveRecordUpdate(ZWMap& map, const Payload& m) {
    const uint32_t kind = m.Word(0), uid = m.Word(4);
    if (!m.Has(kind == 5 || kind == 8 ? 76 : 36)) return;
    const int area = map.GetCurrentArea();
    if (area < 0 || area >= kZWMaxAreas) return;
    const Vec4 v = PayloadVec(m, 20);
    switch (kind) {
    case 1:
        if (ZWLight* l = map.m_lights.At(area, map.FindIndexByUid(kUidLight, uid))) {
            l->position = l->savedPosition = v;
            l->flags |= 1u;
        }
        break;
    case 2:
        if (ZWCameraRecord* c = map.m_cameras.At(area, map.FindIndexByUid(kUidCamera, uid))) c->position = v;
        break;
    case 3:
        if (ZWSoundRecord* s = map.m_sounds.At(area, map.FindIndexByUid(kUidSound, uid))) {
            s->position = v;
            EditorRefreshRequests[2] = 1;
        }
        break;
    case 4:  // the editor's sound sources; table 12 of this map is the water sources'
        if (ZWSoundSource* s = map.m_soundSources.At(area, map.FindIndexByUid(kUidSoundSource, uid))) s->position = v;
        break;
    case 5: {
        const int i = map.FindIndexByUid(kUidContent, uid);
        ZWContent* c = map.GetContent(i);
        if (!c) break;
        c->position = c->savedPosition = v;
        map.SetContentTransform(PayloadVec(m, 52), PayloadVec(m, 36), c);
        ApplyContentTransformToModel(c);
        map.GetContentRect(c->region, i);
        if (c->modelInstance && g_StreamingModelServices.setHidden)
            g_StreamingModelServices.setHidden(int32_t(c->modelInstance), int(m.Word(72) & 1u));
        QueueBodyPlacement(c->position, c->orientationA, c->orientationB, i);
        break;
    }
    case 8: {
        void** block = nullptr;
        switch (m.Word(72) & 0xFFFFFFu) {
        case 1: if (ZWRect* r = map.GetRect(map.FindIndexByUid(kUidRect, uid))) block = &r->tailBlock; break;
        case 2: if (ZWEdge* e = map.GetEdge(map.FindIndexByUid(kUidEdge, uid))) block = &e->tailBlock; break;
        case 5: if (ZWContent* c = map.GetContent(map.FindIndexByUid(kUidContent, uid))) block = &c->tailBlock; break;
        case 6:
            if (ZWConnectedContent* c = map.m_connectedContent.At(area, map.FindIndexByUid(kUidConnectedContent, uid)))
                block = &c->ownedBlock;
            break;
        default: break;
        }
        if (ZWTintRecord* t = block ? ExtensionBlock(*block) : nullptr)
            t->colourA = ColourByte(m.Float(20)) << 16 | ColourByte(m.Float(24)) << 8;
        break;
    }
    default: break;
    }
}

// The time report of the sequence the editor plays: 0x20000007 {time} by datagram each step.
void SendSequenceTime(float time) {
    uint32_t w;
    std::memcpy(&w, &time, 4);
    uint8_t payload[4];
    StoreLE32(payload, w);
    const auto m = ZWNetMakeFrame(kZWNetSequenceTime, payload, sizeof payload);
    ZWNetSendUdp(m.data(), m.size());
}

ZWSequence* AreaSequence(ZWMap& map, int area, int i) {
    if (area < 0 || area >= kZWMaxAreas || i < 0 || i >= map.m_sequences[area].Count()) return nullptr;
    return static_cast<ZWSequence*>(map.m_sequences[area].At(i, sizeof(ZWSequence)));
}

// Play, stop or set the time of the sequence named at payload 8, in the area word X names; the channel
// enables from the bit words at 76 (one bit a channel: 1 enables, 0 mutes).
void SequenceControl(ZWMap& map, const Payload& m, uint32_t sub) {
    const int area = map.GetCurrentArea();
    if (!m.Has(76) || int32_t(m.Word(0)) != area) return;
    char name[65] = {};
    std::memcpy(name, m.p + 8, 64);
    const int i = map.FindNamedEntry(name);
    ZWSequence* s = AreaSequence(map, area, i);
    if (!s) return;
    const int channels = std::min(s->tracks.Count(), 128);
    if (!m.Has(76 + 4 * uint64_t((channels + 31) / 32))) return;
    if (ZWSequence* old = AreaSequence(map, area, ActiveEditorSequence); old && old != s)
        old->state.stepCallback = nullptr;
    ActiveEditorSequence = i;
    for (int t = 0; t < channels; ++t) {
        ZWSequenceTrack* track = s->tracks.At(t);
        const uint32_t bit = (m.Word(76 + 4 * uint32_t(t / 32)) >> (t % 32)) & 1u;
        track->flags = bit ? track->flags & ~kZWTrackMuted : track->flags | kZWTrackMuted;
    }
    const float time = m.Float(72);
    switch (sub) {
    case 0:
        s->state.stepCallback = SendSequenceTime;
        SequencePlay(s, &map, time, kSequenceStep);
        break;
    case 1:
        s->state.stepCallback = nullptr;
        SequenceStop(s, &map);
        GameSoundSystem().StopSequenceSounds();
        StopAllVoices();
        break;
    case 2:
        s->state.time = time;
        s->state.skipTarget = 0.0f;
        if (time != 0.0f && s->state.rate == 0.0f) SequenceApplyAtTime(s, &map);
        break;
    default: break;
    }
}

void SequenceCommand(ZWMap& map, const Payload& m) {
    // Once per frame only.
    if (g_sequenceGate) return;
    g_sequenceGate = 1;
    const uint32_t sub = m.Word(4);
    switch (sub) {
    case 3: SequenceReportEnabled = int32_t(m.Word(0)); break;
    case 4: case 5: case 7: break;
    case 6: {
        // The editor word table: the sequence key filter's words; an empty table lets every key run.
        const uint32_t n = m.Word(8);
        if (!CountFits(m, 12, n, 4) || n > uint32_t(SequenceKeyFilter::kWords)) return;
        for (uint32_t k = 0; k < n; ++k) g_SequenceKeyFilter.words[k] = m.Word(12 + 4 * k);
        g_SequenceKeyFilter.count = int32_t(n);
        g_SequenceKeyFilter.off = n == 0;
        break;
    }
    case 8:
        if (m.Word(8) == 1) map.ResetEditorMarkers();
        break;
    default: SequenceControl(map, m, sub); break;
    }
}

}  // namespace

const std::vector<uint8_t>& EditorTableBlob() { return g_tableBlob; }

int FindCameraNearPoint(ZWMap& map, const Vec3& point) {
    const int area = map.GetCurrentArea();
    if (area < 0 || area >= kZWMaxAreas) return -1;
    for (int i = 0; i < map.m_cameras.count[area]; ++i) {
        const Vec4& p = map.m_cameras.At(area, i)->position;
        const float dx = p.x - point.x, dy = p.y - point.y, dz = p.z - point.z;
        if (dx * dx + dy * dy + dz * dz < 0.001f) return i;
    }
    return -1;
}
int EditorOncePerFrameGate() { return g_sequenceGate; }

void RunCommitFollowUp(ZWMap& map, int category) {
    switch (category) {
    case 1: case 5: case 19: case 20:
        EditorReloadRequest = 1;
        EditorRefreshRequests[3] = 1;
        break;
    case 2: EditorRefreshRequests[2] = EditorRefreshRequests[3] = 1; break;
    case 3: case 6: EditorRefreshRequests[3] = 1; break;
    case 4: EditorRefreshRequests[1] = EditorRefreshRequests[3] = 1; break;
    case 10: map.RefreshAllRegions(); break;
    case 11: case 15:
        map.ResolveLinks();
        if (category == 11 && g_EditorFollowUpHooks.refreshItemModel) g_EditorFollowUpHooks.refreshItemModel();
        if (g_EditorFollowUpHooks.collectActiveEmitters) g_EditorFollowUpHooks.collectActiveEmitters();
        break;
    case 12: EditorRefreshRequests[4] = 1; break;
    case 17: if (g_EditorFollowUpHooks.refreshItemSlots) g_EditorFollowUpHooks.refreshItemSlots(); break;
    default: break;
    }
}

void ApplyEditorCommit(ZWMap& map, const uint8_t* message, size_t length) {
    if (!message || length < 8) return;
    const int category = GetCommitCategory(message, length);
    // Described before it is applied: a delete's description names the record it removes.
    const std::string description = DescribeCommitMessage(message, length, &map).text;
    if (!ApplyCommitMessage(map, message, length)) return;
    RunCommitFollowUp(map, category);
    ConsolePrint("Editor link: commit %08x applied to area %d (category %d): %s\n", LoadLE32(message),
                 CommitSlotArea(IsMapWideCommitKind(LoadLE32(message)) ? 0 : CommitSlot(LoadLE32(message))), category,
                 description.c_str());
}

int LoadAreaMapData(ZWMap& map, const uint8_t* payload, size_t length) {
    if (!payload || length < 8) {
        EditorStatusMessage = ZWMapDataMessage(kZWMapDataCorrupt);
        return kZWMapDataCorrupt;
    }
    const int area = int32_t(LoadLE32(payload));
    const int full = LoadLE32(payload + 4) != 0;
    if (area < 0 || area >= kZWMaxAreas) {
        EditorStatusMessage = ZWMapDataMessage(kZWMapDataCorrupt);
        return kZWMapDataCorrupt;
    }
    if (full) ResetPlaySession();
    MapDataFullLoad = full;
    const ZWMapDataStatus status = ZWLoadEditorMapData(map, payload, length);
    if (status.code != kZWMapDataOk) {
        EditorStatusMessage = ZWMapDataMessage(status.code);
        ConsolePrint("Editor link: map data for area %d refused: %s\n", area, EditorStatusMessage);
        MapDataFullLoad = 1;
        return status.code;
    }
    EditorStatusMessage = "";
    for (int k = 1; k <= 5; ++k) EditorRefreshRequests[k] = 1;
    if (full) {
        if (area != map.GetCurrentArea()) map.SelectArea(area);
        else map.RebuildEdges();
        RestartPlayInPlace();
    } else {
        map.RefreshAllRegions();
        map.ResolveLinks();
    }
    if (g_EditorFollowUpHooks.collectActiveEmitters) g_EditorFollowUpHooks.collectActiveEmitters();
    MapDataFullLoad = 1;
    ConsolePrint("Editor link: map data for area %d loaded (%zu bytes)\n", area, length - 8);
    return kZWMapDataOk;
}

void EditorMessageDispatchOn(ZWMap& map, const uint8_t* message, size_t length) {
    if (!message || length < 8) return;
    const uint32_t id = LoadLE32(message), size = LoadLE32(message + 4);
    if (8 + uint64_t(size) > length) return;
    g_ZWNetActivity = 256;
    if ((id >> 28) == 4) return ApplyEditorCommit(map, message, length);
    const Payload m = {message + 8, size};
    // Decal placement: 0x10000012-0x10000019 and 0x1000002A.
    if (EditorDecalCommand(id, m.p, m.size, map.GetCurrentArea())) return;
    switch (id) {
    case 0x10000001: LoadAreaMapData(map, m.p, m.size); break;
    case 0x10000003: if (m.Has(40)) EditorCamera(map, m); break;
    case 0x10000004: {
        if (!m.Has(4)) break;
        const uint32_t v = m.Word(0);
        if (v & 0x1000u) EditorViewFlags = int32_t(v & 0xFFFu);
        else EditorDebugView = int32_t(v);
        break;
    }
    case 0x10000005: if (m.Has(12)) ViewCameraNearPoint(map, m); break;
    case 0x10000006: if (m.Has(80)) PlaceActiveCamera(map, m); break;
    case 0x10000007:   // lights: 0 area, 4 count, editor light records
    case 0x10000009:   // placed sounds (60-byte records)
    case 0x1000000A: { // sound sources (68-byte records)
        const uint32_t record = id == 0x10000009 ? 60u : id == 0x1000000A ? kZWEditorSoundSourceRecordBytes
                                                                          : kZWEditorLightRecordBytes;
        const uint32_t area = m.Word(0);
        if (!CountFits(m, 8, m.Word(4), record) || area >= uint32_t(kZWMaxAreas)) break;
        // The lists fill the area they name; the area current before is current again afterwards.
        const int before = map.GetCurrentArea();
        const int32_t uidAreaBefore = UidTableGetArea();
        map.SelectAreaQuiet(int(area));
        const int count = int(m.Word(4));
        const int filled = id == 0x10000007   ? map.FillLights(m.p + 8, count)
                           : id == 0x10000009 ? map.FillPlacedSounds(m.p + 8, count)
                                              : map.FillSoundSources(m.p + 8, count);
        map.SelectAreaQuiet(before);
        UidTableSetArea(uidAreaBefore);
        if (filled && id == 0x10000007) EditorRefreshRequests[1] = 1;
        if (filled && id == 0x10000009) EditorRefreshRequests[2] = 1;
        break;
    }
    case 0x10000008: {  // the renderer's nine post-process values
        if (!m.Has(36)) break;
        float values[9];
        for (int k = 0; k < 9; ++k) values[k] = m.Float(4 * uint32_t(k));
        GamePostSettings.SetAll(values);
        break;
    }
    case 0x1000000B: LiveRecordUpdate(map, m); break;
    case 0x1000000C: if (m.Has(8)) EditorSelection[0] = m.Word(0), EditorSelection[1] = m.Word(4); break;
    case 0x1000000D:
        if (!m.Has(32)) break;
        for (int k = 0; k < 4; ++k) EditorModelRequest.words[k] = m.Word(4 * k), EditorModelRequest.vector[k] = m.Float(16 + 4 * k);
        EditorModelRequest.pending = 1;
        break;
    case 0x1000000F: if (m.Has(8)) SequenceCommand(map, m); break;
    case 0x10000010:  // enable, then the counts and bit words the map's hide operation reads
        if (m.Has(4)) ApplyEditorHiddenFlags(map, m.Word(0) != 0, m.p + 4, m.size - 4);
        break;
    case 0x10000011: if (m.Has(4)) ModelColourMode = int32_t(m.Word(0)); break;
    case 0x1000002C: if (m.Has(8)) EditorSelectionB[0] = m.Word(0), EditorSelectionB[1] = m.Word(4); break;
    case 0x1000002E: {
        const uint32_t n = m.Word(4);
        if (!m.Has(8) || n > m.size - 8) break;
        std::string text(reinterpret_cast<const char*>(m.p + 8), n);
        text.resize(std::strlen(text.c_str()));
        RunEditorConsoleText(text.c_str());
        break;
    }
    case 0x1000002F: if (m.Has(4)) CaptureEnvironmentMapForEditor(int32_t(m.Word(0))); break;
    case 0x10000030: if (m.Has(8)) EditorRefreshRequests[1] = 1; break;
    case 0x10000031: {  // one light refilled: 0 area, 4 uid, 8 the editor light record
        const uint32_t area = m.Word(0);
        if (!m.Has(8 + kZWEditorLightRecordBytes) || area >= uint32_t(kZWMaxAreas)) break;
        const int before = map.GetCurrentArea();
        const int32_t uidAreaBefore = UidTableGetArea();
        map.SelectAreaQuiet(int(area));
        const int i = map.FindIndexByUid(7, m.Word(4));
        if (const ZWLight* l = map.m_lights.At(int(area), i)) {
            const Vec4 was = l->position;
            map.FillLight(m.p + 8, i);
            const Vec4& now = map.m_lights.At(int(area), i)->position;
            if (std::memcmp(&was, &now, sizeof was) != 0) map.ResolveLinks();
            EditorRefreshRequests[1] = 1;
        }
        map.SelectAreaQuiet(before);
        UidTableSetArea(uidAreaBefore);
        break;
    }
    case 0x10000032: MapDataFromPacked(map, m); break;
    case 0x10000034: g_tableBlob.assign(m.p, m.p + m.size); break;
    default: break;
    }
}

void EditorMessageDispatch(const uint8_t* message, size_t length) {
    if (ZWMap* map = ZWNetLiveMap()) EditorMessageDispatchOn(*map, message, length);
}

// Refresh request 4: the current area's particle-system instances that run, or whose region is loaded, start
// again from their records and definitions (an instance added by the editor starts in a loaded region).
static void RestartAreaParticleSystems(ZWMap& map) {
    const int a = map.GetCurrentArea();
    if (a < 0 || a >= kZWMaxAreas) return;
    for (int i = 0; i < map.m_particleSystems.count[a]; ++i) {
        const ZWParticleSystemInstance* p = map.m_particleSystems.At(a, i);
        const ZWRegion* region = p ? map.GetRegion(p->region) : nullptr;
        if (!p || !(p->systemSlot || (region && region->loaded))) continue;
        map.StopParticleSystemInstance(i);
        ZWParticleSystemHandle started;
        map.RestartParticleSystemInstance(i, started);
        map.StartParticleSystemInstance(i);
    }
}

// 0x2000000B while the editor asks for it: {current area, count N, the editor's sequence, N x {sequence index,
// time, rate}} of the area's sequences that play.
static void SendSequenceStatusReport(ZWMap& map) {
    const int area = map.GetCurrentArea();
    if (area < 0 || area >= kZWMaxAreas) return;
    std::vector<uint32_t> entries;
    for (int i = 0; i < map.m_sequences[area].Count(); ++i) {
        const ZWSequence* s = AreaSequence(map, area, i);
        if (!s || s->state.rate == 0.0f) continue;
        uint32_t time, rate;
        std::memcpy(&time, &s->state.time, 4);
        std::memcpy(&rate, &s->state.rate, 4);
        entries.insert(entries.end(), {uint32_t(i), time, rate});
    }
    std::vector<uint32_t> words = {uint32_t(area), uint32_t(entries.size() / 3), uint32_t(ActiveEditorSequence)};
    words.insert(words.end(), entries.begin(), entries.end());
    SendEditorReport(0x2000000Bu, words);
}

void FrameEditorHook(ZWMap* map) {
    g_sequenceGate = 0;
    // The map's own notices go out while an editor is attached; the word is the main thread's.
    g_ZWEditorLink.linked = ZWNetEditorAttached() ? 1u : 0u;
    if (g_ZWNetActivity > 0) g_ZWNetActivity = g_ZWNetActivity > 8 ? g_ZWNetActivity - 8 : 0;
    if (map) SetCommitPlayArea(map->GetCurrentArea());
    ZWNetInboxDispatch();
    if (!map) return;
    if (SequenceReportEnabled) SendSequenceStatusReport(*map);
    if (map->m_editorViewCountdown > 0) --map->m_editorViewCountdown;
    bool reloaded = false;
    if (EditorReloadRequest) {
        EditorReloadRequest = 0;
        // The edges were rebuilt by the commit; play is reset, and the regions of the area build again as they
        // stream back in. A built region leaves memory first (its models, door leaves and bodies go), so that the
        // streaming builds it once more from its records, with the commit, and not over its old models.
        ResetPlaySession();
        const int regions = map->GetRegionCount();
        for (int r = 0; r < regions; ++r) {
            const ZWRegion* region = map->GetRegion(r);
            if (region && (region->loaded || region->modelsCreated)) map->UnloadRegion(r);
        }
        EditorRefreshRequests[2] = EditorRefreshRequests[4] = EditorRefreshRequests[5] = 1;
        reloaded = true;
    }
    if (EditorRefreshRequests[1]) {
        EditorRefreshRequests[1] = 0;
        map->RefreshRegionLights();
    }
    // Request 2: the placed sounds changed (the reload and map-data loads raise it too).
    if (EditorRefreshRequests[2] && g_EditorFollowUpHooks.refreshPlacedSounds)
        g_EditorFollowUpHooks.refreshPlacedSounds();
    if (EditorRefreshRequests[4]) RestartAreaParticleSystems(*map);
    // Requests 3 and 5 ask for no work of this game's update: they are cleared.
    for (int k = 2; k <= 5; ++k) EditorRefreshRequests[k] = 0;
    // Play starts again last, after the refreshes of the reload, the player at the last checkpoint.
    if (reloaded) RestartPlayInPlace();
}

std::vector<uint8_t> MakeConsoleTextMessage(int channel, const char* text) {
    const uint32_t n = uint32_t(std::strlen(text ? text : ""));
    std::vector<uint8_t> payload(8 + ((n + 1 + 3) & ~3u));
    StoreLE32(payload.data(), uint32_t(channel));
    StoreLE32(payload.data() + 4, n);
    if (n) std::memcpy(payload.data() + 8, text, n);
    return ZWNetMakeFrame(kZWNetConsoleText, payload.data(), uint32_t(payload.size()));
}

void ForwardConsoleToEditor(int channel, const char* text, int reliable) {
    if (!ZWNetEditorAttached() || !text) return;
    const auto m = MakeConsoleTextMessage(channel, text);
    if (reliable) ZWNetQueueToEditor(m.size(), int64_t(m.size()), m.data());
    else ZWNetSendUdp(m.data(), m.size());
}
