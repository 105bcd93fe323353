#include <gtest/gtest.h>

#include "render/batch/transform_state.h"

namespace {

Matrix4 Translation(float x, float y, float z) {
    Matrix4 m;
    Matrix4Identity(m);
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// A state with every product computed once.
KLTransformState Computed(const Matrix4& world, const Matrix4& view, const Matrix4& projection) {
    KLTransformState s;
    s.SetWorld(world);
    s.SetView(view);
    s.SetProjection(projection);
    s.GetWorldViewProjection();
    s.GetEyeInObjectSpace();
    return s;
}

TEST(TransformState, ProductsStayValidUntilAnInputChanges) {
    const Matrix4 world = Translation(1, 0, 0), view = Translation(0, 2, 0), projection = Translation(0, 0, 3);
    KLTransformState s = Computed(world, view, projection);
    const uint32_t all = KLTransformState::kWorldViewValid | KLTransformState::kWorldViewProjectionValid |
                         KLTransformState::kEyeValid;
    EXPECT_EQ(s.stateBits & all, all);
    EXPECT_FLOAT_EQ(s.GetWorldViewProjection().matrix.m[3][0], 1.0f);
    EXPECT_FLOAT_EQ(s.GetWorldViewProjection().matrix.m[3][1], 2.0f);
    EXPECT_FLOAT_EQ(s.GetWorldViewProjection().matrix.m[3][2], 3.0f);

    s.SetView(view);  // the same view: nothing is lost
    EXPECT_EQ(s.stateBits & all, all);
    s.SetProjection(Translation(0, 0, 5));
    EXPECT_TRUE(s.stateBits & KLTransformState::kWorldViewValid);
    EXPECT_FALSE(s.stateBits & KLTransformState::kWorldViewProjectionValid);
    EXPECT_FLOAT_EQ(s.GetWorldViewProjection().matrix.m[3][2], 5.0f);
    s.SetView(Translation(0, 4, 0));
    EXPECT_EQ(s.stateBits, 0u);
    EXPECT_FLOAT_EQ(s.GetWorldView().matrix.m[3][1], 4.0f);
    s.SetWorld(Translation(2, 0, 0));
    EXPECT_EQ(s.stateBits, 0u);
}

TEST(TransformState, DerivedFormsAreCachedPerRecord) {
    KLTransformState s = Computed(Translation(1, 2, 3), Translation(0, 0, 0), Translation(0, 0, 0));
    KLMatrixRecord& world = s.world;
    EXPECT_FLOAT_EQ(KLTransformState::GetTransposed(world).m[0][3], 1.0f);
    EXPECT_FLOAT_EQ(KLTransformState::GetInverse(world, kTransformInvertAffine).m[3][2], -3.0f);
    EXPECT_FLOAT_EQ(KLTransformState::GetInverseTranspose(world).m[2][3], -3.0f);
    EXPECT_EQ(world.valid, 7u);
    s.SetWorld(Translation(1, 2, 4));
    EXPECT_EQ(world.valid, 0u);
}

TEST(TransformState, EyeInObjectSpaceIsTheCameraCarriedIntoTheObject) {
    // A camera at (0, -10, 0) looking along +y: the view is the inverse of its placement.
    Matrix4 camera = Translation(0, -10, 0);
    Matrix4 view;
    Matrix4Invert(camera, view, kMatrixAffine);
    const struct { Matrix4 world; float x, y, z; } cases[] = {
        {Translation(0, 0, 0), 0, -10, 0},
        {Translation(5, 0, 1), -5, -10, -1},
    };
    for (const auto& c : cases) {
        KLTransformState s;
        s.SetWorld(c.world);
        s.SetView(view);
        const float* eye = s.GetEyeInObjectSpace();
        EXPECT_NEAR(eye[0], c.x, 1e-5f);
        EXPECT_NEAR(eye[1], c.y, 1e-5f);
        EXPECT_NEAR(eye[2], c.z, 1e-5f);
        EXPECT_FLOAT_EQ(eye[3], 1.0f);
    }
}

}  // namespace
