#include "ai/content_body_notices.h"

#include <mutex>
#include <vector>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "app/core/console.h"
#include "physics/body_records.h"
#include "physics/content_bodies.h"
#include "world/map.h"

namespace {

struct ContentBodyNotice {
    int content;
    bool made;
};
constexpr size_t kMostBodyNotices = 512;

std::mutex s_noticeLock;
std::vector<ContentBodyNotice> s_notices;

void NoteContentBodyChanged(int content, PhysRigidBody* body) {
    if (content < 0) return;
    std::lock_guard<std::mutex> lock(s_noticeLock);
    if (s_notices.size() < kMostBodyNotices) s_notices.push_back({content, body != nullptr});
}

}  // namespace

void InstallContentBodyNotices() { g_ContentBodyHooks.contentBodyChanged = NoteContentBodyChanged; }

int TakeContentBodyNotices() {
    std::vector<ContentBodyNotice> taken;
    {
        std::lock_guard<std::mutex> lock(s_noticeLock);
        taken.swap(s_notices);
    }
    CActorManager* m = GetActorManager();
    ZWMap* map = GetLiveMap();
    if (!m || !map || taken.empty()) return 0;
    int changed = 0;
    for (const ContentBodyNotice& n : taken) {
        const ZWContent* item = n.content < map->GetContentCount() ? map->GetContent(n.content) : nullptr;
        if (!item || item->uid == 0 || item->uid == 0xFFFFFFFFu) continue;
        // The body as it is now: a notice of a body since gone binds nothing.
        const bool hasBody = GetContentRigidBody(n.content) != nullptr;
        for (CActor& a : m->Actors()) {
            bool rebind = false;
            for (ActorAttachment& at : a.m_aAttachments) {
                if (at.m_uContent != item->uid) continue;
                if (!n.made && at.m_hHeld) {
                    at.m_hHeld = 0;
                    ++changed;
                    ConsolePrint("AI: %s (%d) lost the body of content %d it holds\n", a.m_szName, int(a.m_iId), n.content);
                } else if (n.made && !at.m_hHeld && hasBody) {
                    rebind = true;
                }
            }
            if (!rebind) continue;
            std::vector<bool> unbound;
            for (const ActorAttachment& at : a.m_aAttachments) unbound.push_back(at.m_hHeld == 0);
            a.RebindAttachments();
            for (size_t i = 0; i < a.m_aAttachments.size() && i < unbound.size(); ++i)
                if (unbound[i] && a.m_aAttachments[i].m_uContent == item->uid && a.m_aAttachments[i].m_hHeld) {
                    ++changed;
                    ConsolePrint("AI: %s (%d) holds the new body of content %d\n", a.m_szName, int(a.m_iId), n.content);
                }
        }
    }
    return changed;
}

void DropContentBodyNotices() {
    std::lock_guard<std::mutex> lock(s_noticeLock);
    s_notices.clear();
}

int PendingContentBodyNoticeCount() {
    std::lock_guard<std::mutex> lock(s_noticeLock);
    return int(s_notices.size());
}
