#include "render/shader/shader_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "app/core/file_layer.h"
#include "app/core/hash.h"
#include "app/core/host_file.h"
#include "platform/gfx/gfx.h"
#include "render/com_slot.h"
#include "render/device_user.h"
#include "render/render_state_cache.h"
#include "render/renderer_init.h"
#include "render/shader/hlsl_generator.h"
#include "render/shader/shader_cache.h"
#include "render/shader/vertex_format.h"

int32_t RendererDepthOnlyFlag = 0;
CriticalSection ShaderLock;

int32_t BuiltInFragmentIds[kBuiltInFragmentCount] = {};
int32_t BuiltInDefineIds[kBuiltInDefineCount] = {};

KLCompiledShader* SpriteShader = nullptr;
KLCompiledShader* SpriteClipAlphaEdgeShader = nullptr;
KLCompiledShader* Sprite3DShader = nullptr;
KLCompiledShader* Sprite3DMaterialColourShader = nullptr;
KLCompiledShader* GlassDamageSpriteShader = nullptr;
KLCompiledShader* SpriteNormalFormatShader = nullptr;
KLCompiledShader* PointSpriteShader = nullptr;
KLCompiledShader* DepthRestoreShader[2] = {};
KLCompiledShader* NullShader = nullptr;
KLCompiledShader* BlackShader = nullptr;

namespace {

const char* const kBuiltInFragmentFiles[kBuiltInFragmentCount] = {
#define KL_FRAGMENT(id, file) file,
#include "render/shader/builtin_fragments.inc"
#undef KL_FRAGMENT
};
const char* const kBuiltInDefineNames[kBuiltInDefineCount] = {
#define KL_DEFINE(id, name) name,
#include "render/shader/builtin_defines.inc"
#undef KL_DEFINE
};

// Pixel compile options, tried in order, each with backwards compatibility.
const uint32_t kPixelCompileOptions[6] = {kGfxShaderAvoidFlowControl, kGfxShaderAvoidFlowControl, 0, 0,
                                          kGfxShaderPreferFlowControl, kGfxShaderPreferFlowControl};
constexpr uint32_t kVertexCompileFlags = kGfxShaderDebug | kGfxShaderAvoidFlowControl | kGfxShaderBackwardsCompatibility;
constexpr uint32_t kRawZFormat = uint32_t('R') | uint32_t('A') << 8 | uint32_t('W') << 16 | uint32_t('Z') << 24;
// Colour-write render states of the four render targets.
const uint32_t kColourWriteStates[4] = {168, 190, 191, 192};

KLShaderFragment g_fragments[kMaxShaderFragments];
int32_t g_fragmentCount = 0;
char g_vertexInclude[kShaderIncludeTextSize] = {};
char g_pixelInclude[kShaderIncludeTextSize] = {};

char g_defineNames[kMaxShaderDefines][kShaderDefineNameSize] = {};
int32_t g_defineCount = 0;

KLCompiledShader g_shaders[kMaxCompiledShaders];
std::atomic<int32_t> g_shaderCount{0};
// Records below it are complete: the scans outside the lock stop there.
std::atomic<int32_t> g_completeCount{0};
int32_t g_firstUnmapped = 0;

struct KeyOrder {
    bool operator()(const ShaderKey& a, const ShaderKey& b) const { return ShaderKeyLess(a, b); }
};
std::map<ShaderKey, int32_t, KeyOrder> g_startupMap;

KLCompiledShader g_fallback;
bool g_fallbackMade = false;

int RebuildCommand(const char* args, void* user) { return KLShaderBuilder::RebuildShaders(args, user); }
KSLConsoleCallback g_rebuildCommand("dedevirud.rebuildshaders", RebuildCommand);

void ReleaseShaderCode(KLCompiledShaderCode& code) {
    ReleaseComSlot(code.vertexCode);
    ReleaseComSlot(code.pixelCode);
    ReleaseComSlot(code.vertexShader);
    ReleaseComSlot(code.pixelShader);
}

int ReadIncludeText(const char* fileName, char* text, int assertLine) {
    char path[320];
    std::snprintf(path, sizeof path, "fragments\\windows\\%s", fileName ? fileName : "");
    const uint32_t size = EngineFileOpen(path);
    if (size == 0) return 0;
    if (size > kShaderIncludeTextSize - 1) {
        EngineFileClose();
        KLShaderBuilder::ShaderAssert(assertLine);
        ConsolePrint("Include text %s is %u bytes, more than %d\n", path, size, kShaderIncludeTextSize - 1);
        return 0;
    }
    std::memset(text, 0, kShaderIncludeTextSize);
    EngineFileRead(text, size);
    EngineFileClose();
    return 1;
}

bool MatchesForLookup(const ShaderKey& a, const ShaderKey& b, bool full) {
    return full ? ShaderKeysMatchFully(a, b) : ShaderKeysMatchFeatures(a, b);
}

}  // namespace

const char* BuiltInFragmentFile(int32_t which) {
    return which >= 0 && which < kBuiltInFragmentCount ? kBuiltInFragmentFiles[which] : nullptr;
}

void KLCompiledShader::Reset() {
    ReleaseShaderCode(code);
    cacheFlag = 1;
    changeCounter = 0;
    description.Clear();
    vertexConstants.Init(1);
    pixelConstants.Init(0);
}

void ResetShaderBuildRequest(KLCompiledShader& record) { record.Reset(); }

// ---- fragments

int KLShaderBuilder::LoadFragment(const char* fileName) {
    if (!fileName) return 0;
    if (g_fragmentCount >= kMaxShaderFragments) {
        ShaderAssert(427);
        ConsolePrint("Fragment table full (%d), %s not loaded\n", kMaxShaderFragments, fileName);
        return 0;
    }
    const uint32_t key = HashFileName(fileName);
    for (int32_t i = 0; i < g_fragmentCount; ++i)
        if (g_fragments[i].key == key) return i + 1;

    char path[320];
    std::snprintf(path, sizeof path, "fragments\\windows\\%s", fileName);
    const uint32_t size = EngineFileOpen(path);
    if (size == 0) return 0;
    std::unique_ptr<uint8_t[]> image(new uint8_t[size]);
    const uint32_t got = EngineFileRead(image.get(), size);
    EngineFileClose();

    KLShaderFragment& slot = g_fragments[g_fragmentCount];
    KLShaderFragment parsed;
    parsed.checksum = slot.checksum;  // a reload compares with what the slot held
    ByteReader cursor(image.get(), got);
    if (!parsed.Parse(fileName, cursor, key)) {
        ConsolePrint("Fragment file %s is damaged, not loaded\n", path);
        return 0;
    }
    slot.TakeFrom(parsed);
    return ++g_fragmentCount;
}

void KLShaderBuilder::ReloadFragments() {
    const int32_t count = g_fragmentCount;
    g_fragmentCount = 0;
    for (int32_t i = 0; i < count; ++i) {
        char name[KLShaderFragment::kNameSize];
        std::memcpy(name, g_fragments[i].name, sizeof name);
        if (LoadFragment(name) != i + 1 || g_fragmentCount != i + 1) {
            // Unreadable now: the old record keeps its slot so that later ids stay where they are.
            g_fragments[i].changed = 0;
            g_fragmentCount = i + 1;
        }
    }
}

int KLShaderBuilder::LoadVertexHeader(const char* fileName) { return ReadIncludeText(fileName, g_vertexInclude, 369); }
int KLShaderBuilder::LoadPixelHeader(const char* fileName) { return ReadIncludeText(fileName, g_pixelInclude, 390); }
const char* KLShaderBuilder::VertexIncludeText() { return g_vertexInclude; }
const char* KLShaderBuilder::PixelIncludeText() { return g_pixelInclude; }

const KLShaderFragment* KLShaderBuilder::GetFragment(int32_t id) {
    return id >= 1 && id <= g_fragmentCount ? &g_fragments[id - 1] : nullptr;
}
int32_t KLShaderBuilder::GetFragmentCount() { return g_fragmentCount; }

void KLShaderBuilder::ShaderAssert(int line) { EngineAssertFailed(line, kShaderBuilderSourceName); }

// ---- defines

int KLShaderBuilder::GetDefineId(const char* name) {
    if (!name) return 0;
    char stored[kShaderDefineNameSize] = {};
    std::strncpy(stored, name, kShaderDefineNameSize - 1);
    for (int32_t i = 0; i < g_defineCount; ++i)
        if (std::strcmp(g_defineNames[i], stored) == 0) return i + 1;
    if (g_defineCount >= kMaxShaderDefines) {
        ShaderAssert(414);
        ConsolePrint("Define registry full (%d), %s refused\n", kMaxShaderDefines, name);
        return 0;
    }
    std::memcpy(g_defineNames[g_defineCount], stored, kShaderDefineNameSize);
    return ++g_defineCount;
}

const char* KLShaderBuilder::GetDefineName(int32_t id) {
    return id >= 1 && id <= g_defineCount ? g_defineNames[id - 1] : nullptr;
}
int32_t KLShaderBuilder::GetDefineCount() { return g_defineCount; }

// ---- compiled shaders

KLCompiledShader* KLShaderBuilder::GetCompiledShader(int32_t index) {
    return index >= 0 && index < g_shaderCount.load() ? &g_shaders[index] : nullptr;
}
int32_t KLShaderBuilder::GetCompiledShaderCount() { return g_shaderCount.load(); }

KLCompiledShader* KLShaderBuilder::TakeNewRecord() {
    ScopedLock lock(ShaderLock);
    const int32_t index = g_shaderCount.load();
    if (index >= kMaxCompiledShaders) {
        ConsolePrint("Compiled-shader table full (%d records): the fallback shader is used\n", kMaxCompiledShaders);
        return nullptr;
    }
    g_shaderCount.fetch_add(1);
    g_shaders[index].Reset();
    return &g_shaders[index];
}

KLCompiledShader* KLShaderBuilder::FindLoadedShader(const ShaderKey& description) {
    ScopedLock lock(ShaderLock);
    const int32_t count = g_shaderCount.load();
    for (int32_t i = 0; i < count; ++i)
        if (ShaderKeysMatchFully(g_shaders[i].description, description)) return &g_shaders[i];
    return nullptr;
}

void KLShaderBuilder::BuildStartupMap() {
    ScopedLock lock(ShaderLock);
    g_startupMap.clear();
    const int32_t count = g_shaderCount.load();
    for (int32_t i = 0; i < count; ++i) g_startupMap.emplace(g_shaders[i].description, i);
    g_firstUnmapped = count;
    g_completeCount.store(count);
}

KLCompiledShader* KLShaderBuilder::FallbackShader() {
    ScopedLock lock(ShaderLock);
    if (!g_fallbackMade) {
        g_fallbackMade = true;
        g_fallback.Reset();
        g_fallback.cacheFlag = 0;
        GfxBlob* code = nullptr;
        GfxBlob* errors = nullptr;
        GfxConstantTable* constants = nullptr;
        if (D3DXCompileShader(kErrorPixelShaderSource, uint32_t(std::strlen(kErrorPixelShaderSource)), nullptr, nullptr,
                              "main", D3DXGetPixelShaderProfile(MainDevice.device), kGfxShaderAvoidFlowControl, &code,
                              &errors, &constants) >= 0) {
            g_fallback.code.pixelCode = code;
            CreatePixelShaderFromCode(g_fallback.code);
        }
        ReleaseComSlot(errors);
        ReleaseComSlot(constants);
    }
    return &g_fallback;
}

KLCompiledShader* KLShaderBuilder::FindOrCreateShader(ShaderKey& description) {
    description.SetParam(GetDefineId("_NumBones"), 32);
    if (CurrentAdapterCaps.depthTextureFormat == kRawZFormat) description.SetParam(GetDefineId("_RawZ"), 1);
    const ShaderKey normalised = description;

    if (ShaderLookupModeFlag == 0) {
        auto it = g_startupMap.find(normalised);
        if (it != g_startupMap.end()) return &g_shaders[it->second];
    } else {
        const int32_t complete = g_completeCount.load();
        for (int32_t i = 0; i < complete; ++i)
            if (ShaderKeysMatchFully(g_shaders[i].description, normalised)) return &g_shaders[i];
    }

    ScopedLock lock(ShaderLock);
    const bool full = ShaderLookupModeFlag != 0;
    const int32_t count = g_shaderCount.load();
    for (int32_t i = g_firstUnmapped; i < count; ++i)
        if (MatchesForLookup(g_shaders[i].description, normalised, full)) return &g_shaders[i];
    if (count >= kMaxCompiledShaders) {
        ConsolePrint("Compiled-shader table full (%d records): the fallback shader is used\n", kMaxCompiledShaders);
        return FallbackShader();
    }
    KLCompiledShader* record = &g_shaders[g_shaderCount.fetch_add(1)];
    record->Reset();
    CompileShader(record, description, normalised);
    g_completeCount.store(g_shaderCount.load());
    return record;
}

void KLShaderBuilder::CompileShader(KLCompiledShader* record, const ShaderKey& callerDescription, const ShaderKey& normalised) {
    (void)callerDescription;
    if (!record) return;
    ScopedLock lock(ShaderLock);
    std::unique_ptr<KLShaderSourceGenerator> generator(new KLShaderSourceGenerator());
    for (int32_t id = 1; id <= kMaxShaderDefines; ++id)
        if (normalised.IsParamSet(id) && GetDefineName(id)) generator->AddDefine(GetDefineName(id), normalised.GetParam(id));
    int32_t features = normalised.featureCount;
    if (features > ShaderKey::kMaxOrder) features = ShaderKey::kMaxOrder;
    for (int32_t i = 0; i < features; ++i) generator->AddFragment(GetFragment(normalised.order[i]));

    const bool cache = record->cacheFlag == 1;
    const char* vertexSource = generator->GenerateVertex(g_vertexInclude);
    if (cache) BeginShaderCacheRecord(normalised);
    const bool vertexOk = CompileVertexShader(vertexSource, record) == 1;
    if (vertexOk) {
        if (cache && record->code.vertexCode)
            AppendShaderCacheBlock(record->code.vertexCode->GetBufferSize(), record->code.vertexCode->GetBufferPointer());
        CreateVertexShaderFromCode(record->code);
    }
    const char* pixelSource = generator->GeneratePixel(g_pixelInclude);
    const bool pixelOk = CompilePixelShader(pixelSource, record) == 1;
    if (record->code.pixelCode) {
        if (record->cacheFlag == 1)
            AppendShaderCacheBlock(record->code.pixelCode->GetBufferSize(), record->code.pixelCode->GetBufferPointer());
        CreatePixelShaderFromCode(record->code);
    }
    // A record without its vertex block would be read back as damage, so only whole shaders are cached.
    if (record->cacheFlag == 1 && vertexOk && pixelOk) FlushShaderCacheRecord();
    record->description = normalised;
    NameDeviceShader(record);
}

void KLShaderBuilder::NameDeviceShader(const KLCompiledShader* record) {
    if (!record || !record->code.pixelShader) return;
    std::string name;
    const int32_t features = std::min<int32_t>(record->description.featureCount, ShaderKey::kMaxOrder);
    for (int32_t i = 0; i < features; ++i) {
        const KLShaderFragment* f = GetFragment(record->description.order[i]);
        if (!name.empty()) name += '+';
        name += f ? f->name : "?";
    }
    GfxNameShader(record->code.pixelShader, name.c_str());
}

int KLShaderBuilder::CompileVertexShader(const char* source, KLCompiledShader* record) {
    if (!source || !record) return 0;
    GfxBlob* code = nullptr;
    GfxBlob* errors = nullptr;
    GfxConstantTable* constants = nullptr;
    const GfxResult r = D3DXCompileShader(source, uint32_t(std::strlen(source) + 1), nullptr, nullptr, "main",
                                          D3DXGetVertexShaderProfile(MainDevice.device), kVertexCompileFlags, &code,
                                          &errors, &constants);
    int ok = 0;
    if (r >= 0 && code) {
        record->vertexConstants.AddConstants(constants);
        ReleaseComSlot(record->code.vertexCode);
        record->code.vertexCode = code;
        code = nullptr;
        ok = 1;
    } else {
        WriteShaderErrorFile(source, kVertexErrorFileName,
                             errors ? static_cast<const char*>(errors->GetBufferPointer()) : nullptr);
        ConsolePrint("Vertex shader failed to compile; source in %s\n", kVertexErrorFileName);
    }
    ReleaseComSlot(code);
    ReleaseComSlot(errors);
    ReleaseComSlot(constants);
    return ok;
}

int KLShaderBuilder::CompilePixelShader(const char* source, KLCompiledShader* record) {
    if (!source || !record) return 0;
    GfxBlob* code = nullptr;
    GfxBlob* errors = nullptr;
    GfxConstantTable* constants = nullptr;
    const char* profile = D3DXGetPixelShaderProfile(MainDevice.device);
    int ok = 0;
    for (uint32_t option : kPixelCompileOptions) {
        ReleaseComSlot(errors);
        if (D3DXCompileShader(source, uint32_t(std::strlen(source)), nullptr, nullptr, "main", profile,
                              option | kGfxShaderBackwardsCompatibility, &code, &errors, &constants) >= 0 && code) {
            ok = 1;
            break;
        }
        ReleaseComSlot(code);
        ReleaseComSlot(constants);
    }
    if (!ok) {
        WriteShaderErrorFile(source, kPixelErrorFileName,
                             errors ? static_cast<const char*>(errors->GetBufferPointer()) : nullptr);
        ConsolePrint("Pixel shader failed to compile; source in %s, the error shader is used\n", kPixelErrorFileName);
        if (D3DXCompileShader(kErrorPixelShaderSource, uint32_t(std::strlen(kErrorPixelShaderSource)), nullptr, nullptr,
                              "main", profile, kGfxShaderAvoidFlowControl, &code, nullptr, &constants) < 0)
            ReleaseComSlot(code);
        record->cacheFlag = 0;
    }
    if (code) {
        record->pixelConstants.AddConstants(constants);
        ReleaseComSlot(record->code.pixelCode);
        record->code.pixelCode = code;
    }
    ReleaseComSlot(errors);
    ReleaseComSlot(constants);
    return ok;
}

int WriteShaderErrorFile(const char* source, const char* fileName, const char* errorText) {
    if (IsReleaseMode() || !fileName) return 0;
    std::string text = source ? source : "";
    if (errorText) text += errorText;
    return WriteHostFileAtomic(fileName, text.data(), text.size());
}

int KLShaderBuilder::BindShader(GfxDevice* device, const KLCompiledShader* record) {
    if (!device || !record) return 0;
    if (device->SetVertexShader(record->code.vertexShader) < 0) return 0;
    if (RendererDepthOnlyFlag) {
        for (uint32_t state : kColourWriteStates) {
            device->SetRenderState(state, 0);
            SetRenderStateCache(state, 0);
        }
        return 1;
    }
    return device->SetPixelShader(record->code.pixelShader) < 0 ? 0 : 1;
}

void KLShaderBuilder::BindMainShader(const KLCompiledShader* record) {
    if (record) BindShader(MainDevice.device, record);
}

// ---- start-up and rebuild

namespace {

KLCompiledShader* MakeBuiltIn(int32_t fragment, int32_t define = 0, int32_t value = 0) {
    ShaderKey key;
    key.AddFeature(uint32_t(BuiltInFragmentIds[fragment]));
    if (define) key.SetParam(define, value);
    return KLShaderBuilder::FindOrCreateShader(key);
}

}  // namespace

int KLShaderBuilder::Initialise() {
    SetHashFileNameScheme(6);
    LoadVertexHeader("vertex_fragments_h.fx");
    LoadPixelHeader("pixel_fragments_h.fx");
    for (int32_t i = 0; i < kBuiltInFragmentCount; ++i) BuiltInFragmentIds[i] = LoadFragment(kBuiltInFragmentFiles[i]);
    for (int32_t i = 0; i < kBuiltInDefineCount; ++i) BuiltInDefineIds[i] = GetDefineId(kBuiltInDefineNames[i]);

    if (MainDevice.device) {
        RunStartupShaderLoad();
        if (MainDevice.device) {
            SpriteShader = MakeBuiltIn(kFragSprite);
            SpriteClipAlphaEdgeShader = MakeBuiltIn(kFragSpriteClipalphaedge);
            Sprite3DShader = MakeBuiltIn(kFragSprite3D);
            Sprite3DMaterialColourShader = MakeBuiltIn(kFragSprite3DMaterialColour);
            GlassDamageSpriteShader = MakeBuiltIn(kFragGlassDamageSprite);
            SpriteNormalFormatShader = MakeBuiltIn(kFragSprite, BuiltInDefineIds[kDefNormalMapFormat], 1);
            if (BuiltInFragmentIds[kFragPointsprite]) PointSpriteShader = MakeBuiltIn(kFragPointsprite);
            InitStandardVertexFormats();
        }
    }
    DepthRestoreShader[0] = MakeBuiltIn(kFragDepthrestore, BuiltInDefineIds[kDefDepthRestoreMode], 0);
    DepthRestoreShader[1] = MakeBuiltIn(kFragDepthrestore, BuiltInDefineIds[kDefDepthRestoreMode], 1);
    NullShader = MakeBuiltIn(kFragNull);
    BlackShader = MakeBuiltIn(kFragBlack);
    return 1;
}

int InitShaderBuilder() {
    KLShaderBuilder::Initialise();
    return 1;
}

std::atomic<uint32_t> ShaderBuilderGeneration{1};

int KLShaderBuilder::RebuildShaders(const char*, void*) {
    ReloadFragments();
    ShaderBuilderGeneration.fetch_add(1);
    ScopedLock lock(ShaderLock);
    const int32_t count = g_shaderCount.load();
    for (int32_t i = 0; i < count; ++i) {
        KLCompiledShader& record = g_shaders[i];
        bool changed = false;
        const int32_t n = record.description.featureCount < ShaderKey::kMaxOrder ? record.description.featureCount : ShaderKey::kMaxOrder;
        for (int32_t f = 0; f < n && !changed; ++f) {
            const KLShaderFragment* fragment = GetFragment(record.description.order[f]);
            changed = fragment && fragment->changed;
        }
        if (!changed) continue;
        const ShaderKey description = record.description;
        const uint32_t changes = record.changeCounter;
        record.Reset();
        record.cacheFlag = 0;
        CompileShader(&record, description, description);
        // The constant tables may have moved: batches compiled against the old ones must be compiled again.
        record.changeCounter = changes + 1;
    }
    return 1;
}

void KLShaderBuilder::Shutdown() {
    ScopedLock lock(ShaderLock);
    ShaderBuilderGeneration.fetch_add(1);
    const int32_t count = g_shaderCount.load();
    for (int32_t i = 0; i < count; ++i) g_shaders[i].Reset();
    g_shaderCount.store(0);
    g_completeCount.store(0);
    g_firstUnmapped = 0;
    g_startupMap.clear();
    g_fallback.Reset();
    g_fallbackMade = false;
    for (int32_t i = 0; i < kMaxShaderFragments; ++i) {
        g_fragments[i].Free();
        g_fragments[i].checksum = 0;
        g_fragments[i].key = 0;
        g_fragments[i].changed = 0;
        std::memset(g_fragments[i].name, 0, sizeof g_fragments[i].name);
    }
    g_fragmentCount = 0;
    std::memset(g_vertexInclude, 0, sizeof g_vertexInclude);
    std::memset(g_pixelInclude, 0, sizeof g_pixelInclude);
    std::memset(g_defineNames, 0, sizeof g_defineNames);
    g_defineCount = 0;
    for (int32_t& id : BuiltInFragmentIds) id = 0;
    for (int32_t& id : BuiltInDefineIds) id = 0;
    SpriteShader = SpriteClipAlphaEdgeShader = Sprite3DShader = Sprite3DMaterialColourShader = nullptr;
    GlassDamageSpriteShader = SpriteNormalFormatShader = PointSpriteShader = nullptr;
    DepthRestoreShader[0] = DepthRestoreShader[1] = nullptr;
    NullShader = BlackShader = nullptr;
    ResetShaderCacheState();
}
