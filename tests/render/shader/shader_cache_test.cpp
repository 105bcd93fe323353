#include "tests/render/shader/shader_fixture.h"

#include <cstring>

#include "app/core/sync.h"

namespace {

namespace fs = std::filesystem;

// Record starts of a cache file: offsets of records that read back whole.
std::vector<size_t> RecordOffsets(const std::vector<uint8_t>& file) {
    std::vector<size_t> at;
    for (size_t o = kShaderCacheIdentitySize; o + 4 <= file.size(); o += 4)
        if (LoadLE32(file.data() + o) == kShaderCacheMagic) at.push_back(o - kShaderCacheIdentitySize);
    return at;
}

int g_draws = 0;
bool g_lockHeld = false;
// The loading screen's pump: the first frame lets the load go on.
void CountDraws() {
    ++g_draws;
    if (g_lockHeld) {
        g_lockHeld = false;
        ShaderLock.Leave();
    }
}

class ShaderCacheTest : public ShaderBuilderTest {
protected:
    void SetUp() override {
        ShaderBuilderTest::SetUp();
        WriteWorkingSet();
        g_draws = 0;
        LoadingScreenPumpHook = CountDraws;
    }
    void TearDown() override {
        LoadingScreenPumpHook = nullptr;
        ShaderBuilderTest::TearDown();
    }
    // One start of the program's shader side: start-up load with the loading screen, then the shaders asked for.
    void Start(bool holdLockUntilFirstFrame = true) {
        KLShaderBuilder::Shutdown();
        if (holdLockUntilFirstFrame) {
            ShaderLock.Enter();
            g_lockHeld = true;
        }
        RunStartupShaderLoad();
        if (g_lockHeld) {
            g_lockHeld = false;
            ShaderLock.Leave();
        }
    }
    void AskForWorkingShaders() {
        for (auto list : {std::vector<const char*>{"pos.frg", "write.frg"}, {"pos.frg", "tex.frg", "write.frg"},
                          {"pos.frg", "vcol.frg", "write.frg"}}) {
            ShaderKey key;
            for (const char* f : list) key.AddFeature(uint32_t(KLShaderBuilder::LoadFragment(f)));
            key.SetParam(KLShaderBuilder::GetDefineId("_DiffuseTint"), 3);
            KLShaderBuilder::FindOrCreateShader(key);
        }
    }
    size_t DXRecords() { return RecordOffsets(ReadBytes(kShaderCacheDXName)).size(); }
};

TEST_F(ShaderCacheTest, ColdStartWritesBothCachesAndWarmStartCompilesNothing) {
    Start(false);
    EXPECT_EQ(KLShaderBuilder::GetCompiledShaderCount(), 0);
    EXPECT_EQ(ShaderCacheWriteFlags.load() & 3u, 3u);
    AskForWorkingShaders();
    EXPECT_EQ(DXRecords(), 3u);
    EXPECT_EQ(RecordOffsets(ReadBytes(kShaderCachePCName)).size(), 3u);
    const std::vector<uint8_t> dx = ReadBytes(kShaderCacheDXName);
    EXPECT_EQ(std::memcmp(dx.data(), CurrentAdapterCaps.identifier.deviceIdentifier, 16), 0);

    Start();
    EXPECT_GE(g_draws, 1);  // the loading screen ran while the task waited
    EXPECT_EQ(ShaderLoadToCompile.load(), 0);
    EXPECT_EQ(KLShaderBuilder::GetCompiledShaderCount(), 3);
    for (int i = 0; i < 3; ++i) {
        const KLCompiledShader* s = KLShaderBuilder::GetCompiledShader(i);
        EXPECT_NE(s->VertexShader(), nullptr);
        EXPECT_NE(s->PixelShader(), nullptr);
        EXPECT_EQ(s->vertexConstants.IsPresent(kConstWvp), 1);
    }
    EXPECT_EQ(KLShaderBuilder::GetCompiledShader(1)->pixelConstants.IsPresent(kConstDiffuseMapSampler), 1);
    ShaderLookupModeFlag = 0;
    AskForWorkingShaders();  // all found in the start-up map
    EXPECT_EQ(KLShaderBuilder::GetCompiledShaderCount(), 3);
    EXPECT_EQ(DXRecords(), 3u);
}

TEST_F(ShaderCacheTest, ChangedFragmentMakesOnlyItsRecordsStale) {
    Start(false);
    AskForWorkingShaders();
    WriteFragmentFile("tex.frg", FragmentImage(
        {"", {{kEntryInput, "uv", "uv", "float2", "", "", "TEXCOORD0", 0}, {kEntryOutput, "uv", "texCoord0", "float2", "", "", "", 0}}},
        {"Texture",
         {{kEntryConstant, "s_diffuseMapSampler", "s_diffuseMapSampler", "sampler2D", "", "", "", 0},
          {kEntryInput, "uv", "texCoord0", "float2"},
          {kEntryLocal, "colour", "", "float4", "", " = float4( 0.5f, 1.0f, 1.0f, 1.0f )"}},
         "void Texture( float2 uv, inout float4 c ) { c *= tex2D( s_diffuseMapSampler, uv ).bgra; }"}));
    Start();
    EXPECT_EQ(ShaderLoadToCompile.load(), 1);
    EXPECT_EQ(ShaderLoadCompiled.load(), 1);
    EXPECT_EQ(KLShaderBuilder::GetCompiledShaderCount(), 3);
    EXPECT_EQ(DXRecords(), 4u);  // the stale copy stays and is skipped
    Start();  // the stale copy finds the shader made from the new one: nothing is appended
    EXPECT_EQ(KLShaderBuilder::GetCompiledShaderCount(), 3);
    EXPECT_EQ(DXRecords(), 4u);
}

TEST_F(ShaderCacheTest, MissingFragmentGivesIdZeroAndAStaleRecord) {
    Start(false);
    AskForWorkingShaders();
    fs::remove(m_dir / "fragments" / "windows" / "vcol.frg");
    Start();
    EXPECT_EQ(ShaderLoadCompiled.load(), 1);
    bool foundZero = false;
    for (int i = 0; i < KLShaderBuilder::GetCompiledShaderCount(); ++i) {
        const ShaderKey& d = KLShaderBuilder::GetCompiledShader(i)->description;
        for (int f = 0; f < d.featureCount; ++f) foundZero = foundZero || d.order[f] == 0;
    }
    EXPECT_TRUE(foundZero);
}

TEST_F(ShaderCacheTest, OtherAdapterRebuildsTheMachineCacheFromTheShippedOne) {
    Start(false);
    AskForWorkingShaders();
    ASSERT_EQ(DXRecords(), 3u);
    uint8_t saved[16];
    std::memcpy(saved, CurrentAdapterCaps.identifier.deviceIdentifier, 16);
    CurrentAdapterCaps.identifier.deviceIdentifier[0] ^= 0x5A;
    Start();  // compiled from the shipped list in pass 0 and written to a new machine cache
    EXPECT_EQ(KLShaderBuilder::GetCompiledShaderCount(), 3);
    const std::vector<uint8_t> dx = ReadBytes(kShaderCacheDXName);
    EXPECT_EQ(RecordOffsets(dx).size(), 3u);
    EXPECT_EQ(dx[0], CurrentAdapterCaps.identifier.deviceIdentifier[0]);
    Start();
    EXPECT_EQ(ShaderLoadToCompile.load(), 0);
    std::memcpy(CurrentAdapterCaps.identifier.deviceIdentifier, saved, 16);
}

TEST_F(ShaderCacheTest, DamagedMachineCacheIsRebuilt) {
    Start(false);
    AskForWorkingShaders();
    const std::vector<uint8_t> good = ReadBytes(kShaderCacheDXName);
    const std::vector<size_t> at = RecordOffsets(good);
    ASSERT_EQ(at.size(), 3u);
    const size_t last = kShaderCacheIdentitySize + at[2];
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"header only, cut", std::vector<uint8_t>(good.begin(), good.begin() + 10)});
    cases.push_back({"last record cut", std::vector<uint8_t>(good.begin(), good.end() - 100)});
    std::vector<uint8_t> names = good;
    StoreLE32(names.data() + last + 16, 256);  // 256 names: past the data
    cases.push_back({"256 names", names});
    std::vector<uint8_t> size = good;
    const size_t vsize = last + 20 + 64 * 3 + 72 * 72;
    StoreLE32(size.data() + vsize, kShaderCacheMaxCode);  // in range, past the buffer
    cases.push_back({"code size past the end", size});
    std::vector<uint8_t> code = good;
    std::memset(code.data() + vsize + 4, 0xEE, 16);  // not a compiled shader
    cases.push_back({"code not a shader", code});
    std::vector<uint8_t> foreignOnly(good.begin(), good.begin() + kShaderCacheIdentitySize);
    for (uint32_t i = 0; i < 1024; ++i) foreignOnly.push_back(uint8_t(i * 37 + 11));
    cases.push_back({"no record at all", foreignOnly});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(kShaderCacheDXName, c.bytes);
        Start();
        EXPECT_NE(ShaderCacheWriteFlags.load() & kShaderCacheDXWasMissing, 0u);
        EXPECT_EQ(KLShaderBuilder::GetCompiledShaderCount(), 3);
        EXPECT_EQ(DXRecords(), 3u);
    }
    // Foreign words between records are scanned over, not trusted.
    std::vector<uint8_t> foreign(good.begin(), good.begin() + kShaderCacheIdentitySize);
    for (uint32_t w : {0x12345678u, kShaderCacheMagic, 0x20000u, 0xFFFFFFFFu}) {
        uint8_t b[4];
        StoreLE32(b, w);
        foreign.insert(foreign.end(), b, b + 4);
    }
    foreign.insert(foreign.end(), good.begin() + kShaderCacheIdentitySize, good.end());
    WriteBytes(kShaderCacheDXName, foreign);
    Start();
    EXPECT_EQ(ShaderCacheWriteFlags.load() & kShaderCacheDXWasMissing, 0u);
    EXPECT_EQ(KLShaderBuilder::GetCompiledShaderCount(), 3);
    EXPECT_EQ(ShaderLoadToCompile.load(), 0);
}

// Games run side by side on one machine cache each append the shaders they built: the same records twice over load
// once, and a second warm start finds the table as the first left it (the repeats once filled the table).
TEST_F(ShaderCacheTest, RepeatedRecordsOfGamesRunSideBySideLoadOnce) {
    Start(false);
    AskForWorkingShaders();
    std::vector<uint8_t> dx = ReadBytes(kShaderCacheDXName);
    const std::vector<uint8_t> records(dx.begin() + kShaderCacheIdentitySize, dx.end());
    for (int copy = 0; copy < 3; ++copy) dx.insert(dx.end(), records.begin(), records.end());
    WriteBytes(kShaderCacheDXName, dx);
    ASSERT_EQ(DXRecords(), 12u);
    for (int start = 0; start < 2; ++start) {
        Start();
        EXPECT_EQ(ShaderLoadToCompile.load(), 0);
        EXPECT_EQ(KLShaderBuilder::GetCompiledShaderCount(), 3);
        ShaderLookupModeFlag = 0;
        AskForWorkingShaders();
        EXPECT_EQ(KLShaderBuilder::GetCompiledShaderCount(), 3);
        EXPECT_EQ(DXRecords(), 12u);  // nothing built, nothing appended
    }
}

TEST_F(ShaderCacheTest, DamagedShippedCacheReadsAsMissing) {
    Start(false);
    AskForWorkingShaders();
    std::vector<uint8_t> pc = ReadBytes(kShaderCachePCName);
    pc.resize(pc.size() - 64);
    WriteBytes(kShaderCachePCName, pc);
    fs::remove(kShaderCacheDXName);
    std::vector<uint8_t> out;
    EXPECT_EQ(ReadShaderCachePC(out), 0);
    Start();
    EXPECT_EQ(KLShaderBuilder::GetCompiledShaderCount(), 0);
    EXPECT_EQ(ShaderCacheWriteFlags.load() & 3u, 3u);
}

TEST_F(ShaderCacheTest, WaterLevelsLoadAsFive) {
    Start(false);
    const int water = KLShaderBuilder::GetDefineId("_NumWaterLevels");
    ShaderKey key;
    key.AddFeature(uint32_t(KLShaderBuilder::LoadFragment("pos.frg")));
    key.SetParam(water, 2);
    KLShaderBuilder::FindOrCreateShader(key);
    Start();
    ASSERT_EQ(KLShaderBuilder::GetCompiledShaderCount(), 1);
    EXPECT_EQ(KLShaderBuilder::GetCompiledShader(0)->description.GetParam(KLShaderBuilder::GetDefineId("_NumWaterLevels")), 5);
}

TEST(ShaderCacheRecord, ChecksumSumCarriesAroundAndValidationScansForeignData) {
    const uint8_t noise[] = {1, 2, 3, 4, 0x11, 0x17, 0x77, 0x71, 0, 0, 1, 0};  // magic, then a cut record
    EXPECT_EQ(ValidateShaderCacheData(noise, 4), 0);  // no record at all
    EXPECT_EQ(ValidateShaderCacheData(noise, 0), 1);  // nothing yet
    EXPECT_EQ(ValidateShaderCacheData(noise, sizeof noise), 0);
    const uint8_t skipped[] = {0x11, 0x17, 0x77, 0x71, 9, 9, 9, 9, 0, 0, 0, 0};  // wrong version: skipped
    EXPECT_EQ(ValidateShaderCacheData(skipped, sizeof skipped), 1);
}

}  // namespace
