#pragma once
// The player's round counter: whether a shot of the selected weapon slot may go, and the round it spends from
// the player's content record and the active quick slot's inventory entry.
#include <cstdint>

#include "player/player_services.h"

struct ZWContent;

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

// The content records of the current map that an inventory entry's content index names.
struct ContentTableView {
    ZWContent* records;
    int32_t count;
};

// Player::SpendRound: 1 when the shot may go, 0 when refused with nothing changed. Refused: with a weapon record, out of rounds
// (when it uses them), busy or not ready. A shot takes a round from the slot's byte of own (the player's
// content record) and copies the count into the active quick slot's entry and that entry's content record.
// A slot outside the record's slots is refused; without a content record only the fire gate decides.
