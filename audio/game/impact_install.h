#pragma once
// Fills the physics bodies' sound seams and runs the deferred sound requests once per game update, after the
// physics phase has waited for the step and before the transforms phase; 1 on success.
int InstallImpactSounds();
