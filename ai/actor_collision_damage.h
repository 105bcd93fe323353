#pragma once
// The water's knock-downs of soldiers: the physics step's notice (filled into g_PhysicsCharacterHooks.sweptByWater)
// and the AI update's take of the notices on the main thread (each reaches CActor::NoteSweptOffFeet); the number
// of actors noted.
void InstallSweptByWater();
int TakeSweptByWaterNotices();
// The health changes the physics step asked for (g_PhysicsCharacterHooks.changeHealth, filled by InstallSweptByWater)
// applied on the main thread by the AI update, each to the actor driving its character; the number applied.
int TakeStepHealthChanges();
// The changes not taken yet go with the level (no actor dies while it ends).
void DropStepHealthChanges();
// The strikes' console lines (at most eight a level) start again.
void ResetCollisionDamageLog();
