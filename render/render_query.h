#pragma once
// Occlusion counts without waiting for the graphics card: a ring of four occlusion queries, each measurement on
// the next one, the answer read from the oldest, so it is the newest the card has finished (about three old).
#include <cstdint>

#include "platform/gfx/gfx.h"
#include "render/com_slot.h"
#include "render/device_user.h"

class KLRenderQuery : public KLDeviceUser {
public:
    static constexpr int kRingSize = 4;

    KLRenderQuery() = default;
    ~KLRenderQuery() override;
    KLRenderQuery(const KLRenderQuery&) = delete;
    KLRenderQuery& operator=(const KLRenderQuery&) = delete;

    int32_t ReleaseDeviceObjects(int32_t reason) override;
    void CreateDeviceObjects() override;
    void ShareDeviceObjects(KLDeviceUser* first) override;

    // Makes the four queries when the ring is empty (last result 0, index 0).
    void Create();
    void Begin();
    void End();
    // The pixel count of the query at the current index when it has answered, else the last result (also while
    // that query was never ended).
    uint32_t GetResult();

    uint32_t CurrentIndex() const { return m_index; }

private:
    GfxQuery* m_queries[kRingSize] = {};
    // A query is asked for its answer only once it was issued: a new one has none to give.
    bool m_ended[kRingSize] = {};
    uint32_t m_index = 0;
    uint32_t m_lastResult = 0;
};
