#include "render/shader/shader_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/core/byte_io.h"
#include "app/core/console.h"
#include "app/core/file_layer.h"
#include "app/core/host_file.h"
#include "app/core/sync.h"
#include "app/core/task.h"
#include "app/core/thread.h"
#include "platform/gfx/gfx.h"
#include "render/device_user.h"
#include "render/renderer_init.h"
#include "render/shader/device_shader.h"
#include "render/shader/shader_builder.h"

std::atomic<uint32_t> ShaderCacheWriteFlags{0};
std::atomic<int32_t> ShaderCacheUsePC{0};
std::atomic<int32_t> ShaderLoadDone{0};
std::atomic<int32_t> ShaderLoadToCompile{0};
std::atomic<int32_t> ShaderLoadCompiled{0};

namespace {

// Set with ShaderLoadDone: the loading screen sleeps on it between its redraws, so it ends as the load does.
ManualResetEvent g_shaderLoadFinished;

constexpr uint32_t kDefineBlockSize = kShaderCacheDefineEntrySize * kMaxShaderDefines;
constexpr uint32_t kRecordHeaderSize = 20;
// The reader hands back the size as a signed 32-bit count.
constexpr uint64_t kMaxShaderCacheFileBytes = 0x7FFFFFFFu;
// The largest record a writer makes: 32 names and two code blocks of the largest size.
constexpr uint32_t kRecordBufferSize =
    kRecordHeaderSize + kShaderCacheNameSize * ShaderKey::kMaxOrder + kDefineBlockSize + 8 + 2 * kShaderCacheMaxCode;

uint8_t g_record[kRecordBufferSize];
int32_t g_recordPos = 0;
int32_t g_recordBlocks = 0;
// Records of the start-up load whose shader an earlier record of the same cache had loaded.
int32_t g_repeatedRecords = 0;
bool g_recordSpoiled = true;

void RecordBytes(const void* bytes, uint32_t n) {
    if (g_recordSpoiled || uint32_t(g_recordPos) + n > kRecordBufferSize) {
        g_recordSpoiled = true;
        return;
    }
    if (n) std::memcpy(g_record + g_recordPos, bytes, n);
    g_recordPos += int32_t(n);
}

void RecordWord(uint32_t v) {
    uint8_t b[4];
    StoreLE32(b, v);
    RecordBytes(b, 4);
}

uint32_t AddEndAround(uint32_t a, uint32_t b) {
    const uint32_t s = a + b;
    return s < a ? s + 1 : s;
}

enum RecordScan { kScanNoMagic, kScanSkip, kScanDamaged, kScanRecord };

struct CacheRecordView {
    uint32_t xorSum = 0, carrySum = 0, count = 0;
    const uint8_t* names = nullptr;
    const uint8_t* defines = nullptr;
    const uint8_t* vertexCode = nullptr;
    uint32_t vertexSize = 0;
    const uint8_t* pixelCode = nullptr;
    uint32_t pixelSize = 0;
    size_t end = 0;
};

bool IsStageCode(const uint8_t* code, uint32_t size, uint32_t wantStage) {
    uint32_t blobSize = 0, stage = 0;
    return GfxShaderBlobInfo(code, size, &blobSize, &stage) && stage == wantStage && blobSize <= size;
}

// One record at offset at. The range checks of the format skip a record; anything else that does not fit the
// data marks it damaged.
RecordScan ScanRecord(const uint8_t* data, size_t size, size_t at, CacheRecordView& v) {
    ByteReader r(data, size);
    uint32_t magic = 0, version = 0;
    if (!r.Seek(at) || !r.U32(magic) || magic != kShaderCacheMagic) return kScanNoMagic;
    if (!r.U32(version)) return kScanDamaged;
    if (version != kShaderCacheVersion) return kScanSkip;
    if (!r.U32(v.xorSum) || !r.U32(v.carrySum) || !r.U32(v.count)) return kScanDamaged;
    if (v.count < 1 || v.count > kShaderCacheMaxNames) return kScanSkip;
    if (v.count > uint32_t(ShaderKey::kMaxOrder)) return kScanDamaged;
    v.names = r.Take(size_t(kShaderCacheNameSize) * v.count);
    v.defines = r.Take(kDefineBlockSize);
    if (!v.names || !v.defines || !r.U32(v.vertexSize)) return kScanDamaged;
    if (v.vertexSize < kShaderCacheMinCode || v.vertexSize > kShaderCacheMaxCode) return kScanSkip;
    v.vertexCode = r.Take(v.vertexSize);
    if (!v.vertexCode || !r.U32(v.pixelSize)) return kScanDamaged;
    if (v.pixelSize < kShaderCacheMinCode || v.pixelSize > kShaderCacheMaxCode) return kScanSkip;
    v.pixelCode = r.Take(v.pixelSize);
    if (!v.pixelCode) return kScanDamaged;
    for (uint32_t d = 0; d < kMaxShaderDefines; ++d) {
        const uint8_t* entry = v.defines + d * kShaderCacheDefineEntrySize;
        if (LoadLE32(entry + kShaderCacheNameSize) != 0 && entry[0] == 0) return kScanDamaged;  // set, but no name
    }
    if (!IsStageCode(v.vertexCode, v.vertexSize, 0) || !IsStageCode(v.pixelCode, v.pixelSize, 1)) return kScanDamaged;
    v.end = r.Pos();
    return kScanRecord;
}

void CopyName(char (&out)[kShaderCacheNameSize + 1], const uint8_t* field) {
    std::memcpy(out, field, kShaderCacheNameSize);
    out[kShaderCacheNameSize] = 0;
}

// The description a record stands for, resolving its fragment and define names again.
ShaderKey RecordDescription(const CacheRecordView& v) {
    ShaderKey key;
    for (uint32_t i = 0; i < v.count; ++i) {
        char name[kShaderCacheNameSize + 1];
        CopyName(name, v.names + i * kShaderCacheNameSize);
        const int id = name[0] ? KLShaderBuilder::LoadFragment(name) : 0;
        if (id < 256) key.AddFeature(uint32_t(id));
    }
    for (uint32_t d = 0; d < kMaxShaderDefines; ++d) {
        const uint8_t* entry = v.defines + d * kShaderCacheDefineEntrySize;
        if (LoadLE32(entry + kShaderCacheNameSize) == 0) continue;
        char name[kShaderCacheNameSize + 1];
        CopyName(name, entry);
        int32_t value = int32_t(LoadLE32(entry + kShaderCacheNameSize + 4));
        if (std::strstr(name, "_NumWaterLevels")) value = 5;
        key.SetParam(KLShaderBuilder::GetDefineId(name), value);
    }
    return key;
}

}  // namespace

void ShaderFragmentChecksums(const ShaderKey& description, uint32_t* xorSum, uint32_t* carrySum) {
    uint32_t x = 0, s = 0;
    const int32_t n = description.featureCount < ShaderKey::kMaxOrder ? description.featureCount : ShaderKey::kMaxOrder;
    for (int32_t i = 0; i < n; ++i) {
        const KLShaderFragment* f = KLShaderBuilder::GetFragment(description.order[i]);
        const uint32_t c = f ? f->checksum : 0;
        x ^= c;
        s = AddEndAround(s, c);
    }
    if (xorSum) *xorSum = x;
    if (carrySum) *carrySum = s;
}

void BeginShaderCacheRecord(const ShaderKey& description) {
    g_recordPos = 0;
    g_recordBlocks = 0;
    g_recordSpoiled = false;
    uint32_t x = 0, s = 0;
    ShaderFragmentChecksums(description, &x, &s);
    int32_t n = description.featureCount;
    if (n < 0) n = 0;
    if (n > ShaderKey::kMaxOrder) n = ShaderKey::kMaxOrder;
    RecordWord(kShaderCacheMagic);
    RecordWord(kShaderCacheVersion);
    RecordWord(x);
    RecordWord(s);
    RecordWord(uint32_t(n));
    for (int32_t i = 0; i < n; ++i) {
        uint8_t field[kShaderCacheNameSize] = {};
        if (const KLShaderFragment* f = KLShaderBuilder::GetFragment(description.order[i]))
            std::memcpy(field, f->name, kShaderCacheNameSize - 1);
        RecordBytes(field, kShaderCacheNameSize);
    }
    for (int32_t d = 1; d <= kMaxShaderDefines; ++d) {
        uint8_t field[kShaderCacheNameSize] = {};
        if (const char* name = KLShaderBuilder::GetDefineName(d))
            std::memcpy(field, name, std::min(std::strlen(name), size_t(kShaderCacheNameSize - 1)));
        RecordBytes(field, kShaderCacheNameSize);
        RecordWord(description.IsParamSet(d) ? 1u : 0u);
        RecordWord(uint32_t(int32_t(description.defineValues[d - 1])));
    }
}

void AppendShaderCacheBlock(uint32_t size, const void* bytes) {
    if (size < kShaderCacheMinCode || size > kShaderCacheMaxCode || !bytes) {
        ConsolePrint("Shader code of %u bytes does not fit a cache record; the shader is not cached\n", size);
        g_recordSpoiled = true;
        return;
    }
    RecordWord(size);
    RecordBytes(bytes, size);
    ++g_recordBlocks;
}

void FlushShaderCacheRecord() {
    if (g_recordSpoiled || g_recordBlocks != 2) return;
    const uint32_t flags = ShaderCacheWriteFlags.load();
    if (flags & kShaderCacheWriteDX) WriteShaderCacheFile(kShaderCacheDXName);
    if (!IsReleaseMode() && (flags & kShaderCacheWritePC)) WriteShaderCacheFile(kShaderCachePCName);
}

int WriteShaderCacheFile(const char* fileName) {
    // Records are appended one at a time as shaders are built, and the identity is kept in place:
    // the cache is a log, not a file written whole. Each record goes in one appending write, so games run side by
    // side on one cache never write over each other's records.
    const int fd = ::open(fileName, O_RDWR | O_CREAT, 0644);
    if (fd < 0) return errno ? errno : -1;
    bool ok = ::pwrite(fd, CurrentAdapterCaps.identifier.deviceIdentifier, kShaderCacheIdentitySize, 0) ==
              ssize_t(kShaderCacheIdentitySize);
    int closed = ::close(fd);
    const int tail = ok ? ::open(fileName, O_WRONLY | O_APPEND) : -1;
    ok = tail >= 0 && ::write(tail, g_record, size_t(g_recordPos)) == ssize_t(g_recordPos);
    if (tail >= 0) closed = ::close(tail) != 0 ? -1 : closed;
    if (!ok) {
        ConsolePrint("Could not append to the shader cache %s\n", fileName);
        return errno ? errno : -1;
    }
    return closed;
}

int ValidateShaderCacheData(const uint8_t* data, size_t size) {
    size_t at = 0;
    bool anyRecord = false;
    while (at + 4 <= size) {
        CacheRecordView v;
        const RecordScan scan = ScanRecord(data, size, at, v);
        anyRecord = anyRecord || scan != kScanNoMagic;
        switch (scan) {
        case kScanNoMagic: at += 4; break;
        case kScanSkip: at += 8; break;
        case kScanDamaged: return 0;
        case kScanRecord: at = v.end; break;
        }
    }
    // Foreign words between records are scanned over, but data without a single record is no cache.
    return size == 0 || anyRecord ? 1 : 0;
}

int32_t ReadShaderCacheDX(std::vector<uint8_t>& out) {
    out.clear();
    ShaderCacheWriteFlags.fetch_and(~uint32_t(kShaderCacheDXWasMissing));
    auto missing = [&out](const char* why) {
        if (why) ConsolePrint("Shader cache %s %s; it is rebuilt\n", kShaderCacheDXName, why);
        ShaderCacheWriteFlags.fetch_or(kShaderCacheDXWasMissing);
        std::remove(kShaderCacheDXName);
        out.clear();
        return 0;
    };
    const int read = ReadHostFile(kShaderCacheDXName, out, kMaxShaderCacheFileBytes);
    if (read == 0 && errno == EFBIG) return missing("is too large");
    if (read != 1 || out.empty()) return missing(nullptr);
    if (out.size() < kShaderCacheIdentitySize) return missing("is damaged");
    if (std::memcmp(out.data(), CurrentAdapterCaps.identifier.deviceIdentifier, kShaderCacheIdentitySize) != 0)
        return missing("was written for another adapter");
    out.erase(out.begin(), out.begin() + kShaderCacheIdentitySize);
    if (!ValidateShaderCacheData(out.data(), out.size())) return missing("is damaged");
    return int32_t(out.size());
}

int32_t ReadShaderCachePC(std::vector<uint8_t>& out) {
    out.clear();
    const uint32_t size = EngineFileOpen(kShaderCachePCName);
    if (size == 0) return 0;
    uint8_t identity[kShaderCacheIdentitySize];
    const uint32_t got = EngineFileRead(identity, kShaderCacheIdentitySize);
    if (got < kShaderCacheIdentitySize || size <= kShaderCacheIdentitySize) {
        EngineFileClose();
        return 0;
    }
    out.assign(size - kShaderCacheIdentitySize, 0);
    out.resize(EngineFileRead(out.data(), uint32_t(out.size())));
    EngineFileClose();
    if (!ValidateShaderCacheData(out.data(), out.size())) {
        ConsolePrint("Shader cache %s is damaged; it is not used\n", kShaderCachePCName);
        out.clear();
        return 0;
    }
    return int32_t(out.size());
}

KLCompiledShader* CreateShaderFromCache(const ShaderKey& description, const uint8_t* vertexCode, uint32_t vertexSize,
                                        const uint8_t* pixelCode, uint32_t pixelSize) {
    // Games run side by side each append the shaders they built: the log may hold a record more than once, and
    // a repeat must not take a slot of its own (enough of them fill the table and every later shader falls back).
    if (KLCompiledShader* loaded = KLShaderBuilder::FindLoadedShader(description)) {
        ++g_repeatedRecords;
        return loaded;
    }
    KLCompiledShader* record = KLShaderBuilder::TakeNewRecord();
    if (!record) return nullptr;
    record->description = description;
    record->cacheFlag = 1;
    // Copied so that the device and the table reader get aligned words.
    std::vector<uint32_t> words;
    for (int stage = 0; stage < 2; ++stage) {
        const uint8_t* code = stage ? pixelCode : vertexCode;
        const uint32_t size = stage ? pixelSize : vertexSize;
        if (!code || !IsStageCode(code, size, uint32_t(stage))) continue;
        words.assign((size + 3) / 4, 0);
        std::memcpy(words.data(), code, size);
        GfxDevice* device = MainDevice.device;
        uint32_t functionSize = 0;
        GfxResult made = kGfxErrInvalidCall;
        if (device) {
            if (stage == 0) {
                made = device->CreateVertexShader(words.data(), &record->code.vertexShader);
                if (made >= 0 && record->code.vertexShader) record->code.vertexShader->GetFunction(nullptr, &functionSize);
            } else {
                made = device->CreatePixelShader(words.data(), &record->code.pixelShader);
                if (made >= 0 && record->code.pixelShader) record->code.pixelShader->GetFunction(nullptr, &functionSize);
            }
        }
        if (made < 0) continue;
        ShaderMemoryBytes += functionSize;
        GfxConstantTable* constants = nullptr;
        if (GfxGetShaderConstantTable(words.data(), size, &constants) >= 0 && constants) {
            (stage ? record->pixelConstants : record->vertexConstants).AddConstants(constants);
            constants->Release();
        }
    }
    KLShaderBuilder::NameDeviceShader(record);
    return record;
}

int StartupShaderLoad(int pass) {
    const uint64_t freeBefore = FreePhysicalMemory();
    std::vector<uint8_t> data;
    int32_t size = 0;
    if (!ShaderCacheUsePC.load()) {
        size = ReadShaderCacheDX(data);
        if (size <= 0) ShaderCacheUsePC.store(1);
    }
    if (ShaderCacheUsePC.load()) {
        size = ReadShaderCachePC(data);
        if (size <= 0) {
            ShaderCacheWriteFlags.fetch_or(kShaderCacheWritePC | kShaderCacheWriteDX);
            return 0;
        }
    }

    ShaderLoadToCompile.store(0);
    ShaderLoadCompiled.store(0);
    g_repeatedRecords = 0;
    const bool dxMissing = (ShaderCacheWriteFlags.load() & kShaderCacheDXWasMissing) != 0;
    for (int sweep = 0; sweep < 2; ++sweep) {
        size_t at = 0;
        while (at + 4 <= data.size()) {
            ShaderCacheWriteFlags.fetch_and(~uint32_t(kShaderCacheWritePC | kShaderCacheWriteDX));
            CacheRecordView v;
            const RecordScan scan = ScanRecord(data.data(), data.size(), at, v);
            if (scan == kScanNoMagic) {
                at += 4;
                continue;
            }
            if (scan != kScanRecord) {
                at += 8;
                continue;
            }
            ShaderKey key = RecordDescription(v);
            uint32_t x = 0, s = 0;
            ShaderFragmentChecksums(key, &x, &s);
            const bool current = x == v.xorSum && s == v.carrySum;
            enum { kSkip, kCompile, kFromCache } action = kSkip;
            if (pass == 0 && current) action = dxMissing ? kCompile : kFromCache;
            if (pass == 1 && !current) action = kCompile;
            if (action == kSkip) {
                at += 8;
                continue;
            }
            at = v.end;
            if (action == kCompile) {
                if (sweep == 0) {
                    ShaderLoadToCompile.fetch_add(1);
                    continue;
                }
                ShaderCacheWriteFlags.fetch_or(pass == 0 ? uint32_t(kShaderCacheWriteDX)
                                                         : uint32_t(kShaderCacheWritePC | kShaderCacheWriteDX));
                KLShaderBuilder::FindOrCreateShader(key);
                ShaderLoadCompiled.fetch_add(1);
            } else if (sweep == 1) {
                CreateShaderFromCache(key, v.vertexCode, v.vertexSize, v.pixelCode, v.pixelSize);
            }
        }
    }
    if (g_repeatedRecords > 0)
        ConsolePrint("Shader cache: %d repeated records skipped\n", int(g_repeatedRecords));
    data.clear();
    data.shrink_to_fit();
    if (pass == 1) ShaderCacheWriteFlags.fetch_or(kShaderCacheWritePC | kShaderCacheWriteDX);
    const uint64_t freeAfter = FreePhysicalMemory();
    ShaderMemoryBytes = freeBefore > freeAfter ? uint32_t(freeBefore - freeAfter) : 0;
    KLShaderBuilder::BuildStartupMap();
    return KLShaderBuilder::GetCompiledShaderCount();
}

void ShaderLoadTask(int, uintptr_t) {
    StartupShaderLoad(0);
    StartupShaderLoad(1);
    ShaderLoadDone.store(1);
    g_shaderLoadFinished.Set();
}

void RunStartupShaderLoad() {
    KSLTaskList* list = new KSLTaskList("ThreadShaderLoad", 1, 0, 1);
    list->Push(ShaderLoadTask, 0);
    // A redraw at least every 33 ms while the load runs; the wait ends the moment the task does.
    while (!g_shaderLoadFinished.IsSet()) {
        DrawLoadingScreen(ShaderLoadCompiled.load(), ShaderLoadToCompile.load());
        g_shaderLoadFinished.WaitFor(33);
    }
    list->Wait();
    // The loading screen's textures stay for the frames that go on showing it (DrawHeldLoadingScreen).
    delete list;
}

void ResetShaderCacheState() {
    ShaderCacheWriteFlags.store(0);
    ShaderCacheUsePC.store(0);
    ShaderLoadDone.store(0);
    g_shaderLoadFinished.Reset();
    ShaderLoadToCompile.store(0);
    ShaderLoadCompiled.store(0);
    g_recordPos = 0;
    g_recordBlocks = 0;
    g_recordSpoiled = true;
}
