#pragma once
// The outline draw of the listed models: each model's parts drawn again through the outline compiler the front
// end installs (NpcOutlineCompiler), or, without one, through the least form here: additively and without depth
// writes, in their outline state's console colour (the rim colours of states 0 to 2 scaled by the outline fade).
// Main thread.
#include <cstdint>

#include "models/drawing/model_part_drawing.h"

struct Matrix4;
struct NpcOutlineList;
struct QenMaterialExtension;

// The pass the outline batches are kept in, apart from the models' g-buffer batches.
constexpr int32_t kNpcOutlinePass = 6;

// The colour of an outline state (0..5; anything else as 0) at a fade.
void NpcOutlineColour(int32_t state, float fade, float out[4]);

class NpcOutlineLeastRender : public KLModelRenderCompiler {
public:
    explicit NpcOutlineLeastRender(float outlineParameter) : m_parameter(outlineParameter) {}
    void SetBlendStates(KLRenderCompileContext& context) override;
    void SetMaterialConstants(KLRenderCompileContext& context) override;
    void SelectPartFragments(KLRenderCompileContext& context, KLShaderDescription& description) override;
    float Parameter() const { return m_parameter; }

private:
    float m_parameter;
};

// The front end's outline compiler for a draw (strong: the lighting pass's draw, else the render list's); null
// leaves the least form above.
extern KLModelRenderCompiler* (*NpcOutlineCompiler)(int32_t strong);

// Submits every listed model through an outline compiler (pass 6), draws the opaque, alpha and additive lists
// that are not empty, then resets the groups and the default render states. Returns the models submitted. The
// strong draw takes the front end's strong compiler and draws nothing without one (the least form is a single,
// plain draw).
int32_t RenderNpcOutlines(const NpcOutlineList& list, float outlineParameter, int32_t strong = 0);
// The same draw with the projection given in place of the current one, which is put back afterwards (another
// view's own projection: the water's refraction).
int32_t RenderNpcOutlines(const NpcOutlineList& list, const Matrix4& projection, float outlineParameter,
                          int32_t strong = 0);
