#pragma once

// The NPC definition's nature block by record word (the record's byte offset / 4), as the act's records are written
// and the AI's settings read them: factors, respawn values and combat words.
constexpr int kQenNpcAccuracyWord = 52;       // the aim's base (1 the normal aim)
constexpr int kQenNpcTriggerSkillWord = 54;   // 0..1, also the combat evaluation's stay factor
constexpr int kQenNpcSightWord = 55;          // sight factor: 10000 units times it
constexpr int kQenNpcHearingWord = 56;        // hearing factor: 10000 units times it
constexpr int kQenNpcReactionWord = 59;       // seconds, each pawn's drawn 0.8 to 1.2 times it
constexpr int kQenNpcFireModeWord = 60;
constexpr int kQenNpcToleranceWord = 61;      // suppression tolerance
constexpr int kQenNpcRespawnWord = 63;
constexpr int kQenNpcRespawnsLeftWord = 68;
constexpr int kQenNpcRespawnUnlimitedWord = 69;
constexpr int kQenNpcRangeModeWord = 73;
constexpr int kQenNpcPatrolWaitWord = 75;
constexpr int kQenNpcTurnSideWord = 76;
constexpr int kQenNpcCombatFlagsWord = 77;
