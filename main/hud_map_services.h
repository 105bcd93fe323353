#pragma once
// The HUD map in the running game: its queries reach the live map (rectangles, regions, edges, doors, content,
// triggers, the route query), the device and HUD movies and the "MiniMap" action set; it updates each play
// update, draws in the pre-render's mini-map step, answers the script functions and closes at a play reset.

// Fills g_MiniMapServices, sets the map up, the play-update hook, the pre-render entry, the script owners and the
// reset steps; 1 on success.
int InstallHudMapServices();
