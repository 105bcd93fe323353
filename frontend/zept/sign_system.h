#pragma once
// Readable signs: the six visible signs nearest the camera (or six sign ids the level fixes) each get a slot
// texture that replaces part 0 of their model's texture; the sign's text is drawn into the slot only when the
// slot's sign changes, after a device reset, or when every slot is asked to redraw. Main thread (the game
// pre-render, "PR:Signs").
#include <cstdint>

#include "app/core/maths.h"
#include "render/device_user.h"

struct QenGameView;
struct ZWRegionItem;

constexpr int32_t kSignSlots = 6;
constexpr int32_t kSignTextureSize = 360;

// One visible content item that carries a sign id.
struct SignItem {
    int32_t model;
    int32_t signId;
    Vec3 position;
};

// What the sign system asks of the world, the models and the sign movie (null entries: none). The model
// entries default to the model-instance table; the others are filled with the sign movie.
struct SignSystemServices {
    // The sign's text; empty or null: the item is not a sign.
    const char* (*signText)(int32_t signId);
    int32_t (*partTexture)(int32_t model);             // part 0's texture handle
    void (*setPartTexture)(int32_t model, int32_t texture);
    void (*createMovie)();                            // the sign movie, loaded and playing
    int32_t (*createSlotTexture)(int32_t slot);        // a 360 x 360 render-target texture, 0 none
    // Lays the sign's text out in the sign movie and draws it into the slot's texture; 1 when drawn.
    int (*drawSign)(int32_t signId, int32_t slot, int32_t texture);
    // The sign id a content item of the view carries (its area item: kind 6, value the model), 0 none.
    int32_t (*contentSignId)(const ZWRegionItem& item);
};
extern SignSystemServices g_SignSystemServices;

class QenSignSystem : public KLDeviceUser {
public:
    struct Candidate {
        int32_t model;
        int32_t signId;
        float distance;
    };
    struct SignSlot {
        int32_t model = 0;
        int32_t previousTexture = 0;
        int32_t signId = 0;  // 0: free
        int32_t texture = 0;
        int32_t redraw = 0;
    };

    QenSignSystem();
    int32_t ReleaseDeviceObjects(int32_t reason) override;
    void CreateDeviceObjects() override;
    void ShareDeviceObjects(KLDeviceUser*) override {}

    // Once, at the level's start: the slot textures; nothing happens before it.
    void CreateResources();
    // At game shutdown: the slots forget their models and textures; resources are pending again.
    void ReleaseResources();
    // One frame: the items seen from the camera.
    void Update(const SignItem* items, int32_t count, const Vec3& camera);
    // Frees every slot of the model (its sign id too) and every candidate of it.
    void ForgetModel(int32_t model);
    // -1 in the first entry: the nearest signs; otherwise slot i shows fixed[i] (-1: nothing).
    void SetFixedSigns(const int32_t ids[kSignSlots]);
    void RedrawAll() { m_redrawAll = 1; }

    const SignSlot& Slot(int32_t i) const { return m_slots[i]; }
    int32_t ResourcesPending() const { return m_resourcesPending; }
    int32_t DrawCount() const { return m_draws; }

private:
    void Offer(int32_t model, int32_t signId, float distance);
    void Assign(SignSlot& slot, const Candidate& c);
    void Draw(SignSlot& slot, int32_t signId, int32_t index);

    int32_t m_resourcesPending = 1;
    Candidate m_candidates[kSignSlots] = {};
    int32_t m_candidateCount = 0;
    SignSlot m_slots[kSignSlots];
    int32_t m_fixed[kSignSlots];
    int32_t m_redrawAll = 0;
    int32_t m_draws = 0;
};

QenSignSystem& GameSigns();
// The pre-render's sign pass ("PR:Signs"): the content items of the view's regions that are signs, offered
// from the camera's position.
void PreRenderSigns(const QenGameView& view);
// The sign movie's own services: "flash\SignText" drawn into the slot textures, the texts of the live map.
const char* SignTextOfLiveMap(int32_t signId);
// A content item's sign id: its flash label (display type in the top 8 bits, text in the low 24), 0 when the
// item's record is gone or no longer owns the item's model.
int32_t ContentFlashLabel(const ZWRegionItem& item);
void CreateSignMovie();
// The sign movie and the slot textures let go (game shutdown), before the device and the movie player go.
void ReleaseSignMovie();
int32_t CreateSignSlotTexture(int32_t slot);
int DrawSignIntoSlot(int32_t signId, int32_t slot, int32_t texture);
class KLTextureObject;
// The texture object CreateSignSlotTexture made for the slot (null outside 0..5).
KLTextureObject* SignSlotTextureObject(int32_t slot);
// The pre-render's sign pass, the slot textures at the start of play and the model deletion callback.
void InstallSignSystem();
void UninstallSignSystem();
