#pragma once
// A fresh model-instance table per test, and small instances built without model files.
#include <gtest/gtest.h>

#include "models/instances/model_instance_table.h"
#include "models/instances/model_parts.h"
#include "models/instances/model_transforms.h"
#include "render/view.h"

class ModelTableTest : public ::testing::Test {
protected:
    // The frustum unbounded, as at start-up: a test that aimed a camera must not narrow the next one's view.
    void SetUp() override {
        for (KLFrustumPlaneRecord& p : CurrentView.planes) p = {};
        ASSERT_EQ(InitModelInstanceTable(capacity), 1);
    }
    void TearDown() override { FreeModelInstanceTable(); }

    // A published instance with parts and a unit box.
    ModelInstanceHandle MakeInstance(int32_t parts = 1) {
        ModelInstanceHandle h = CreateModelInstance();
        if (!h) return 0;
        ModelInstanceRecord* r = ResolveModelInstance(h);
        StoreModelFlags(r, 0);
        r->scale = {1, 1, 1, 1};
        r->forward = {1, 0, 0, 0};
        r->up = {0, 1, 0, 0};
        for (int i = 0; i < 3; ++i) r->boxMin[i] = -1.0f, r->boxMax[i] = 1.0f;
        if (parts > 0) AllocateModelParts(r, parts);
        PublishModelInstance(h);
        return h;
    }

    int32_t capacity = 64;
};
