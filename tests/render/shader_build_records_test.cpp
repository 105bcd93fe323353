#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "render/shader/shader_build_task.h"
#include "render/shader/shader_builder.h"
#include "render/shader/shader_key.h"

namespace {

ShaderKey KeyWith(uint32_t hash, uint32_t featureWord0, uint32_t featureWord7 = 0) {
    ShaderKey k;
    k.hash = hash;
    k.features[0] = featureWord0;
    k.features[7] = featureWord7;
    return k;
}

int Sign(int32_t v) { return (v > 0) - (v < 0); }

}  // namespace

TEST(ShaderBuildRecords, DescriptionsOrderByUnsignedHashThenFeatureBytes) {
    ShaderKey defined = KeyWith(5, 1);
    defined.SetParam(3, 9);
    defined.hash = 5;  // same hash and features, other defines: equal in this order
    const struct { const char* name; ShaderKey a, b; int want; } cases[] = {
        {"equal", KeyWith(5, 1), KeyWith(5, 1), 0},
        {"defines do not count", KeyWith(5, 1), defined, 0},
        {"hash first", KeyWith(4, 0xFF), KeyWith(5, 0), -1},
        {"hash unsigned", KeyWith(0x80000000u, 0), KeyWith(1, 0), 1},
        {"feature bytes", KeyWith(5, 0x01), KeyWith(5, 0x02), -1},
        // Byte order, not word value: the first byte of word 0 decides before its higher bytes.
        {"first byte wins", KeyWith(5, 0x00000102u), KeyWith(5, 0x00000201u), 1},
        {"unsigned bytes", KeyWith(5, 0x80), KeyWith(5, 0x7F), 1},
        {"last word", KeyWith(5, 0, 1), KeyWith(5, 0, 0), 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Sign(CompareShaderDescriptions(c.a, c.b)), c.want) << c.name;
        EXPECT_EQ(Sign(CompareShaderDescriptions(c.b, c.a)), -c.want) << c.name;
        EXPECT_EQ(CompareShaderDescriptions(c.a, c.b) < 0, ShaderKeyLess(c.a, c.b)) << c.name;
    }
}

TEST(ShaderBuildRecords, CopyTakesEveryFieldAndResetGivesANewRecord) {
    ShaderKey from;
    from.AddFeature(7);
    from.AddFeature(200);
    from.SetParam(72, -3);
    ShaderKey to;
    CopyShaderDescription(to, from);
    EXPECT_TRUE(ShaderKeysMatchFully(to, from));
    EXPECT_EQ(to.GetParam(72), -3);

    KLCompiledShader record;
    record.description = from;
    record.cacheFlag = 0;
    record.changeCounter = 12;
    record.vertexConstants.map[4] = 0;
    record.vertexConstants.descriptorCount = 1;
    record.pixelConstants.stage = 1;
    ResetShaderBuildRequest(record);
    EXPECT_EQ(record.description.featureCount, 0);
    EXPECT_EQ(record.description.hash, 0u);
    EXPECT_EQ(record.cacheFlag, 1);
    EXPECT_EQ(record.changeCounter, 0u);
    EXPECT_EQ(record.vertexConstants.stage, 1);
    EXPECT_EQ(record.pixelConstants.stage, 0);
    EXPECT_EQ(record.vertexConstants.descriptorCount, 0);
    for (uint8_t slot : record.vertexConstants.map) ASSERT_EQ(slot, kShaderConstantAbsent);
    for (uint8_t slot : record.pixelConstants.map) ASSERT_EQ(slot, kShaderConstantAbsent);
    EXPECT_EQ(record.VertexShader(), nullptr);
    EXPECT_EQ(record.PixelShader(), nullptr);
}

TEST(ShaderBuildRecords, TaskPoolIsSharedAndHandsOutZeroedNodesInOrder) {
    EXPECT_EQ(ShaderBuildTaskPool.m_lockFlag, 1);
    EXPECT_EQ(ShaderBuildTaskPool.FreeCount(), kShaderBuildTaskCount);
    // A pool as static initialisation makes it.
    auto pool = std::make_unique<KLShaderBuildTaskPool>();
    EXPECT_EQ(pool->m_lockFlag, 1);
    std::vector<KLTNode<KLShaderBuildTask>*> taken;
    for (int i = 0; i < kShaderBuildTaskCount; ++i) {
        KLTNode<KLShaderBuildTask>* node = pool->AllocNode();
        ASSERT_NE(node, nullptr) << i;
        if (!taken.empty()) {
            EXPECT_GT(node, taken.back()) << "chained in order";
        }
        EXPECT_EQ(node->value.requested.featureCount, 0);
        EXPECT_EQ(node->value.normalised.hash, 0u);
        taken.push_back(node);
    }
    EXPECT_EQ(pool->AllocNode(), nullptr);
    pool->FreeNode(taken[5]);
    pool->FreeNode(taken[2]);
    EXPECT_EQ(pool->AllocNode(), taken[5]) << "freed nodes are reused first freed, first out";
    EXPECT_EQ(pool->AllocNode(), taken[2]);
}
