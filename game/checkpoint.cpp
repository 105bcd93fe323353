#include "game/checkpoint.h"

#include "game/game_flow.h"
#include "platform/steam/steam_platform.h"

#include "app/core/console.h"

#include <cstdio>
#include <cstring>

float CurrentCheckpointNumber = 1.0f;
PendingCheckpointImage PendingCheckpoint;

namespace {

CheckpointSectionHandlers s_sections[kCheckpointSectionCount];
bool s_registered[kCheckpointSectionCount];
CheckpointSectionDigest s_digests[kCheckpointSectionCount];
uint32_t s_mapVersion = 0;
uint64_t s_mapFileTime = 0;
StatusMessageHook s_statusHook = nullptr;

struct SectionSpan {
    uint32_t offset, size;
};

uint32_t s_applyCount = 0;

constexpr const char* kSectionNames[kCheckpointSectionCount] = {
    "game-flow", "player",  "inventory", "map",       "content", "scanners", "links",   "scripts",
    "graph-variables", "stats", "objectives", "collectables", "actors", "water", "fire", "sequences",
    "cameras",   "audio",   "hud",       "doors",     "physics", "characters", "editor", "spare"};

}  // namespace

uint32_t CheckpointBlobHash(const uint8_t* data, uint32_t size) {
    uint32_t h = 2166136261u;
    for (uint32_t i = 4; i < size; ++i) {
        h ^= data[i];
        h *= 16777619u;
    }
    return h;
}

std::string CheckpointBlockDigest(const std::vector<uint8_t>& blob) {
    const uint32_t size = uint32_t(blob.size());
    if (size < kCheckpointHeaderSize || LoadLE32(blob.data() + 20) != uint32_t(kCheckpointSectionCount)) return {};
    std::string out;
    for (int i = 0; i < kCheckpointSectionCount; ++i) {
        const uint32_t offset = LoadLE32(blob.data() + 24 + 8 * i), bytes = LoadLE32(blob.data() + 28 + 8 * i);
        if (offset > size || bytes > size - offset) return {};
        if (bytes == 0) continue;
        const uint8_t* data = blob.data() + offset;
        const uint32_t h = s_digests[i] ? s_digests[i](data, bytes) : CheckpointBytesHash(data, bytes);
        char entry[64];
        std::snprintf(entry, sizeof entry, "%s%s %u %08x", out.empty() ? "" : ", ", kSectionNames[i], unsigned(bytes),
                      unsigned(h));
        out += entry;
    }
    return out;
}

uint32_t CheckpointApplyCount() { return s_applyCount; }

uint32_t CheckpointBytesHash(const uint8_t* data, uint32_t size, uint32_t hash) {
    for (uint32_t k = 0; k < size; ++k) {
        hash ^= data[k];
        hash *= 16777619u;
    }
    return hash;
}

void SetCheckpointSectionDigest(int index, CheckpointSectionDigest digest) {
    if (index >= 0 && index < kCheckpointSectionCount) s_digests[index] = digest;
}

int RegisterCheckpointSection(int index, const CheckpointSectionHandlers& handlers) {
    if (index < 0 || index >= kCheckpointSectionCount || !handlers.write || !handlers.apply) {
        ConsolePrint("RegisterCheckpointSection: bad section %d or missing writer or reader\n", index);
        return 0;
    }
    s_sections[index] = handlers;
    s_registered[index] = true;
    return 1;
}

void UnregisterCheckpointSection(int index) {
    if (index < 0 || index >= kCheckpointSectionCount) return;
    s_sections[index] = {};
    s_registered[index] = false;
    s_digests[index] = nullptr;
}

void ClearCheckpointSections() {
    for (int i = 0; i < kCheckpointSectionCount; ++i) UnregisterCheckpointSection(i);
}

void SetCheckpointMapIdentity(uint32_t mapDataVersion, uint64_t mapDataFileTime) {
    s_mapVersion = mapDataVersion;
    s_mapFileTime = mapDataFileTime;
}

int WriteCheckpointBlob(std::vector<uint8_t>& out) {
    out.clear();
    ByteWriter sections[kCheckpointSectionCount];
    uint64_t total = kCheckpointHeaderSize;
    for (int i = 0; i < kCheckpointSectionCount; ++i) {
        if (!s_registered[i]) continue;
        if (s_sections[i].write(sections[i], s_sections[i].user) != 1) {
            ConsolePrint("Checkpoint section %d could not be written\n", i);
            return 0;
        }
        total += sections[i].Size();
    }
    if (total > kCheckpointMaxSize) {
        ConsolePrint("Checkpoint of %llu bytes is too large\n", (unsigned long long)total);
        return 0;
    }
    ByteWriter w;
    w.U32(0);
    w.U32(kCheckpointFormat);
    w.U32(s_mapVersion);
    w.U64(s_mapFileTime);
    w.U32(kCheckpointSectionCount);
    uint32_t offset = kCheckpointHeaderSize;
    for (int i = 0; i < kCheckpointSectionCount; ++i) {
        uint32_t size = uint32_t(sections[i].Size());
        w.U32(offset);
        w.U32(size);
        offset += size;
    }
    for (int i = 0; i < kCheckpointSectionCount; ++i) w.Bytes(sections[i].Bytes().data(), sections[i].Size());
    w.PatchU32(0, CheckpointBlobHash(w.Bytes().data(), uint32_t(w.Size())));
    out = std::move(w.Bytes());
    return 1;
}

int ReadCheckpointBlob(const uint8_t* data, uint32_t size) {
    if (!data || size < kCheckpointHeaderSize || size > kCheckpointMaxSize) {
        ConsolePrint("Checkpoint refused: %u bytes is no checkpoint\n", unsigned(size));
        return 0;
    }
    ByteReader r(data, size);
    uint32_t hash = 0, format = 0, version = 0, count = 0;
    uint64_t fileTime = 0;
    r.U32(hash);
    r.U32(format);
    r.U32(version);
    r.U64(fileTime);
    r.U32(count);
    if (hash != CheckpointBlobHash(data, size)) {
        ConsolePrint("Checkpoint refused: hash does not match\n");
        return 0;
    }
    if (format != kCheckpointFormat) {
        ConsolePrint("Checkpoint refused: format %u, expected %u\n", unsigned(format), unsigned(kCheckpointFormat));
        return 0;
    }
    // An image made before any map data was known (the start block of game initialisation) carries no identity
    // and belongs to whichever act is loaded; every other one only to the map data it was made with.
    const bool madeBeforeAnyMap = version == 0 && fileTime == 0;
    if (!madeBeforeAnyMap && (version != s_mapVersion || fileTime != s_mapFileTime)) {
        ConsolePrint("Checkpoint refused: made for other map data (version %u)\n", unsigned(version));
        return 0;
    }
    if (count != uint32_t(kCheckpointSectionCount)) {
        ConsolePrint("Checkpoint refused: %u sections, expected %d\n", unsigned(count), kCheckpointSectionCount);
        return 0;
    }
    SectionSpan spans[kCheckpointSectionCount];
    uint64_t expected = kCheckpointHeaderSize;
    for (int i = 0; i < kCheckpointSectionCount; ++i) {
        r.U32(spans[i].offset);
        r.U32(spans[i].size);
        if (spans[i].offset != expected || expected + spans[i].size > size) {
            ConsolePrint("Checkpoint refused: section %d lies outside the blob\n", i);
            return 0;
        }
        expected += spans[i].size;
    }
    if (r.Failed() || expected != size) {
        ConsolePrint("Checkpoint refused: section table does not cover the blob\n");
        return 0;
    }
    // Every check before any apply: a refused blob changes nothing.
    for (int i = 0; i < kCheckpointSectionCount; ++i) {
        if (!s_registered[i] || !s_sections[i].check) continue;
        if (s_sections[i].check(data + spans[i].offset, spans[i].size, s_sections[i].user) != 1) {
            ConsolePrint("Checkpoint refused: section %d does not check out\n", i);
            return 0;
        }
    }
    for (int i = 0; i < kCheckpointSectionCount; ++i) {
        if (!s_registered[i]) continue;
        s_sections[i].apply(data + spans[i].offset, spans[i].size, s_sections[i].user);
    }
    ++s_applyCount;
    return 1;
}

void SetStatusMessageHook(StatusMessageHook hook) { s_statusHook = hook; }

int SaveCheckpoint(const char* name) {
    std::vector<uint8_t> blob;
    int ok = SteamRemoteFileNameValid(name) && WriteCheckpointBlob(blob) &&
             SteamRemoteFileWrite(name, blob.data(), uint32_t(blob.size())) == 1;
    if (!ok) {
        ConsolePrint("Checkpoint save failed!\n");
        if (s_statusHook) s_statusHook("Checkpoint save failed!");
        return 0;
    }
    ConsolePrint("Checkpoint: \"%s\" saved, %u bytes, hash %08x\n", name, unsigned(blob.size()),
                 unsigned(LoadLE32(blob.data())));
    ConsolePrint("Checkpoint: \"%s\" blocks: %s\n", name, CheckpointBlockDigest(blob).c_str());
    return 1;
}

int LoadCheckpointImage(const char* name) {
    int64_t size = SteamRemoteFileSize(name);
    if (size < 0) return -1;
    if (size > int64_t(kCheckpointMaxSize)) {
        ConsolePrint("Checkpoint %s is too large\n", name);
        return 0;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (SteamRemoteFileRead(name, bytes.data(), uint32_t(size)) != size) {
        ConsolePrint("Checkpoint %s cannot be read\n", name);
        return 0;
    }
    PendingCheckpoint.pending = std::move(bytes);
    snprintf(PendingCheckpoint.name, sizeof PendingCheckpoint.name, "%s", name);
    return 1;
}

int ApplyPendingCheckpoint() {
    const std::vector<uint8_t>& p = PendingCheckpoint.pending;
    return ReadCheckpointBlob(p.data(), uint32_t(p.size()));
}

SavePointWords g_SavePoint = {{0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, 0, 1, 0};

void SetSavePoint(float value, const float position[3], float direction) {
    std::memcpy(g_SavePoint.position, position, sizeof g_SavePoint.position);
    g_SavePoint.direction = direction;
    g_SavePoint.value = value;
}

int RequestSave() {
    if (FrontEndState == kStateRestartFromCheckpoint || FrontEndState == kStateLeaveToMainMenu || g_SavePoint.busy ||
        !g_SavePoint.enabled)
        return 0;
    g_SavePoint.request = 1;
    return 1;
}
