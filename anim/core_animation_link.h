#pragma once
// The animation runtime's side of the renderer's core-animation cache: how a streamed animation file is measured,
// built in the cache's pool, moved when the pool compacts, named, resolved against a skeleton and destroyed.
// Installing it turns request processing on.
void InstallCoreAnimationServices();
