// The machine's shader cache "shaderCacheDX.bin": the input follows the adapter's identity. The start-up load's
// first pass reads and checks it and makes the records whose fragments match into shaders from their stored code.
#include <algorithm>
#include <string>
#include <vector>

#include "app/core/file_layer.h"
#include "render/renderer_init.h"
#include "render/shader/shader_builder.h"
#include "render/shader/shader_cache.h"
#include "render/texture_table.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/render/small_renderer_settings.h"

namespace {

bool Start() {
    if (chdir(FuzzScratchFolder().c_str()) != 0) std::abort();  // the cache lives in the working folder
    SetDataRoot(FuzzScratchFolder().c_str());
    if (InitRenderer(SmallRendererSettings()) != 1 || KLTextureManager::CreateDefaultTextures() != 1) std::abort();
    KLShaderBuilder::Shutdown();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = Start();
    (void)started;
    std::string file(reinterpret_cast<const char*>(CurrentAdapterCaps.identifier.deviceIdentifier), kShaderCacheIdentitySize);
    file.append(reinterpret_cast<const char*>(data), size);
    FuzzWriteFile(kShaderCacheDXName, reinterpret_cast<const uint8_t*>(file.data()), file.size());
    ResetShaderCacheState();
    StartupShaderLoad(0);
    KLShaderBuilder::Shutdown();
    return 0;
}

// Records the builder writes when it compiles the sprite shaders, and the same with the first record's fragment
// checksums zeroed, which match the fragments the target has (none), so that its stored code is used.
void FuzzWriteSeeds(FuzzSeeds& seeds) {
    Start();
    SetDataRoot(QENTARA_BINARY_DIR);  // fragments\windows\ of the build
    std::remove(kShaderCacheDXName);
    KLShaderBuilder::LoadVertexHeader("vertex_fragments_h.fx");
    KLShaderBuilder::LoadPixelHeader("pixel_fragments_h.fx");
    ShaderCacheWriteFlags.store(kShaderCacheWriteDX);
    for (const char* fragment : {"sprite.frg", "sprite3D.frg"}) {
        ShaderKey key;
        key.AddFeature(uint32_t(KLShaderBuilder::LoadFragment(fragment)));
        KLShaderBuilder::FindOrCreateShader(key);
    }
    std::vector<uint8_t> file = FuzzReadFile(kShaderCacheDXName);
    if (file.size() <= kShaderCacheIdentitySize + 16) std::abort();
    std::vector<uint8_t> records(file.begin() + kShaderCacheIdentitySize, file.end());
    seeds.Add("records", records);
    std::fill(records.begin() + 8, records.begin() + 16, 0);
    seeds.Add("records-current", records);
    KLShaderBuilder::Shutdown();
    SetDataRoot(FuzzScratchFolder().c_str());
}
