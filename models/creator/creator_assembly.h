#pragma once
// The creator's figure as model instances: the body with its animation state, the head parts and hair models hung
// on it (they share its skeleton), the part models' binding to the creator's layer entries by texture name, the
// body-type and hair swaps, the preset head's parts, and the upload of the shaped vertices.
#include <cstdint>

#include "models/creator/morph_targets.h"

class CharacterCreator;
struct CreatorChoices;

// The vertices of a deformed part as the shape rebuild writes them. The part's own vertex buffer is rewritten under
// the global frame lock, which every frame holds while it draws, so no frame sees a half-written buffer.
struct CreatorDynamicVertexBuffer {
    int32_t instance = 0;
    int32_t vertexCount = 0;
    uint32_t stride = 0;
};
CreatorDynamicVertexBuffer CreateDynamicVertexBuffer(int32_t instance);
// Writes the working positions into the part's buffer (under the global frame lock); false, nothing written, when
// the count is not the part's or the buffer is gone.
bool UploadDynamicVertices(CreatorDynamicVertexBuffer& buffer, const CreatorVertices& vertices);
void DestroyDynamicVertexBuffer(CreatorDynamicVertexBuffer& buffer);

// The working vertices of an instance (positions and the rest of the engine's vertex); empty when it has none.
CreatorVertices ReadModelInstanceVertices(int32_t instance);

enum CreatorPresetPart { kPresetHead, kPresetLeftEye, kPresetRightEye, kPresetLowerTeeth, kPresetUpperTeeth,
                         kPresetTongue, kPresetHair, kPresetPartCount };
enum CreatorBufferPart { kBufferHead, kBufferLeftEye, kBufferRightEye, kBufferUpperTeeth, kBufferLowerTeeth,
                         kBufferHair0, kBufferBody = kBufferHair0 + kCreatorHairStyles, kBufferCount };

struct CreatorFigure {
    int32_t head = 0, upperTeeth = 0, lowerTeeth = 0, leftEye = 0, rightEye = 0;
    int32_t hair[kCreatorHairStyles] = {};
    int32_t preset[kPresetPartCount] = {};
    // The instances hung on the body, sharing its skeleton; changed only under the global frame lock.
    int32_t attached[8] = {};
    int32_t attachedCount = 0;
    CreatorDynamicVertexBuffer buffers[kBufferCount];
    bool shown = false;  // the client's show; every part is made hidden
};

// The texture names the part models bind the layer entries by, while they load.
const char* CreatorLayerTextureName(int layer, int32_t bodyType);
// The hash the hair layer carries while the eyes and the head load.
inline constexpr uint32_t kCreatorHairLayerHash = 0xC9620AF9u;

// Fills the creator's command table with the assembly (start-up).
void InstallCreatorAssembly();
// The assembly's part of a command; true when it did its work.
bool RunCreatorAssembly(CharacterCreator& creator, int32_t code, const CreatorChoices& choices);
// Shows or hides the figure (the body and what hangs on it), under the global frame lock.
void ShowCreatorFigure(CharacterCreator& creator, bool shown);
// Deletes the creator's instances (the client's delete and shut-down).
void DestroyCreatorFigure(CharacterCreator& creator);
