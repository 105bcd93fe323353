#pragma once
// The water's knock-downs of soldiers: the physics step's notice (filled into g_PhysicsCharacterHooks.sweptByWater)
// and the AI update's take of the notices on the main thread (each reaches CActor::NoteSweptOffFeet); the number
// of actors noted.
void InstallSweptByWater();
int TakeSweptByWaterNotices();
// The strikes' console lines (at most eight a level) start again.
void ResetCollisionDamageLog();
