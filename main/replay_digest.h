#pragma once
// The replay digest: while a joypad recording replays on the replay clock, a hash of the actors' positions, healths
// and AI states, the player's position and state, and the shared random generator's state, so that two runs of one
// recording can be compared frame by frame. "qenta.replaydigest N" prints a line every N frames of play (30 by
// default, 0 none): "Replay: frame F digest D (actors A, brains B, random R)"; the game's shut-down prints the last
// one: "Replay: digest at frame F of play: D".
#include <cstdint>
#include <string>

struct ReplayDigest {
    uint32_t actors = 0;  // ids, types, positions, healths
    uint32_t brains = 0;  // alert states, task kinds, tactic kinds, ammunition, character states; the player's state
    uint32_t random = 0;  // the shared generator's state
    uint32_t Whole() const;
};

// The digest of the live game now.
ReplayDigest ComputeReplayDigest();

// The digest's player line: "player (X, Y, Z) health H camera NAME view (VX, VY)", the game camera's flat view
// direction with her place ("no player" without her).
std::string DigestPlayerText();

// The phase hook and the shut-down line, and the joypad pilot's state line ("Pilot: frame N | ..."). 1 on success.
int InstallReplayDigest();
