#pragma once
// A shader asked for by the render compilers: 22 fragment ids in fixed slots (0 none) and 25 define pairs (define
// id 0 none). The shader builder turns it into its ShaderKey and the compiled shader.
#include <cstdint>

constexpr int32_t kDescriptionFragmentSlots = 22;
constexpr int32_t kDescriptionDefinePairs = 25;

struct KLShaderDescription {
    struct Define {
        int32_t id;
        int32_t value;
    };
    int32_t fragments[kDescriptionFragmentSlots];
    Define defines[kDescriptionDefinePairs];
};

// All ids and pairs 0.
void ClearDescription(KLShaderDescription& description);
// A slot or pair index outside the description is refused (0, with a message); 1 when stored.
int SetDescriptionFragment(KLShaderDescription& description, int32_t slot, int32_t fragmentId);
int SetDescriptionDefine(KLShaderDescription& description, int32_t pair, int32_t defineId, int32_t value);
// The pair of the define when it has one, else the first free pair; 0 with a message when all 25 are taken or
// the id is 0.
int AddDescriptionDefine(KLShaderDescription& description, int32_t defineId, int32_t value);
