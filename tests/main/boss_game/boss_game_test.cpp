// The end boss's body in the running game, on the boss fixture act that the map tool writes (the demo rooms with the
// body standing in room 1): its character comes from the boss's pool, it activates, and the console's scripted hits
// take it through phases 1 to 4, losing an arm a phase from the second, to its death. Beside it its head, riding its
// rail along the hall's far wall with its own character, turns and aims its model at her, hunts her with its laser and
// its gun and is stunned by a console command.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "app/core/file_layer.h"
#include "app/engine_frame.h"
#include "app/startup.h"
#include "main/game_root.h"
#include "tests/main/demo_game_start.h"

namespace {

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(DemoBoss, TheBodyTakesItsCharacterAndScriptedHitsRunItsPhasesToItsDeath) {
    TempFolder folder("qentara_boss_game");
    ASSERT_TRUE(PrepareDemoGameFolder(folder, QENTARA_DEMO_DIR));
    ASSERT_TRUE(LimitDemoGameTo30FramesASecond(folder));
    // The fixture act in a developer folder, which the file layer searches before the demo's pack.
    std::filesystem::create_directories(folder.Path("boss"));
    const std::string make = std::string(QENTARA_MAP_TOOL) + " boss " + folder.Path("boss/Act1.dat");
    ASSERT_EQ(std::system(make.c_str()), 0);
    // Eight seconds of its own fight first (its arms strike at her in room 1's water), then 32 hits on its main body
    // (phases 1 to 4), seven on each of its last three arms (phase 5, unarmed: its cannon's pinpoint shots) and,
    // six seconds later, forty more to its death. The head tracks her from its start (as a level script's "Set Pyra
    // Head Mode" 0 would); 11.5 s later a round of hers strikes it in its gun's wind-up (its taunt), a second later it
    // is stunned as its bursts begin, and a second after that it tracks her again, now with its cannon. The run ends
    // at 27 s: standing still, she burns from the cannon's explosive shots and dies at about 29 s, which starts the
    // act again.
    std::ofstream(folder.Path("zwStartup.txt")) << "qenta.pyrahits 32 0.05 8\nqenta.pyrahits 7 0.05 0 1\nqenta.pyrahits 7 0.05 0 5\nqenta.pyrahits 7 0.05 0 6\nqenta.pyrahits 40 0.05 6\nqenta.pyrahead 0 0\nqenta.pyrahead 4 11.5\nqenta.pyrahead 2 1\nqenta.pyrahead 0 1\n";
    SetDeveloperFolder(folder.Path("boss").c_str());
    InstallGameSubsystems();
    FixedStepMode = 1;
    const char* argv[] = {"qentara", "-nodialog", "-frames:810"};
    ASSERT_EQ(RunDemoGame(3, argv), 0);
    FixedStepMode = 0;
    SetDeveloperFolder(nullptr);
    std::ifstream in(folder.Path("qentara.log"));
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A copy of the run's log to look at by hand, when asked for.
    if (const char* keep = std::getenv("QENTARA_BOSS_LOG")) std::ofstream(keep) << log;
    // The body's running id follows the act's own actors (105 since room 3's robot, 104, stands in the act).
    EXPECT_EQ(Count(log, "105 \"Pyra\" (Pyra) at (200, 520, 0)"), 1u) << log;
    EXPECT_EQ(Count(log, "Characters: NPC 9110 attached (pool 3)\n"), 1u) << log;
    EXPECT_EQ(Count(log, "AI: boss hits ordered: 32, 0.05 s apart after 8.00 s\n"), 1u) << log;
    EXPECT_EQ(Count(log, "AI: boss hits ordered: 7, 0.05 s apart after 0.00 s, on arm "), 3u) << log;
    // In order: its activation at its first update with its character (the first hit may land in that update), each
    // phase as its health falls (the first hits' own line before the first), an arm lost with each phase from the
    // second, and its death, where its body falls as its ragdoll. Only the hits take its health: the head's rounds
    // beside it strike it for nothing (they took it from 0.46 to 0.1 or less in the six seconds before the last order).
    const char* expected[] = {
        "AI: boss Pyra activates (phase 0, health ",
        "AI: boss hit: health ",
        "AI: boss phase 1 at health 0.85 (health, 6 arms)\n",
        "AI: boss phase 2 at health 0.70 (health, 6 arms)\n",
        "AI: boss arm 2 destroyed (model part 8, hidden in 1 models), 5 arms left\n",
        "AI: boss phase 3 at health 0.55 (health, 5 arms)\n",
        "AI: boss arm 3 destroyed (model part 12, hidden in 1 models), 4 arms left\n",
        "AI: boss phase 4 at health 0.52 (health, 4 arms)\n",
        "AI: boss arm 4 destroyed (model part 10, hidden in 1 models), 3 arms left\n",
        "AI: boss arm 1 destroyed (model part 4, hidden in 1 models), 2 arms left\n",
        "AI: boss arm 5 destroyed (model part 6, hidden in 1 models), 1 arms left\n",
        "AI: boss phase 5 at health ",
        "AI: boss arm 6 destroyed (model part 0, hidden in 1 models), 0 arms left\n",
        "AI: boss charge: 6 systems followed the muzzle in ",
        "Characters: Pyra (105) died: his character falls as a ragdoll (state 7)\n",
        "AI: boss Pyra killed in phase 5\n",
        "AI: boss claws: ",
    };
    size_t at = 0;
    for (const char* line : expected) {
        const size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << line << log;
        at = found;
    }
    EXPECT_EQ(Count(log, "AI: boss Pyra killed in phase "), 1u) << log;
    // Its sounds come from the fixture's group "PYRA", each reported at its first start: the head's gun and scan
    // loop, the cannon, the stun, an arm's damage, the body's move sequence from its start into its loop.
    for (const char* sound : {"pyra machine gun fire.wav", "cannon fire.wav", "pyra scan loop.wav",
                              "pyra stun 20 secs.wav", "PYRA_BrokenMed01.wav", "PYRA_BodyMove_A.wav",
                              "PYRA_BodyMove_C.wav"})
        EXPECT_EQ(Count(log, std::string("Sound: antagonist sound \"") + sound + "\" started\n"), 1u) << sound << log;
    EXPECT_EQ(log.find("Sound: antagonist part"), std::string::npos) << log;
    EXPECT_EQ(log.find("Sound: antagonist mechanism"), std::string::npos) << log;
    // Both boss actors' asset lists (the "Cylinder RED" item's asset and the named effects' systems' assets) are
    // kept loaded by the character loader while they stand in the active regions: each is wanted and loaded when its
    // actor starts (before any of its effects), and the level's end lets them go.
    int body = 0, head = 0;
    for (const auto& [who, count] : {std::pair{"AI: Pyra (105) asset list: ", &body},
                                     std::pair{"AI: PYRA Head_End_Boss_382 (106) asset list: ", &head}}) {
        const size_t listAt = log.find(who);
        ASSERT_NE(listAt, std::string::npos) << who << log;
        int wanted = -1, loaded = -1;
        ASSERT_EQ(std::sscanf(log.c_str() + listAt + std::strlen(who), "%d assets, %d wanted, %d loaded", count, &wanted,
                              &loaded),
                  3)
            << log.substr(listAt, 120);
        EXPECT_GE(*count, 1) << who;
        EXPECT_EQ(wanted, *count) << who;
        EXPECT_EQ(loaded, *count) << who;
    }
    EXPECT_GE(body, 2) << "the item's asset and the charge systems'";
    const char* const kept = "Characters: the actors keep ";
    int mostKept = 0, last = -1;
    for (size_t k = log.find(kept); k != std::string::npos; k = log.find(kept, k + 1)) {
        ASSERT_EQ(std::sscanf(log.c_str() + k + std::strlen(kept), "%d assets loaded", &last), 1) << log.substr(k, 80);
        mostKept = std::max(mostKept, last);
    }
    EXPECT_GE(mostKept, body) << log;
    EXPECT_EQ(last, 0) << "released at the level's end";
    // Each lost arm's four bodies (base, mid, top and claw) leave all collision.
    for (const char* arm : {"1", "2", "3", "4", "5", "6"})
        EXPECT_EQ(Count(log, std::string("AI: boss arm ") + arm + ": 4 bodies out of collision (layer 20)\n"), 1u)
            << arm << log;
    EXPECT_EQ(log.find("Characters: Pyra (105) died: his character refused the ragdoll"), std::string::npos) << log;
    // Each lost arm throws the "Cylinder RED" debris (the barrel's shards, 4 to 6 a throw) and a blast at each of its
    // four bones, from beside the body and away from the surfaces about them.
    for (const char* arm : {"1", "2", "3", "4", "5", "6"}) {
        const std::string lost = std::string("AI: boss arm ") + arm + " lost: ";
        const size_t lostAt = log.find(lost);
        ASSERT_NE(lostAt, std::string::npos) << arm << log;
        int pieces = 0, blasts = 0;
        ASSERT_EQ(std::sscanf(log.c_str() + lostAt + lost.size(), "%d debris pieces, %d explosions", &pieces, &blasts), 2);
        EXPECT_GE(pieces, 4) << arm;
        EXPECT_LE(pieces, 24) << arm;
        EXPECT_EQ(blasts, 4) << arm;
        const std::string from = std::string("AI: boss arm ") + arm + " debris from (";
        const size_t fromAt = log.find(from);
        ASSERT_NE(fromAt, std::string::npos) << arm << log;
        float dx = 0, dy = 0, dz = 0, ux = 0, uy = 0, uz = 0;
        int region = -1;
        ASSERT_EQ(std::sscanf(log.c_str() + fromAt + from.size(), "%f, %f, %f) region %d along (%f, %f, %f)", &dx, &dy,
                              &dz, &region, &ux, &uy, &uz),
                  7)
            << log.substr(fromAt, 120);
        EXPECT_NEAR(dx, 200.0f, 400.0f) << arm;
        EXPECT_NEAR(dy, 520.0f, 400.0f) << arm;
        EXPECT_GE(region, 0) << arm;
        EXPECT_NEAR(ux * ux + uy * uy + uz * uz, 1.0f, 0.01f) << arm;
    }
    // Its arms are set from its six wrists when the activation ends; its main body and its muzzle, read in game units
    // (up is negative z), stand above the place it stands on.
    const char* const arms = "AI: boss arms set from ";
    const size_t armsAt = log.find(arms);
    ASSERT_NE(armsAt, std::string::npos) << log;
    int wrists = 0;
    float bx = 0, by = 0, bz = 0, bodyAbove = 0, muzzleAbove = 0;
    ASSERT_EQ(std::sscanf(log.c_str() + armsAt + std::strlen(arms),
                          "%d wrist bones; main body at (%f, %f, %f), %f above its place; muzzle %f above", &wrists, &bx,
                          &by, &bz, &bodyAbove, &muzzleAbove),
              6)
        << log.substr(armsAt, 160);
    EXPECT_EQ(wrists, 6);
    EXPECT_NEAR(bx, 200.0f, 60.0f) << "over its place";
    EXPECT_NEAR(by, 520.0f, 60.0f) << "over its place";
    EXPECT_LT(bz, 0.0f) << "above the floor at z 0";
    EXPECT_GT(bodyAbove, 50.0f);
    EXPECT_LT(bodyAbove, 400.0f);
    EXPECT_GT(muzzleAbove, 0.0f);
    EXPECT_LT(muzzleAbove, 400.0f);
    // Unarmed, it charges its cannon before each shot: the six systems move with the muzzle every update until the shot.
    const char* const charge = "AI: boss charge: 6 systems followed the muzzle in ";
    for (size_t c = log.find(charge); c != std::string::npos; c = log.find(charge, c + 1)) {
        int updates = 0;
        ASSERT_EQ(std::sscanf(log.c_str() + c + std::strlen(charge), "%d updates", &updates), 1);
        EXPECT_GE(updates, 1) << log.substr(c, 120);
        // At the shot the charge stands ahead of the cannon, on the target's side of the main body (it may start
        // elsewhere: the body turns toward the target while it charges, its model with it).
        float fx = 0, fy = 0, tx = 0, ty = 0;
        ASSERT_EQ(std::sscanf(log.c_str() + c + std::strlen(charge),
                              "%*d updates, from (%*f, %*f, %*f) to (%f, %f, %*f); yaw %*f, target (%f, %f", &fx, &fy, &tx,
                              &ty),
                  4)
            << log.substr(c, 160);
        EXPECT_GT((fx - bx) * (tx - bx) + (fy - by) * (ty - by), 0.0f) << log.substr(c, 160);
        // Its model is turned by its yaw: the posed cannon points along the forward the shot is aimed by.
        const size_t posed = log.find("; its posed cannon ", c);
        ASSERT_NE(posed, std::string::npos) << log.substr(c, 200);
        float off = 180.0f;
        ASSERT_EQ(std::sscanf(log.c_str() + posed, "; its posed cannon %f degrees off its forward", &off), 1);
        EXPECT_LE(off, 10.0f) << log.substr(c, 240);
    }
    // Its striking claws reach room 1's water: the first splash of an arm is told, with all the splash made; the
    // count at its death says they went on splashing.
    const char* const splash = "claw splashes at (";
    const size_t splashAt = log.find(splash);
    ASSERT_NE(splashAt, std::string::npos) << log;
    float sx = 0, sy = 0, below = 0;
    int systems = 0, droplets = 0, ripple = 0, sound = 0;
    ASSERT_EQ(std::sscanf(log.c_str() + splashAt + std::strlen(splash),
                          "%f, %f), %f below the surface: %d particle systems, %d droplets, ripple %d, sound %d", &sx, &sy,
                          &below, &systems, &droplets, &ripple, &sound),
              7)
        << log.substr(splashAt, 160);
    EXPECT_NEAR(sx, 200.0f, 300.0f) << "in room 1";
    EXPECT_GE(below, -300.0f) << "no more than 300 above the surface";
    EXPECT_EQ(systems, 3);
    EXPECT_EQ(droplets, 30);
    EXPECT_EQ(ripple, 1);
    EXPECT_EQ(sound, 1);
    int splashes = 0, impacts = 0;
    const size_t claws = log.find("AI: boss claws: ");
    ASSERT_EQ(std::sscanf(log.c_str() + claws, "AI: boss claws: %d splashes, %d impacts", &splashes, &impacts), 2);
    EXPECT_GE(splashes, 2);
    // A claw that comes down beside her shakes the camera and the pad and plays its cue, once the shake has run out.
    EXPECT_GE(impacts, 1);
    EXPECT_NE(log.find("claw impact "), std::string::npos) << log;
    // Dead, it stays dead.
    EXPECT_EQ(log.find("AI: \"Pyra\" (105) respawned"), std::string::npos) << log;
    // What the presentation was asked for over the fight, told at the level's end: a sound for each lost arm and each
    // claw impact, the head's bursts and its stun heard, its taunts and its hints, the cannon's light set-ups (the
    // charge and its reset), the taunt movie on both of the fixture's screens.
    const char* const shown = "Boss: presentation: ";
    const size_t shownAt = log.find(shown);
    ASSERT_NE(shownAt, std::string::npos) << log;
    EXPECT_EQ(log.find(shown, shownAt + 1), std::string::npos) << "told once, at the level's end";
    int hints = 0, sounds = 0, gun = 0, cannon = 0, scan = 0, stun = 0, armLost = 0, taunt = 0, clawHit = 0;
    int lightSetups = 0, movies = 0, screens = 0;
    ASSERT_EQ(std::sscanf(log.c_str() + shownAt + std::strlen(shown),
                          "%d hints, %d sounds (gun %d, cannon %d, scan %d, stun %d, head machinery %*d, protection %*d, "
                          "arm lost %d, arm strike %*d, body turn %*d, arm move %*d, taunt %d, laugh %*d, claw hit "
                          "%d), %d light set-ups, %d taunt movies, %d screens",
                          &hints, &sounds, &gun, &cannon, &scan, &stun, &armLost, &taunt, &clawHit, &lightSetups,
                          &movies, &screens),
              12)
        << log.substr(shownAt, 300);
    EXPECT_EQ(hints, int(Count(log, "Boss: hint ")));
    EXPECT_EQ(armLost, 6) << "each lost arm's sound";
    EXPECT_EQ(clawHit, impacts) << "each claw impact's cue";
    EXPECT_GE(gun, 1);
    EXPECT_GE(cannon, 1) << "the unarmed body's cannon";
    EXPECT_GE(scan, 1);
    EXPECT_GE(stun, 1) << "the head's stun";
    EXPECT_GE(taunt, 2) << "the round's and the stun's";
    EXPECT_EQ(lightSetups, int(Count(log, "Boss: light set-up ")));
    EXPECT_GE(lightSetups, 2);
    EXPECT_EQ(movies, int(Count(log, "Boss: taunt movie ")));
    EXPECT_EQ(movies, 2) << "the round's taunt on both screens";
    EXPECT_EQ(screens, 2) << "both crates show it";
    // The taunt heard is the line of the group "New Dovra Dialogue" that the round's hit asks for (kind 3: taunt 6 or
    // 7), and its number names the movie both screens play, under each crate's video key (its content << 16, part 0).
    const char* const line = "Sound: boss line \"dovra_taunt_";
    const size_t lineAt = log.find(line, log.find("AI: boss head command 4 in mode "));
    ASSERT_NE(lineAt, std::string::npos) << log;
    int number = 0;
    ASSERT_EQ(std::sscanf(log.c_str() + lineAt + std::strlen(line), "%d.wav\" started", &number), 1);
    EXPECT_TRUE(number == 6 || number == 7) << number;
    const std::string movie = "Boss: taunt movie FMV\\T0" + std::to_string(number) + " on ";
    const size_t movieAt = log.find(movie, lineAt);
    ASSERT_NE(movieAt, std::string::npos) << log.substr(lineAt, 300);
    EXPECT_EQ(log.find(movie, movieAt + 1), log.find("Boss: taunt movie ", movieAt + 1)) << "the second screen's";

    // The head: its character from its pool (its target plate its one hit zone), then, in order, its hunt: the
    // tracking command, the laser scan with its beam light holding the smoke texture, the gun's wind-up and bursts
    // and the stun, which tints its second panel, shows the hint and marks its target for her. Tracking her again
    // after the stun, its next wind-up is the cannon's: its first charge laughs and restarts the charge light set-up,
    // whose reset follows once it has run, in the cannon's bursts.
    EXPECT_EQ(Count(log, "Characters: NPC 9111 attached (pool 11)\n"), 1u) << log;
    EXPECT_EQ(Count(log, "AI: PYRA Head_End_Boss_382 (106) body: 0 grips, 1 hit zones"), 1u) << log;
    const char* hunt[] = {
        "AI: boss head mode 0 -> 1\n",
        "AI: boss head command 0 in mode 1\n",
        "AI: boss head mode 1 -> 3\n",
        "AI: boss head mode 3 -> 4\n",
        "AI: boss head beam light ",
        "texture textures\\RaySmoke (loaded)\n",
        "AI: boss head mode 4 -> 5\n",
        "AI: boss head mode 5 -> 7\n",
        "AI: boss head mode 7 -> 8\n",
        "AI: boss head mode 8 -> 9\n",
        "AI: boss head command 2 in mode ",
        "AI: boss head panel 1 tinted (model part 1, ",
        "Boss: hint hint2\n",
        " -> 11\n",
        "AI: boss head target marker shown at (",
        "AI: boss head command 0 in mode 11\n",
        "AI: boss head panel 1 restored (",
        "AI: boss head mode 11 -> 3\n",
        "AI: boss head mode 7 -> 8\n",
        "Sound: boss line \"dovra_laugh_1.wav\" started\n",
        "Boss: light set-up Ep1_A3_PyraEndBoss_LightSetup_Cannon_CHARGE\n",
        "AI: boss head cannon burst 1 of 5: 1 shots, ",
        "Boss: light set-up Ep1_A3_PyraEndBoss_LightSetup_Cannon_RESET\n",
        "AI: boss head beam: ",
    };
    at = 0;
    for (const char* line : hunt) {
        const size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << line << log;
        at = found;
    }
    // Its beam was drawn by the shaft pass, every frame with its texture.
    int lights = 0, drawn = 0, textured = 0;
    ASSERT_EQ(std::sscanf(log.c_str() + log.find("AI: boss head beam: "),
                          "AI: boss head beam: %d lights, drawn in %d frames, %d of them with its texture", &lights,
                          &drawn, &textured),
              3);
    EXPECT_GE(lights, 1);
    EXPECT_GE(drawn, 30);
    EXPECT_EQ(textured, drawn);
    // The last order's hits, 0.03 each, take the 0.46 it has left: nothing else took its health.
    const char* const lastOrder = "AI: boss hit: health ";
    const size_t lastAt = log.rfind("AI: boss hits ordered: 40");
    ASSERT_NE(lastAt, std::string::npos);
    float before = 0, after = 0;
    int left = 0;
    size_t hitAt = log.find("30 hits left\n", log.find("AI: boss arm 6 lost: "));
    ASSERT_NE(hitAt, std::string::npos) << log;
    hitAt = log.rfind(lastOrder, hitAt);
    ASSERT_EQ(std::sscanf(log.c_str() + hitAt, "AI: boss hit: health %f -> %f, %d hits left", &before, &after, &left), 3);
    EXPECT_GE(after, 0.1f) << "its health after the last order's tenth hit: " << log.substr(hitAt, 80);
    // Each burst of the gun or the cannon: the head on its rail, its aim on her, its model turned to its aim and its
    // cannon turned and pitched to its beam.
    int bursts = 0;
    for (const std::string burst : {"AI: boss head gun burst ", "AI: boss head cannon burst "}) {
        for (size_t b = log.find(burst); b != std::string::npos; b = log.find(burst, b + 1), ++bursts) {
            const std::string line = log.substr(b, log.find('\n', b) - b);
            float rail = -1, target = 0, x = 0, y = 0, aimOff = 180, posedOff = 180, beamOff = 180, posedPitch = 0,
                  beamPitch = 90;
            const size_t r = line.find("rail ");
            ASSERT_NE(r, std::string::npos) << line;
            ASSERT_EQ(std::sscanf(line.c_str() + r,
                                  "rail %f of target %f at (%f, %f); aim %f degrees off her; its posed cannon %f "
                                  "degrees off its beam (the beam %f off the aim), pitched %f for the beam's %f",
                                  &rail, &target, &x, &y, &aimOff, &posedOff, &beamOff, &posedPitch, &beamPitch),
                      9)
                << line;
            EXPECT_GE(rail, 0.0f) << line;
            EXPECT_NEAR(y, 760.0f, 5.0f) << "on its rail along +x: " << line;
            if (line.find("in sight") != std::string::npos) {
                EXPECT_LE(aimOff, 15.0f) << line;
            }
            // The cannon turns on the main body by the beam's yaw off the aim (up to 45 degrees either way).
            if (beamOff <= 45.0f) {
                EXPECT_LE(posedOff, 10.0f) << line;
            }
            if (beamPitch > -55.0f && beamPitch < 15.0f) {
                EXPECT_NEAR(posedPitch, beamPitch, 5.0f) << "its cannon pitches 20 below level to 55 below: " << line;
            }
        }
    }
    EXPECT_GE(bursts, 1);
    // The widest the beam stood off the aim over the run (it follows the aim within a degree or two), and the posed
    // cannon then: turned on the main body toward the beam, not left on the aim. (With the beam slowed for a trial to
    // stand 97 degrees off, the cannon stood 45 off the aim toward it, its turn's limit.)
    const char* const beamOff = "AI: boss head beam off its aim: at most ";
    const size_t beamOffAt = log.find(beamOff);
    ASSERT_NE(beamOffAt, std::string::npos) << log;
    float most = -1, offBeam = 180, offAim = 180;
    ASSERT_EQ(std::sscanf(log.c_str() + beamOffAt + std::strlen(beamOff),
                          "%f degrees, its posed cannon then %f off the beam and %f off the aim", &most, &offBeam, &offAim),
              3)
        << log.substr(beamOffAt, 160);
    EXPECT_GE(most, 0.0f);
    if (most <= 45.0f) {
        EXPECT_LE(offBeam, 10.0f) << log.substr(beamOffAt, 160);
    }
    // It rode its rail from its start toward the rail's far end until the hall's wall held it.
    const char* const ride = "AI: boss head rail: moved in ";
    const size_t rideAt = log.find(ride);
    ASSERT_NE(rideAt, std::string::npos) << log;
    int moves = 0, held = 0;
    float low = -1, high = -1, off = 1000;
    ASSERT_EQ(std::sscanf(log.c_str() + rideAt,
                          "AI: boss head rail: moved in %d updates, between %f and %f along it, at most %f off its line; "
                          "held at the rooms' edge in %d",
                          &moves, &low, &high, &off, &held),
              5)
        << log.substr(rideAt, 160);
    EXPECT_GE(moves, 30);
    EXPECT_NEAR(low, 0.0f, 1.0f);
    EXPECT_GE(high, 200.0f);
    EXPECT_LE(high, 380.0f) << "short of the hall's wall";
    // (The farthest off its line is what the flood, the blasts and the debris push its body in an update before the
    // rail takes it back, 3 to 70 in runs: the burst lines above check it stands on the line.)
    EXPECT_GE(off, 0.0f);
    EXPECT_GE(held, 1);
    // The soldiers' lamps (and the body's dark red light) are projectors of the renderer's pass: the lit ones drawn.
    const char* const lamps = "AI: carried lights: ";
    const size_t lampsAt = log.find(lamps);
    ASSERT_NE(lampsAt, std::string::npos) << log;
    int made = 0, unregistered = -1, freed = 0, lit = 0;
    ASSERT_EQ(std::sscanf(log.c_str() + lampsAt,
                          "AI: carried lights: %d projectors made (%d without a free slot of the 16), %d freed, drawn in "
                          "%d frames",
                          &made, &unregistered, &freed, &lit),
              4)
        << log.substr(lampsAt, 160);
    EXPECT_GE(made, 3) << "the two soldiers' and the body's";
    EXPECT_EQ(unregistered, 0);
    EXPECT_EQ(freed, made) << "each freed with its actor";
    EXPECT_GE(lit, 30);
}

}  // namespace
