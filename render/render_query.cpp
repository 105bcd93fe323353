#include "render/render_query.h"

#include "app/core/console.h"

KLRenderQuery::~KLRenderQuery() {
    for (GfxQuery*& q : m_queries) ReleaseComSlot(q);
}

int32_t KLRenderQuery::ReleaseDeviceObjects(int32_t) {
    for (GfxQuery*& q : m_queries) ReleaseComSlot(q);
    for (bool& e : m_ended) e = false;
    return 1;
}

void KLRenderQuery::CreateDeviceObjects() { Create(); }

void KLRenderQuery::ShareDeviceObjects(KLDeviceUser*) {}

void KLRenderQuery::Create() {
    if (m_queries[0]) return;
    m_lastResult = 0;
    m_index = 0;
    for (bool& e : m_ended) e = false;
    GfxDevice* device = MainDevice.device;
    if (!device) return;
    for (GfxQuery*& q : m_queries) {
        if (device->CreateQuery(kGfxQueryOcclusion, &q) < 0) {
            ConsolePrint("KLRenderQuery: occlusion query creation failed\n");
            q = nullptr;
        }
    }
}

void KLRenderQuery::Begin() {
    Create();
    if (GfxQuery* q = m_queries[m_index]) q->Issue(kGfxIssueBegin);
}

void KLRenderQuery::End() {
    if (GfxQuery* q = m_queries[m_index]) m_ended[m_index] = q->Issue(kGfxIssueEnd) == kGfxOk;
    m_index = (m_index + 1) % kRingSize;
}

uint32_t KLRenderQuery::GetResult() {
    GfxQuery* q = m_queries[m_index];
    uint32_t pixels = 0;
    if (q && m_ended[m_index] && q->GetData(&pixels, sizeof pixels, 0) == kGfxOk) m_lastResult = pixels;
    return m_lastResult;
}
