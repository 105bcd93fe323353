#pragma once
// The AI's part of the actors' damage (the members are declared in ai/actors/actor.h): the bullet hit's and the
// status records' work that reads characters. InstallActorDamageHooks fills the damage and bullet hooks of the
// actor layer with the body operations (hit zones, hit reactions, bullet hits); InstallAIManager runs it.
void InstallActorDamageHooks();
