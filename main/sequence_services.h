#pragma once
// The sequence keys and the graph runner in the running game: their services filled with the
// scripting core's game variables and graph support, the animation runtime's model animations, the
// hosted movie's table and the video textures, and the graph variables emptied when play starts. The
// console variable "qenta.demofigurewalk" (1 at start) at 0 keeps the demo figure from walking, and
// "qenta.demointropan" (1 at start) at 0 mutes the demo's opening pan "IntroPan".

// 1 on success. Before the sequence player's installation.
int InstallSequenceServices();
