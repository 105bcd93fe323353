// The demo's override music at the door's second opening, ended as a level script ends it.
#include "main/demo_alert_music.h"

#include "app/core/console.h"
#include "audio/engine/audio_engine.h"
#include "audio/game/qen_sound_system.h"

namespace {

// The end-override script function's fade: out then in, over 3 s.
constexpr int kEndFadeMode = 1;
constexpr float kEndFadeSeconds = 3.0f;
// The alert lasts 4 s: ended 1 s after its start it fades out over its last 3 s.
constexpr float kEndAfterSeconds = 1.0f;

int g_openings = 0;
int g_alertSlot = 0;  // the override's voice-stream slot until it is ended
float g_alertStart = 0.0f;

}  // namespace

void DemoAlertOnDoorOpening() {
    if (++g_openings != 2) return;
    QenSoundSystem& s = GameSoundSystem();
    // The arguments of the override-music script function: no 3D, no reverb, no owner, fade mode 2 over 1 s, the
    // ducking category "Flash Music" (0 when the map has none).
    const int ducking = s.FindDuckingCategory("Flash Music");
    g_alertSlot = s.PlayMusic("sfx\\Music\\DeckAlert", nullptr, 0, -1, 2, 1.0f, ducking < 0 ? 0 : ducking);
    g_alertStart = s.GetRealTime();
}

void DemoAlertUpdate() {
    if (!g_alertSlot) return;
    QenSoundSystem& s = GameSoundSystem();
    // Once the crossfade into the alert has ended (override music with no fade scheduled).
    const ZWMusicFields& m = s.Music();
    if (s.GetRealTime() - g_alertStart < kEndAfterSeconds || m.state != 2 || m.fadeTime != -1.0f) return;
    s.StopMusic(g_alertSlot, kEndFadeMode, kEndFadeSeconds);
    // The fade the music took: the region record's mode when it is the same, and the longer of the two times.
    ConsolePrint("Sound: music \"sfx\\Music\\DeckAlert\" ends (fade mode %d, %.1f s), output frame %llu\n", m.fadeMode,
                 double(m.fadeTime), static_cast<unsigned long long>(AudioMixedFrames()));
    g_alertSlot = 0;
}

void DemoAlertReset() {
    g_openings = 0;
    g_alertSlot = 0;
}
