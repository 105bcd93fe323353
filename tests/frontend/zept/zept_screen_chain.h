#pragma once
// The held device's screen part as the model chain makes its shaders: the part's material key, a compiler's extra
// fragments placed in it and its own last word on the key, then the shader built from that.
#include "models/drawing/model_part_drawing.h"
#include "models/drawing/model_render_item.h"
#include "models/drawing/model_shading.h"
#include "models/instances/model_material_tags.h"
#include "render/batch/render_compiler.h"
#include "render/lighting/game/game_model_compiler.h"
#include "render/shader/material.h"
#include "render/shader/shader_builder.h"
#include "render/shader/shader_description.h"
#include "render/shader/shader_key.h"

// A device-marked part's compile context, with the game compiler's composite taken from the loaded fragments.
struct ZeptScreenPartChain {
    ZeptScreenPartChain() {
        saved = g_GameModelCompilerServices;
        g_GameModelCompilerServices.deviceCompositeFragment = [] { return KLShaderBuilder::LoadFragment("zept_composite.frg"); };
        extension = new QenMaterialExtension;
        extension->flags = kQenExtDeviceMarked;
        material.SetExtension(extension, kExtensionSlotGame);
        context.material = &material;
        draw.owner = &drawing;
        context.drawBlock = &draw;
    }
    ~ZeptScreenPartChain() { g_GameModelCompilerServices = saved; }
    KLCompiledShader* Shader(const ModelPartRenderItem& item, KLModelRenderCompiler& compiler) {
        ShaderKey key;
        BuildMaterialShaderKey(item, key);
        KLShaderDescription extra;
        ClearDescription(extra);
        compiler.SelectPartFragments(context, extra);
        AddDescriptionToKey(extra, key);
        compiler.AdjustPartKey(context, key);
        return KLShaderBuilder::FindOrCreateShader(key);
    }
    // The screen part as the game draws it: textured, forward or into the g-buffer, rigid or skinned.
    struct Kind {
        const char* name;
        int32_t gBufferWrite, skinned;
    };
    static constexpr Kind kKinds[4] = {{"forward", 0, 0}, {"g-buffer", 1, 0}, {"skinned forward", 0, 1}, {"skinned g-buffer", 1, 1}};
    static ModelPartRenderItem Item(const Kind& k) {
        ModelPartRenderItem item;
        item.diffuseTexture = 1;
        item.gBufferWrite = k.gBufferWrite;
        item.skinned = k.skinned;
        return item;
    }

    GameModelCompilerServices saved;
    KLMaterial material;
    QenMaterialExtension* extension = nullptr;
    KLPartDrawBlock draw;
    ModelPartDrawing drawing;
    KLRenderCompileContext context;
};
