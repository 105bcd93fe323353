#pragma once
// The NPC outline compiler: the outlined characters and loot are drawn a second time with a rim-and-fill
// fragment whose colours come from the outline kind of each part (the game material extension's outline state,
// its fade as the strength and its timer as the pulse speed of the dazed kind) and the "qenta.npcoutline_*"
// console values. The lighting keeps the list and draws it through the compiler installed here. Main thread.
#include <cstdint>

#include "models/drawing/model_part_drawing.h"

// What the outline of one part is drawn with.
struct NpcOutlineRecord {
    int32_t kind;      // 0..5
    float strength;    // scales the rim and fill of kinds 0 to 2
    float pulseSpeed;  // kind 3: a higher speed pulses slower
};

// The three pixel constants of a part: "g_vRimColour", "g_vFillColour", "g_fNPCFallOff". A kind outside 0..5
// writes zeros. tick counts the game's 10-ms ticks.
struct NpcOutlineConstants {
    float rim[4];
    float fill[4];
    float fallOff[4];
};
NpcOutlineConstants ComputeNpcOutlineConstants(const NpcOutlineRecord& record, uint32_t tick, bool strong);

// The depth bias every outline batch takes (-2^-24 as float bits) and its one-plus-one blend word.
constexpr uint32_t kNpcOutlineDepthBiasBits = 0xB3800000u;
constexpr uint32_t kNpcOutlineBlend = 0x02220222u;

class QenNPCOutlineRender : public KLModelRenderCompiler {
public:
    QenNPCOutlineRender();
    void SetBlendStates(KLRenderCompileContext& context) override;
    void SetObjectConstants(KLRenderCompileContext& context) override;
    void SetMaterialConstants(KLRenderCompileContext& context) override;
    void SelectPartFragments(KLRenderCompileContext& context, KLShaderDescription& description) override;

    int32_t strong;  // set for the lighting pass's draw
};

// Installs the two compilers (strong and plain) as the lighting's outline compiler; Uninstall gives the
// lighting its least form back.
void InstallNpcOutlineRender();
void UninstallNpcOutlineRender();
