#include "render/lighting/light_set_file.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/core/byte_io.h"
#include "app/core/console.h"
#include "app/core/file_layer.h"
#include "app/core/host_file.h"
#include "render/light_set.h"

static_assert(std::endian::native == std::endian::little, "the light set's image is its little-endian file");

namespace {

constexpr uint32_t kSwappedVersion = 0x01000000u;

uint32_t Swap32(uint32_t v) { return __builtin_bswap32(v); }

// Word i of the image in the byte order of its version word; 0 past the end.
uint32_t Word(const uint8_t* image, uint32_t size, uint32_t offset, bool swapped) {
    ByteReader r(image, size);
    uint32_t v = 0;
    if (!r.Seek(offset) || !r.U32(v)) return 0;
    return swapped ? Swap32(v) : v;
}

int Refuse(const char* why) {
    ConsolePrint("LoadLightSet: %s; the light set is unchanged\n", why);
    return 0;
}

}  // namespace

int LoadLightSet(void* image, uint32_t size) {
    auto* bytes = static_cast<uint8_t*>(image);
    if (!bytes || size < 8) return Refuse("the image is shorter than its first two words");
    const uint32_t first = Word(bytes, size, 0, false);
    const bool swapped = first == kSwappedVersion;
    if (!swapped && first != kLightSetVersion) return Refuse("wrong version");
    if (swapped) {
        const uint32_t claimed = Word(bytes, size, 4, true);
        if (claimed > size) return Refuse("the image is shorter than its claimed size");
        for (uint32_t i = 0; i < claimed / 4; ++i) {
            uint32_t w;
            std::memcpy(&w, bytes + 4 * i, 4);
            w = Swap32(w);
            std::memcpy(bytes + 4 * i, &w, 4);
        }
    }
    // The header as the load takes it; every size is checked against the image before the set changes.
    const uint32_t headerSize = Word(bytes, size, 16, false);
    if (headerSize > size) return Refuse("the header runs past the image");
    LightSetHeader h;
    std::memset(&h, 0, sizeof h);
    std::memcpy(&h, bytes, std::min(headerSize, kLightSetHeaderSize));
    const uint32_t recordSize = h.recordSize;
    if (recordSize == 0) return Refuse("record size 0");
    const uint32_t count = std::min<uint32_t>(h.recordCount, kLightSetRecords);
    if (uint64_t(headerSize) + uint64_t(count) * recordSize > size) return Refuse("the records run past the image");

    // Taken as stored (the per-object lists take at most 8); kept where the save's 8 - budget still fits a word.
    MaxLightsPerObject = int32_t(std::clamp<int64_t>(8 - int64_t(h.budgetWord), int64_t(INT32_MIN) + 8, INT32_MAX));
    if (h.magic == kLightSetMagic) QuickSpecular = 0;
    else if (h.magic == kLightSetMagicQuickSpecular) QuickSpecular = 1;
    bool allZero = true;
    for (float v : h.postProcess) allZero = allZero && v == 0.0f;
    if (allZero) std::memcpy(h.postProcess, kLightSetPostProcessDefaults, sizeof h.postProcess);
    h.recordCount = count;
    g_LightSet.header = h;

    const uint8_t* source = bytes + headerSize;
    if (recordSize == kLightSetRecordSize) {
        std::memcpy(g_LightSet.records, source, size_t(count) * kLightSetRecordSize);
    } else {
        for (uint32_t i = 0; i < count; ++i, source += recordSize) {
            LightRecord& r = g_LightSet.records[i];
            if (recordSize < kLightSetRecordSize) std::memset(&r, 0, sizeof r);
            std::memcpy(&r, source, std::min(recordSize, kLightSetRecordSize));
        }
    }
    for (uint32_t i = count; i < uint32_t(kLightSetRecords); ++i) {
        LightRecord& r = g_LightSet.records[i];
        if (r.kind == 0) r.InitKind(kLightCircular);
        r.flags |= kLightFlagOff;
        r.Validate();
        r.changeStamp = NextLightStamp();
    }
    g_LightSet.header.recordCount = kLightSetRecords;
    // The run-time words mean nothing in a file.
    for (LightRecord& r : g_LightSet.records) {
        r.changeStamp = NextLightStamp();
        r.ClearAttachments();
    }
    g_LightSet.header.lightMask = 0xFFFFFFFFu;
    return 1;
}

int LoadLightSetFile(const char* fileName) {
    std::vector<uint8_t> image;
    if (!fileName) fileName = kLightSetFileName;
    if (EngineFileReadWhole(fileName, image) != 1 || image.empty()) {
        ConsolePrint("LoadLightSet: %s not found\n", fileName);
        return 0;
    }
    return LoadLightSet(image.data(), uint32_t(std::min<size_t>(image.size(), 0xFFFFFFFFu)));
}

int SaveLightSet(const char* fileName, int32_t firstOffRecord) {
    uint32_t size = 0;
    const void* image = PrepareLightSetHeader(&size);
    // The shadow objects are run-time handles: the file keeps 0 in their field.
    std::vector<uint8_t> bytes(static_cast<const uint8_t*>(image), static_cast<const uint8_t*>(image) + size);
    for (int32_t i = 0; i < kLightSetRecords; ++i)
        std::memset(bytes.data() + kLightSetHeaderSize + size_t(i) * kLightSetRecordSize +
                        offsetof(LightRecord, shadowObject),
                    0, 4);
    for (int32_t i = std::max(firstOffRecord, 0); i < kLightSetRecords; ++i) {
        uint8_t* flags = bytes.data() + kLightSetHeaderSize + size_t(i) * kLightSetRecordSize + offsetof(LightRecord, flags);
        uint32_t word;
        std::memcpy(&word, flags, 4);
        word |= kLightFlagOff;
        std::memcpy(flags, &word, 4);
    }
    return WriteHostFileAtomic(fileName, bytes.data(), bytes.size());
}
