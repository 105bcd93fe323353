// The demo act's opening pan in the 420 frames of the shared run on fixed 1/30-s steps: the level script starts
// "IntroPan" 4 s into play; its Camera track shows "SequenceCam1" moving along "IntroPath" across room 3, its Light
// track flickers lamp 3002 and gives it back its colour, and at its end the view glides back to the chase camera.
// Then the named-voice list of the sound keys: a 65th voice plays but is not listed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/soundsystem/sound_system.h"
#include "camera/camera_object.h"
#include "camera/game_cameras.h"
#include "camera/sequence/sequence_game_services.h"
#include "game/game_update.h"
#include "tests/main/shared_play/shared_play.h"
#include "world/map.h"
#include "world/uid_table.h"

namespace demo_intro_block {

struct Seen {
    std::string camera;
    Vec3 eye;
    float red;  // lamp 3002's red
    bool toneListed;
};
std::vector<Seen> g_seen;

// 420 updates of 1/30 s: the pan runs from 4 s to 8 s of play.
constexpr uint32_t kFrames = 420;

void LookInPlay(const GameFrameContext&, void*) {
    if (!WithinFrames(kFrames)) return;
    ZWMap* map = GetLiveMap();
    ZWCameraObject* c = map ? GetCurrentGameCamera(*map) : nullptr;
    const int lamp = map ? map->FindIndexByUid(kUidLight, 3002) : -1;
    const ZWLight* l = lamp >= 0 ? map->m_lights.At(map->GetCurrentArea(), lamp) : nullptr;
    if (!c || !l) return;
    bool listed = false;
    for (const ZWNamedSound& e : SoundSystem().NamedSounds()) listed |= std::string(e.name) == "IntroTone";
    g_seen.push_back({c->GetName(), c->GetPosition(), l->Colour()[0], listed});
}

bool Install() {
    g_seen.clear();  // a repeated run in this process sees only its own game
    return AddSharedPlayHook(kPhaseUpdateAlways, LookInPlay);
}

void Check(const SharedPlayRun& run) {
    const std::string log = run.LogUpToFrame(kFrames);
    const size_t started = log.find("Sequences: \"IntroPan\" started\n");
    const size_t shown = log.find("View: camera \"SequenceCam1\" (sequence \"IntroPan\")\n");
    ASSERT_NE(started, std::string::npos) << log;
    ASSERT_NE(shown, std::string::npos) << log;
    EXPECT_LT(started, shown);
    EXPECT_NE(log.find("View: camera \"3rdPersonCam\" follows actor", shown), std::string::npos) << log;
    EXPECT_NE(log.find("Sequences: \"IntroPan\" shakes the room", shown), std::string::npos) << log;

    // The sequence camera's eye goes along the path across room 3, and play ends back on the chase camera.
    std::vector<Vec3> pan;
    for (const Seen& s : g_seen)
        if (s.camera == "SequenceCam1") pan.push_back(s.eye);
    ASSERT_GE(pan.size(), 100u) << "about 4 s of the pan";
    EXPECT_LT(pan.front().x, 900.0f);
    EXPECT_GT(pan.back().x, 1100.0f);
    for (size_t i = 1; i < pan.size(); ++i) {
        EXPECT_GE(pan[i].x, pan[i - 1].x) << i;
        EXPECT_GE(pan[i].x, 800.0f) << "in room 3";
    }
    EXPECT_EQ(g_seen.back().camera, "3rdPersonCam");
    // The demo tone plays under its name for the key's 3 s, then is stopped by name.
    int listed = 0;
    for (const Seen& s : g_seen) listed += s.toneListed;
    EXPECT_GE(listed, 80);
    EXPECT_LE(listed, 95);
    EXPECT_FALSE(g_seen.back().toneListed);

    // The lamp flickers during the pan and has its authored colour again afterwards.
    const float authored = g_seen.front().red;
    int changes = 0;
    for (size_t i = 1; i < g_seen.size(); ++i) changes += g_seen[i].red != g_seen[i - 1].red;
    EXPECT_GE(changes, 4) << "the flicker switches";
    EXPECT_FLOAT_EQ(g_seen.back().red, authored);

    // The named-voice list holds 64: a 65th voice is not listed, so a stop of its name stops nothing.
    SoundSystem().NamedSounds();
    while (SoundSystem().NamedSounds().Count() > 0) SoundSystem().StopNamedSounds(SoundSystem().NamedSounds().At(0)->name, 0);
    ASSERT_NE(g_SequenceGameServices.addNamedVoice, nullptr);
    for (int i = 0; i < 65; ++i)
        g_SequenceGameServices.addNamedVoice(("Voice" + std::to_string(i)).c_str(), uint32_t(1000 + i), 0, 0);
    EXPECT_EQ(SoundSystem().NamedSounds().Count(), 64);
    g_SequenceGameServices.stopNamedSounds("Voice64", 0);
    EXPECT_EQ(SoundSystem().NamedSounds().Count(), 64);
    g_SequenceGameServices.stopNamedSounds("Voice3", 0);
    EXPECT_EQ(SoundSystem().NamedSounds().Count(), 63);
}

}  // namespace demo_intro_block

extern const SharedPlayBlock kDemoIntroBlock = {"DemoIntro.TheOpeningPanShowsRoom3FlickersTheLampAndGlidesBack",
                                                demo_intro_block::Install, demo_intro_block::Check};
