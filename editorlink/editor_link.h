#pragma once
// Wires the editor link into the game: at game initialisation the live map is recorded and, outside release
// mode and editor mode, the host role starts (listening on loopback unless "-editorlink:ADDRESS" names
// another address) with the console forwarded to an attached editor; the "Update7" phase runs the frame's
// editor hook; game shut-down stops the network thread.
void InstallEditorLink();
