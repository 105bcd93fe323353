// The demo's override music at the door's second opening.
#include "main/demo_alert_music.h"

#include "audio/game/qen_sound_system.h"

namespace {

int g_openings = 0;

}  // namespace

void DemoAlertOnDoorOpening() {
    if (++g_openings != 2) return;
    QenSoundSystem& s = GameSoundSystem();
    // The arguments of the override-music script function: no 3D, no reverb, no owner, fade mode 2 over 1 s, the
    // ducking category "Flash Music" (0 when the map has none).
    const int ducking = s.FindDuckingCategory("Flash Music");
    s.PlayMusic("sfx\\Music\\DeckAlert", nullptr, 0, -1, 2, 1.0f, ducking < 0 ? 0 : ducking);
}

void DemoAlertReset() { g_openings = 0; }
