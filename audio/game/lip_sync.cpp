// Lip-sync dialogue lines: the table, the start of a line, the stream's start callback and the behaviour graph's
// per-step callback that feeds the stream's progress into the speaker's mouth variable.
#include "audio/game/lip_sync.h"

#include <algorithm>
#include <mutex>

#include "audio/engine/sound_stream.h"
#include "audio/game/qen_sound_system.h"

namespace {

LipSyncLine g_lines[kLipSyncLines];

// Stream starts the callback saw before the line that started them knew its handle; the line looks its handle up
// here once PlayVoiceStream returned. Guarded by g_startLock with the table's stream fields.
std::mutex g_startLock;
uint32_t g_earlyStarts[kLipSyncLines] = {};
int g_earlyNext = 0;
LipSyncLine* g_startTable = g_lines;

void Free(LipSyncLine& l) {
    std::lock_guard<std::mutex> lock(g_startLock);
    l.owner = -1;
    l.stream = 0;
    l.event = -1;
    l.playing.store(0, std::memory_order_release);
}

}  // namespace

LipSyncLine* GameLipSyncLines() { return g_lines; }

void ResetLipSyncLines(LipSyncLine* lines) { ResetLipSyncLine(-1, lines); }

void ResetLipSyncLine(int index, LipSyncLine* lines) {
    if (!lines) return;
    for (int i = 0; i < kLipSyncLines; ++i)
        if (index == -1 || index == i) Free(lines[i]);
}

int OnLipSyncStreamStarted(uint32_t stream) {
    if (!stream) return 0;
    std::lock_guard<std::mutex> lock(g_startLock);
    for (int i = 0; i < kLipSyncLines; ++i)
        if (g_startTable[i].owner != -1 && g_startTable[i].stream == stream) {
            g_startTable[i].playing.store(1, std::memory_order_release);
            return 1;
        }
    g_earlyStarts[g_earlyNext] = stream;
    g_earlyNext = (g_earlyNext + 1) % kLipSyncLines;
    return 0;
}

int IsLipSyncSpeaker(int32_t actorId) {
    if (actorId == -1) return 0;
    std::lock_guard<std::mutex> lock(g_startLock);
    for (const LipSyncLine& l : g_lines)
        if (l.owner == actorId && l.event != -1) return 1;
    return 0;
}

uint32_t PlayLipSyncDialogue(LipSyncLine* lines, int32_t actorId, int32_t event, int32_t packedId,
                             const char* streamName, int32_t ownerKey) {
    if (!lines) return 0;
    QenSoundSystem& s = GameSoundSystem();
    int index = -1;
    for (int i = 0; i < kLipSyncLines && index < 0; ++i)
        if (lines[i].owner == -1) index = i;
    if (index < 0 || !s.IsOwnerCurrent(ownerKey)) return 0;
    LipSyncLine& l = lines[index];
    {
        std::lock_guard<std::mutex> lock(g_startLock);
        g_startTable = lines;
        l.owner = actorId;
        l.event = event;
        l.stream = 0;
        l.playing.store(0, std::memory_order_release);
    }
    s.EndListeningGesture();
    int slot = 0;
    if (!s.PlayVoiceStream(packedId, nullptr, &slot, ownerKey, nullptr, 1, 1.0f, 0, -1, 0, 0, 0,
                           [](uint32_t stream) { OnLipSyncStreamStarted(stream); })) {
        Free(l);
        return 0;
    }
    const uint32_t handle = slot >= 1 && slot <= kVoiceStreamSlots ? s.GetVoiceStreamHandle(slot) : 0;
    if (!handle) {
        Free(l);
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(g_startLock);
        l.stream = handle;
        if (std::find(g_earlyStarts, g_earlyStarts + kLipSyncLines, handle) != g_earlyStarts + kLipSyncLines) {
            l.playing.store(1, std::memory_order_release);
            std::replace(g_earlyStarts, g_earlyStarts + kLipSyncLines, handle, 0u);
        }
    }
    if (streamName && streamName[0]) s.AddNamedSound(streamName, slot, 1, 0, 0, 0);
    CActor* actor = QenOwners::FindActorById(actorId);
    CharacterController* c = QenOwners::Controller(actor) ? QenOwners::Character(actor) : nullptr;
    if (!c) {
        // The line plays on without lip-sync; the entry is not kept.
        Free(l);
        return 0;
    }
    QenOwners::SendBehaviourEventOnce(c, event, UpdateLipSync);
    QenOwners::SetLipSyncVariable(c, 0.0f);
    return handle;
}

void UpdateLipSync(CharacterController* behaviour) {
    for (LipSyncLine& l : g_lines) {
        if (l.owner == -1 || !l.playing.load(std::memory_order_acquire)) continue;
        CActor* actor = QenOwners::FindActorById(l.owner);
        if (!actor || QenOwners::Character(actor) != behaviour) continue;
        if (IsStreamStopped(l.stream)) {
            Free(l);
            return;
        }
        const float p = GetStreamProgress(l.stream), d = GetStreamDuration(l.stream);
        if (p >= 0.0f && d > 0.0f) {
            QenOwners::SetLipSyncVariable(behaviour, std::min(p + (1.0f / 30.0f) / d, 1.0f));
            return;
        }
    }
}

void SweepLipSyncLines() {
    for (LipSyncLine& l : g_lines)
        if (l.owner != -1 && l.stream && IsStreamStopped(l.stream)) Free(l);
}
