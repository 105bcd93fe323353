#pragma once
// The player's round counter: whether a shot of the selected ammunition kind may go, and the round it spends from
// the magazine of her weapon's inventory entry (its loaded count of the kind).
#include <cstdint>

#include "player/player_services.h"

// The fire gate a shot is tested against: busy while a reload or draw runs, ready once the shot timer ran out.
struct PlayerFireState {
    int32_t busy;
    int32_t ready;
    float shotTimer;
    float busyTimer;
    float kick;
};

// One weapon slot's shot: the kick and interval of a shot, and whether shots spend rounds.
struct WeaponSlotRecord {
    float fireKick;
    float fireInterval;
    int32_t usesRounds;
};

// Player::SpendRound: 1 when the shot may go, 0 when refused with nothing changed. With a weapon record that uses
// rounds, a kind outside 0..8, no weapon entry or an empty magazine refuses it (a dry fire), then busy or not
// ready; a shot that goes takes one round of the kind from the entry's magazine and sets the kick and shot timer.
// Without a weapon record (a kind without a definition) the shot goes and nothing is touched.
