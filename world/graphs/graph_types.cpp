#include "world/graphs/graph_types.h"

#include <algorithm>
#include <cstring>

#include "app/core/byte_io.h"
#include "world/map.h"

// Parameter types: byte size, text flag, stored range [min, max) (checked when either is non-zero),
// short and long names.
const GSParamTypeInfo kGSParamTypeTable[kGSParamTypes] = {
    {0, 0, 0, 0, "Null", ""},
    {128, 1, 0, 0, "Name", ""},
    {4, 0, 0, 0, "Char.", ""},
    {4, 0, 0, 12, "Tactics", ""},
    {4, 0, 0, 0, "Trgr Rgn", "Trigger Region"},
    {16, 0, 0, 0, "Position", ""},
    {4, 0, 0, 39, "Button", ""},
    {4, 0, 0, 3, "State", ""},
    {32, 1, 0, 0, "Value", ""},
    {4, 0, 0, 7, "Comprsn", "Comparison"},
    {4, 0, 0, 0, "Seq.", "Sequence"},
    {4, 0, 0, 0, "Script", ""},
    {4, 0, 0, 7, "Ctxt Icn", "Context Icon"},
    {4, 0, 0, 0, "Region", ""},
    {4, 0, 0, 0, "Operatn", "Operation"},
    {4, 0, 0, 0, "Type", ""},
    {4, 0, 0, 0, "Content", ""},
    {4, 0, 0, 0, "Door", ""},
    {4, 0, 0, 0, "Region", ""},
    {128, 1, 0, 0, "Objctv", "Objective"},
    {4, 0, 0, 0, "Obv. St.", "Objective State"},
    {2500, 0, 0, 0, "Gr.Fn.", "Graph Function"},
    {4, 0, 0, 0, "Wtr Src", "Water Source"},
    {4, 0, 0, 0, "Particle", ""},
    {16, 0, 0, 0, "Directn", "1 angle direction"},
    {128, 1, 0, 0, "Flash", ""},
    {128, 1, 0, 0, "FMV", ""},
    {16, 0, 0, 0, "Colour", ""},
    {4, 0, 0, 0, "Texture", ""},
    {4, 0, 0, 0, "Pl.Sec.L", "Player Security Level"},
    {4, 0, 0, 0, "Sound", ""},
    {16, 0, 0, 0, "Dir.2", "2 angle direction"},
    {16, 0, 0, 0, "Dir.3", "3 angle direction"},
    {4, 0, 0, 0, "Cnstrnt", "Constraint"},
    {4, 0, 0, 0, "Ammo", "Ammunition type"},
    {32, 1, 0, 0, "St.Blk", "State Block"},
    {32, 1, 0, 0, "Achieve", "Achievement"},
    {4, 0, 0, 0, "Light", ""},
    {4, 0, 0, 0, "Asset", "Asset"},
    {4, 0, 0, 9, "AnimMd", "Animation Mode"},
    {4, 0, 0, 0, "InvItem", "Inventory Item"},
    {4, 0, 0, 0, "ObjAnim", "Object Animation"},
    {4, 0, 0, 0, "Knowldg", "Knowledge"},
    {4, 0, 0, 0, "Stream", "Stream"},
    {8, 0, 0, 0, "Fall off", "Fall off"},
    {4, 0, 0, 0, "Env Dmg", "Environment Damage Type"},
    {4, 0, 0, 0, "Rect", "Rectangle"},
    {4, 0, 0, 0, "State", "Marra Gun Status"},
    {4, 0, 0, 0, "Flash", "Object Flash Type"},
    {4, 0, 0, 0, "TRType", "Trigger Region Type"},
    {4, 0, 0, 0, "Prompt", "Collectable Prompt"},
    {4, 0, 0, 0, "ChrJnt", "Character Joint"},
    {4, 0, 0, 0, "Preset", "Preset Instance"},
    {4, 0, 0, 0, "FaceAnim", "Facial Anim"},
    {4, 0, 0, 0, "Sel.Set", "Selection Set"},
    {4, 0, 0, 0, "Spline", ""},
    {4, 0, 0, 0, "SH.Mode", "Pyra Head Mode Type"},
    {4, 0, 0, 0, "WPState", "Marra Water Power Status"},
    {4, 0, 0, 0, "Hazard", "Hazard Type"},
    {12, 0, 0, 0, "Depth of Field", "Depth of Field Values"},
};

// The kinds 0..130: editor name, short name, extra run-time bytes (blank names: no kind).
const GSKindInfo kGSKindTable[kGSMaxKind + 1] = {
    {"Char. Watch", "Chr. Wtch", 0},  // 0
    {"Content Watch", "Cnt. Wtch", 0},  // 1
    {"Button State", "Button", 0},  // 2
    {"Value-value Comparison", "Value Cmp", 0},  // 3
    {"Sequence Watch", "Seq. Wtch", 0},  // 4
    {"Timer", "Timer", 4},  // 5
    {"Random", "Random", 0},  // 6
    {"Accumulator", "Accum.", 8},  // 7
    {"Door Watch", "Dr. Wtch", 0},  // 8
    {"Water Watch", "Wtr. Wtch", 0},  // 9
    {"Graph Function", "Gr. Fnctn", 0},  // 10
    {"Proximity Watch", "Prx. Wtch", 0},  // 11
    {"Flash Watch", "Flsh Wtch", 0},  // 12
    {"Objective Watch", "Obj Wtch", 0},  // 13
    {"Collision Watch", "Cll Wtch", 0},  // 14
    {"Particle Watch", "Ptcl Wtch", 0},  // 15
    {"Achievement Watch", "Achi Wtch", 0},  // 16
    {"Pyra Watch", "Pyra Wtch", 0},  // 17
    {"Constraint Watch", "Cnstrt Wtch", 0},  // 18
    {"Misc Watch", "Misc Wtch", 0},  // 19
    {"Sound Watch", "Snd Wtch", 0},  // 20
    {"-", "-", 0},  // 21
    {"-", "-", 0},  // 22
    {"-", "-", 0},  // 23
    {"-", "-", 0},  // 24
    {"-", "-", 0},  // 25
    {"-", "-", 0},  // 26
    {"-", "-", 0},  // 27
    {"-", "-", 0},  // 28
    {"-", "-", 0},  // 29
    {"-", "-", 0},  // 30
    {"-", "-", 0},  // 31
    {"-", "-", 0},  // 32
    {"-", "-", 0},  // 33
    {"-", "-", 0},  // 34
    {"-", "-", 0},  // 35
    {"-", "-", 0},  // 36
    {"-", "-", 0},  // 37
    {"-", "-", 0},  // 38
    {"-", "-", 0},  // 39
    {"-", "-", 0},  // 40
    {"-", "-", 0},  // 41
    {"-", "-", 0},  // 42
    {"-", "-", 0},  // 43
    {"-", "-", 0},  // 44
    {"-", "-", 0},  // 45
    {"-", "-", 0},  // 46
    {"-", "-", 0},  // 47
    {"-", "-", 0},  // 48
    {"-", "-", 0},  // 49
    {"-", "-", 0},  // 50
    {"-", "-", 0},  // 51
    {"-", "-", 0},  // 52
    {"-", "-", 0},  // 53
    {"-", "-", 0},  // 54
    {"-", "-", 0},  // 55
    {"-", "-", 0},  // 56
    {"-", "-", 0},  // 57
    {"-", "-", 0},  // 58
    {"-", "-", 0},  // 59
    {"-", "-", 0},  // 60
    {"-", "-", 0},  // 61
    {"-", "-", 0},  // 62
    {"-", "-", 0},  // 63
    {"Sequence Control", "Seq. Ctrl.", 0},  // 64
    {"Flash Control", "Flsh Ctrl", 0},  // 65
    {"Start Script", "Start Scr.", 0},  // 66
    {"Stop Script", "Stop Scr.", 0},  // 67
    {"Set Context Icon", "Set CIcn", 0},  // 68
    {"Adjust Value", "Adj. Val.", 0},  // 69
    {"Char. Control", "Chr. Ctrl.", 0},  // 70
    {"Door Control", "Door Ctrl.", 0},  // 71
    {"Objective Control", "Objv. Ctrl", 0},  // 72
    {"Water Control", "Wtr Ctrl", 0},  // 73
    {"Sound Control", "Snd Ctrl", 0},  // 74
    {"FMV Control", "FMV Ctrl", 0},  // 75
    {"Particle Control", "Ptcl Ctrl", 0},  // 76
    {"Content Control", "Cnt Ctrl", 0},  // 77
    {"Player Security Level", "Pl.Sec.Ctl", 0},  // 78
    {"Constraint Control", "Cnstrt Ctl", 0},  // 79
    {"Misc Controls", "Misc Ctl", 0},  // 80
    {"Achievement Control", "Achi Ctl", 0},  // 81
    {"Exit Game Control", "Exit Ctl", 0},  // 82
    {"Pyra Control", "Pyra Ctl", 0},  // 83
    {"-", "-", 0},  // 84
    {"Light Control", "Lgt Ctl", 32},  // 85
    {"Preset Control", "Prst Ctl", 0},  // 86
    {"Marra Action Control", "Marra.A Ctl", 0},  // 87
    {"-", "-", 0},  // 88
    {"-", "-", 0},  // 89
    {"-", "-", 0},  // 90
    {"-", "-", 0},  // 91
    {"-", "-", 0},  // 92
    {"-", "-", 0},  // 93
    {"-", "-", 0},  // 94
    {"-", "-", 0},  // 95
    {"-", "-", 0},  // 96
    {"-", "-", 0},  // 97
    {"-", "-", 0},  // 98
    {"-", "-", 0},  // 99
    {"-", "-", 0},  // 100
    {"-", "-", 0},  // 101
    {"-", "-", 0},  // 102
    {"-", "-", 0},  // 103
    {"-", "-", 0},  // 104
    {"-", "-", 0},  // 105
    {"-", "-", 0},  // 106
    {"-", "-", 0},  // 107
    {"-", "-", 0},  // 108
    {"-", "-", 0},  // 109
    {"-", "-", 0},  // 110
    {"-", "-", 0},  // 111
    {"-", "-", 0},  // 112
    {"-", "-", 0},  // 113
    {"-", "-", 0},  // 114
    {"-", "-", 0},  // 115
    {"-", "-", 0},  // 116
    {"-", "-", 0},  // 117
    {"-", "-", 0},  // 118
    {"-", "-", 0},  // 119
    {"-", "-", 0},  // 120
    {"-", "-", 0},  // 121
    {"-", "-", 0},  // 122
    {"-", "-", 0},  // 123
    {"-", "-", 0},  // 124
    {"-", "-", 0},  // 125
    {"-", "-", 0},  // 126
    {"-", "-", 0},  // 127
    {"Debug", "Debug", 0},  // 128
    {"Start", "Start", 0},  // 129
    {"Note", "Note", 0},  // 130
};

// The 554 parameter rows: kind rows 0..130, sub-kind rows 134..553 (four type ids; a selector 15
// is followed by its first and end row).
const int16_t kGSRowTable[kGSParamRows][4] = {
    /*   0 */ {2, 15, 134, 155},
    /*   1 */ {16, 15, 194, 207},
    /*   2 */ {6, 7, 0, 0},
    /*   3 */ {8, 9, 8, 0},
    /*   4 */ {10, 15, 254, 256},
    /*   5 */ {8, 0, 0, 0},
    /*   6 */ {8, 0, 0, 0},
    /*   7 */ {8, 0, 0, 0},
    /*   8 */ {17, 15, 214, 220},
    /*   9 */ {18, 15, 244, 246},
    /*  10 */ {21, 0, 0, 0},
    /*  11 */ {15, 274, 281, 0},
    /*  12 */ {25, 15, 284, 293},
    /*  13 */ {19, 15, 384, 386},
    /*  14 */ {15, 394, 397, 0},
    /*  15 */ {23, 15, 454, 456},
    /*  16 */ {36, 0, 0, 0},
    /*  17 */ {15, 474, 479, 0},
    /*  18 */ {33, 15, 484, 488},
    /*  19 */ {15, 494, 511, 0},
    /*  20 */ {15, 514, 518, 0},
    /*  21 */ {},
    /*  22 */ {},
    /*  23 */ {},
    /*  24 */ {},
    /*  25 */ {},
    /*  26 */ {},
    /*  27 */ {},
    /*  28 */ {},
    /*  29 */ {},
    /*  30 */ {},
    /*  31 */ {},
    /*  32 */ {},
    /*  33 */ {},
    /*  34 */ {},
    /*  35 */ {},
    /*  36 */ {},
    /*  37 */ {},
    /*  38 */ {},
    /*  39 */ {},
    /*  40 */ {},
    /*  41 */ {},
    /*  42 */ {},
    /*  43 */ {},
    /*  44 */ {},
    /*  45 */ {},
    /*  46 */ {},
    /*  47 */ {},
    /*  48 */ {},
    /*  49 */ {},
    /*  50 */ {},
    /*  51 */ {},
    /*  52 */ {},
    /*  53 */ {},
    /*  54 */ {},
    /*  55 */ {},
    /*  56 */ {},
    /*  57 */ {},
    /*  58 */ {},
    /*  59 */ {},
    /*  60 */ {},
    /*  61 */ {},
    /*  62 */ {},
    /*  63 */ {},
    /*  64 */ {10, 15, 264, 267},
    /*  65 */ {25, 15, 294, 302},
    /*  66 */ {11, 0, 0, 0},
    /*  67 */ {11, 0, 0, 0},
    /*  68 */ {12, 0, 0, 0},
    /*  69 */ {8, 8, 14, 0},
    /*  70 */ {2, 15, 164, 193},
    /*  71 */ {17, 15, 224, 237},
    /*  72 */ {19, 20, 0, 0},
    /*  73 */ {22, 15, 304, 312},
    /*  74 */ {15, 314, 328, 0},
    /*  75 */ {26, 15, 334, 336},
    /*  76 */ {23, 15, 344, 348},
    /*  77 */ {16, 15, 354, 378},
    /*  78 */ {8, 0, 0, 0},
    /*  79 */ {33, 15, 404, 413},
    /*  80 */ {15, 414, 450, 0},
    /*  81 */ {36, 0, 0, 0},
    /*  82 */ {},
    /*  83 */ {15, 464, 466, 0},
    /*  84 */ {},
    /*  85 */ {37, 15, 524, 526},
    /*  86 */ {52, 15, 534, 538},
    /*  87 */ {15, 544, 552, 0},
    /*  88 */ {},
    /*  89 */ {},
    /*  90 */ {},
    /*  91 */ {},
    /*  92 */ {},
    /*  93 */ {},
    /*  94 */ {},
    /*  95 */ {},
    /*  96 */ {},
    /*  97 */ {},
    /*  98 */ {},
    /*  99 */ {},
    /* 100 */ {},
    /* 101 */ {},
    /* 102 */ {},
    /* 103 */ {},
    /* 104 */ {},
    /* 105 */ {},
    /* 106 */ {},
    /* 107 */ {},
    /* 108 */ {},
    /* 109 */ {},
    /* 110 */ {},
    /* 111 */ {},
    /* 112 */ {},
    /* 113 */ {},
    /* 114 */ {},
    /* 115 */ {},
    /* 116 */ {},
    /* 117 */ {},
    /* 118 */ {},
    /* 119 */ {},
    /* 120 */ {},
    /* 121 */ {},
    /* 122 */ {},
    /* 123 */ {},
    /* 124 */ {},
    /* 125 */ {},
    /* 126 */ {},
    /* 127 */ {},
    /* 128 */ {1, 0, 0, 0},
    /* 129 */ {},
    /* 130 */ {1, 1, 1, 1},
    /* 131 */ {},
    /* 132 */ {},
    /* 133 */ {},
    /* 134 */ {4, 0, 0, 0},
    /* 135 */ {18, 0, 0, 0},
    /* 136 */ {3, 0, 0, 0},
    /* 137 */ {},
    /* 138 */ {},
    /* 139 */ {9, 8, 0, 0},
    /* 140 */ {},
    /* 141 */ {9, 8, 0, 0},
    /* 142 */ {},
    /* 143 */ {},
    /* 144 */ {},
    /* 145 */ {9, 8, 0, 0},
    /* 146 */ {},
    /* 147 */ {},
    /* 148 */ {34, 0, 0, 0},
    /* 149 */ {},
    /* 150 */ {9, 8, 0, 0},
    /* 151 */ {4, 0, 0, 0},
    /* 152 */ {8, 0, 0, 0},
    /* 153 */ {8, 0, 0, 0},
    /* 154 */ {8, 0, 0, 0},
    /* 155 */ {},
    /* 156 */ {},
    /* 157 */ {},
    /* 158 */ {},
    /* 159 */ {},
    /* 160 */ {},
    /* 161 */ {},
    /* 162 */ {},
    /* 163 */ {},
    /* 164 */ {3, 0, 0, 0},
    /* 165 */ {5, 0, 0, 0},
    /* 166 */ {5, 0, 0, 0},
    /* 167 */ {8, 0, 0, 0},
    /* 168 */ {8, 0, 0, 0},
    /* 169 */ {8, 14, 0, 0},
    /* 170 */ {34, 8, 0, 0},
    /* 171 */ {8, 14, 0, 0},
    /* 172 */ {5, 24, 0, 0},
    /* 173 */ {},
    /* 174 */ {39, 0, 0, 0},
    /* 175 */ {5, 0, 0, 0},
    /* 176 */ {3, 0, 0, 0},
    /* 177 */ {42, 0, 0, 0},
    /* 178 */ {8, 0, 0, 0},
    /* 179 */ {24, 0, 0, 0},
    /* 180 */ {8, 0, 0, 0},
    /* 181 */ {8, 0, 0, 0},
    /* 182 */ {},
    /* 183 */ {4, 8, 0, 0},
    /* 184 */ {3, 8, 0, 0},
    /* 185 */ {8, 16, 51, 0},
    /* 186 */ {8, 0, 0, 0},
    /* 187 */ {},
    /* 188 */ {43, 53, 0, 0},
    /* 189 */ {8, 0, 0, 0},
    /* 190 */ {8, 0, 0, 0},
    /* 191 */ {8, 0, 0, 0},
    /* 192 */ {8, 0, 0, 0},
    /* 193 */ {},
    /* 194 */ {18, 0, 0, 0},
    /* 195 */ {},
    /* 196 */ {},
    /* 197 */ {4, 0, 0, 0},
    /* 198 */ {},
    /* 199 */ {41, 0, 0, 0},
    /* 200 */ {},
    /* 201 */ {},
    /* 202 */ {},
    /* 203 */ {34, 0, 0, 0},
    /* 204 */ {45, 0, 0, 0},
    /* 205 */ {9, 8, 0, 0},
    /* 206 */ {8, 0, 0, 0},
    /* 207 */ {},
    /* 208 */ {},
    /* 209 */ {},
    /* 210 */ {},
    /* 211 */ {},
    /* 212 */ {},
    /* 213 */ {},
    /* 214 */ {9, 8, 0, 0},
    /* 215 */ {},
    /* 216 */ {9, 8, 8, 0},
    /* 217 */ {},
    /* 218 */ {},
    /* 219 */ {},
    /* 220 */ {},
    /* 221 */ {},
    /* 222 */ {},
    /* 223 */ {},
    /* 224 */ {8, 0, 0, 0},
    /* 225 */ {},
    /* 226 */ {},
    /* 227 */ {},
    /* 228 */ {},
    /* 229 */ {8, 0, 0, 0},
    /* 230 */ {8, 0, 0, 0},
    /* 231 */ {8, 0, 0, 0},
    /* 232 */ {31, 8, 0, 0},
    /* 233 */ {8, 0, 0, 0},
    /* 234 */ {8, 8, 0, 0},
    /* 235 */ {},
    /* 236 */ {},
    /* 237 */ {},
    /* 238 */ {},
    /* 239 */ {},
    /* 240 */ {},
    /* 241 */ {},
    /* 242 */ {},
    /* 243 */ {},
    /* 244 */ {9, 8, 0, 0},
    /* 245 */ {},
    /* 246 */ {},
    /* 247 */ {},
    /* 248 */ {},
    /* 249 */ {},
    /* 250 */ {},
    /* 251 */ {},
    /* 252 */ {},
    /* 253 */ {},
    /* 254 */ {},
    /* 255 */ {},
    /* 256 */ {},
    /* 257 */ {},
    /* 258 */ {},
    /* 259 */ {},
    /* 260 */ {},
    /* 261 */ {},
    /* 262 */ {},
    /* 263 */ {},
    /* 264 */ {},
    /* 265 */ {},
    /* 266 */ {8, 0, 0, 0},
    /* 267 */ {},
    /* 268 */ {},
    /* 269 */ {},
    /* 270 */ {},
    /* 271 */ {},
    /* 272 */ {},
    /* 273 */ {},
    /* 274 */ {2, 5, 9, 8},
    /* 275 */ {2, 2, 9, 8},
    /* 276 */ {2, 16, 9, 8},
    /* 277 */ {16, 5, 9, 8},
    /* 278 */ {16, 16, 9, 8},
    /* 279 */ {37, 5, 9, 8},
    /* 280 */ {37, 2, 9, 8},
    /* 281 */ {},
    /* 282 */ {},
    /* 283 */ {},
    /* 284 */ {},
    /* 285 */ {},
    /* 286 */ {},
    /* 287 */ {},
    /* 288 */ {},
    /* 289 */ {},
    /* 290 */ {},
    /* 291 */ {},
    /* 292 */ {},
    /* 293 */ {},
    /* 294 */ {},
    /* 295 */ {},
    /* 296 */ {},
    /* 297 */ {8, 0, 0, 0},
    /* 298 */ {},
    /* 299 */ {},
    /* 300 */ {8, 0, 0, 0},
    /* 301 */ {8, 8, 16, 8},
    /* 302 */ {},
    /* 303 */ {},
    /* 304 */ {8, 0, 0, 0},
    /* 305 */ {8, 0, 0, 0},
    /* 306 */ {24, 8, 0, 0},
    /* 307 */ {8, 0, 0, 0},
    /* 308 */ {},
    /* 309 */ {},
    /* 310 */ {8, 0, 0, 0},
    /* 311 */ {8, 8, 0, 0},
    /* 312 */ {},
    /* 313 */ {},
    /* 314 */ {30, 8, 0, 0},
    /* 315 */ {30, 5, 8, 8},
    /* 316 */ {8, 0, 0, 0},
    /* 317 */ {8, 0, 0, 0},
    /* 318 */ {1, 8, 8, 0},
    /* 319 */ {1, 8, 0, 0},
    /* 320 */ {43, 8, 0, 0},
    /* 321 */ {43, 5, 8, 8},
    /* 322 */ {30, 8, 1, 0},
    /* 323 */ {30, 5, 44, 1},
    /* 324 */ {43, 8, 1, 0},
    /* 325 */ {43, 5, 44, 1},
    /* 326 */ {1, 0, 0, 0},
    /* 327 */ {1, 0, 0, 0},
    /* 328 */ {},
    /* 329 */ {},
    /* 330 */ {},
    /* 331 */ {},
    /* 332 */ {},
    /* 333 */ {},
    /* 334 */ {},
    /* 335 */ {},
    /* 336 */ {},
    /* 337 */ {},
    /* 338 */ {},
    /* 339 */ {},
    /* 340 */ {},
    /* 341 */ {},
    /* 342 */ {},
    /* 343 */ {},
    /* 344 */ {},
    /* 345 */ {},
    /* 346 */ {},
    /* 347 */ {5, 0, 0, 0},
    /* 348 */ {},
    /* 349 */ {},
    /* 350 */ {},
    /* 351 */ {},
    /* 352 */ {},
    /* 353 */ {},
    /* 354 */ {},
    /* 355 */ {},
    /* 356 */ {},
    /* 357 */ {8, 0, 0, 0},
    /* 358 */ {32, 0, 0, 0},
    /* 359 */ {31, 8, 0, 0},
    /* 360 */ {8, 27, 0, 0},
    /* 361 */ {8, 28, 0, 0},
    /* 362 */ {5, 0, 0, 0},
    /* 363 */ {},
    /* 364 */ {},
    /* 365 */ {31, 8, 0, 0},
    /* 366 */ {8, 0, 0, 0},
    /* 367 */ {8, 0, 0, 0},
    /* 368 */ {8, 37, 0, 0},
    /* 369 */ {8, 0, 0, 0},
    /* 370 */ {},
    /* 371 */ {},
    /* 372 */ {8, 0, 0, 0},
    /* 373 */ {41, 8, 0, 0},
    /* 374 */ {8, 0, 0, 0},
    /* 375 */ {8, 0, 0, 0},
    /* 376 */ {48, 0, 0, 0},
    /* 377 */ {8, 0, 0, 0},
    /* 378 */ {},
    /* 379 */ {},
    /* 380 */ {},
    /* 381 */ {},
    /* 382 */ {},
    /* 383 */ {},
    /* 384 */ {},
    /* 385 */ {},
    /* 386 */ {},
    /* 387 */ {},
    /* 388 */ {},
    /* 389 */ {},
    /* 390 */ {},
    /* 391 */ {},
    /* 392 */ {},
    /* 393 */ {},
    /* 394 */ {2, 2, 0, 0},
    /* 395 */ {2, 16, 0, 0},
    /* 396 */ {16, 16, 0, 0},
    /* 397 */ {},
    /* 398 */ {},
    /* 399 */ {},
    /* 400 */ {},
    /* 401 */ {},
    /* 402 */ {},
    /* 403 */ {},
    /* 404 */ {},
    /* 405 */ {},
    /* 406 */ {},
    /* 407 */ {},
    /* 408 */ {8, 0, 0, 0},
    /* 409 */ {33, 8, 0, 0},
    /* 410 */ {8, 0, 0, 0},
    /* 411 */ {8, 0, 0, 0},
    /* 412 */ {8, 0, 0, 0},
    /* 413 */ {},
    /* 414 */ {8, 0, 0, 0},
    /* 415 */ {8, 0, 0, 0},
    /* 416 */ {35, 0, 0, 0},
    /* 417 */ {8, 0, 0, 0},
    /* 418 */ {38, 5, 32, 0},
    /* 419 */ {8, 0, 0, 0},
    /* 420 */ {8, 0, 0, 0},
    /* 421 */ {8, 0, 0, 0},
    /* 422 */ {4, 8, 0, 0},
    /* 423 */ {40, 8, 0, 0},
    /* 424 */ {46, 8, 0, 0},
    /* 425 */ {8, 50, 0, 0},
    /* 426 */ {8, 0, 0, 0},
    /* 427 */ {4, 49, 0, 0},
    /* 428 */ {5, 8, 8, 8},
    /* 429 */ {8, 0, 0, 0},
    /* 430 */ {27, 0, 0, 0},
    /* 431 */ {4, 12, 0, 0},
    /* 432 */ {5, 24, 8, 0},
    /* 433 */ {8, 0, 0, 0},
    /* 434 */ {18, 54, 8, 0},
    /* 435 */ {55, 8, 0, 0},
    /* 436 */ {2, 56, 0, 0},
    /* 437 */ {2, 8, 0, 0},
    /* 438 */ {},
    /* 439 */ {58, 0, 0, 0},
    /* 440 */ {8, 0, 0, 0},
    /* 441 */ {8, 8, 59, 0},
    /* 442 */ {},
    /* 443 */ {},
    /* 444 */ {18, 0, 0, 0},
    /* 445 */ {8, 0, 0, 0},
    /* 446 */ {1, 1, 1, 1},
    /* 447 */ {5, 24, 0, 0},
    /* 448 */ {16, 8, 0, 0},
    /* 449 */ {8, 8, 0, 0},
    /* 450 */ {},
    /* 451 */ {},
    /* 452 */ {},
    /* 453 */ {},
    /* 454 */ {},
    /* 455 */ {},
    /* 456 */ {},
    /* 457 */ {},
    /* 458 */ {},
    /* 459 */ {},
    /* 460 */ {},
    /* 461 */ {},
    /* 462 */ {},
    /* 463 */ {},
    /* 464 */ {8, 0, 0, 0},
    /* 465 */ {8, 0, 0, 0},
    /* 466 */ {},
    /* 467 */ {},
    /* 468 */ {},
    /* 469 */ {},
    /* 470 */ {},
    /* 471 */ {},
    /* 472 */ {},
    /* 473 */ {},
    /* 474 */ {9, 8, 0, 0},
    /* 475 */ {8, 9, 8, 0},
    /* 476 */ {},
    /* 477 */ {8, 0, 0, 0},
    /* 478 */ {9, 8, 0, 0},
    /* 479 */ {},
    /* 480 */ {},
    /* 481 */ {},
    /* 482 */ {},
    /* 483 */ {},
    /* 484 */ {},
    /* 485 */ {},
    /* 486 */ {},
    /* 487 */ {},
    /* 488 */ {},
    /* 489 */ {},
    /* 490 */ {},
    /* 491 */ {},
    /* 492 */ {},
    /* 493 */ {},
    /* 494 */ {40, 8, 0, 0},
    /* 495 */ {},
    /* 496 */ {},
    /* 497 */ {9, 8, 0, 0},
    /* 498 */ {},
    /* 499 */ {},
    /* 500 */ {18, 0, 0, 0},
    /* 501 */ {4, 0, 0, 0},
    /* 502 */ {47, 0, 0, 0},
    /* 503 */ {9, 8, 0, 0},
    /* 504 */ {},
    /* 505 */ {8, 0, 0, 0},
    /* 506 */ {34, 0, 0, 0},
    /* 507 */ {57, 0, 0, 0},
    /* 508 */ {18, 38, 9, 8},
    /* 509 */ {18, 0, 0, 0},
    /* 510 */ {9, 8, 0, 0},
    /* 511 */ {},
    /* 512 */ {},
    /* 513 */ {},
    /* 514 */ {1, 0, 0, 0},
    /* 515 */ {1, 0, 0, 0},
    /* 516 */ {1, 0, 0, 0},
    /* 517 */ {1, 0, 0, 0},
    /* 518 */ {},
    /* 519 */ {},
    /* 520 */ {},
    /* 521 */ {},
    /* 522 */ {},
    /* 523 */ {},
    /* 524 */ {27, 8, 8, 8},
    /* 525 */ {8, 0, 0, 0},
    /* 526 */ {},
    /* 527 */ {},
    /* 528 */ {},
    /* 529 */ {},
    /* 530 */ {},
    /* 531 */ {},
    /* 532 */ {},
    /* 533 */ {},
    /* 534 */ {8, 0, 0, 0},
    /* 535 */ {},
    /* 536 */ {5, 0, 0, 0},
    /* 537 */ {32, 0, 0, 0},
    /* 538 */ {},
    /* 539 */ {},
    /* 540 */ {},
    /* 541 */ {},
    /* 542 */ {},
    /* 543 */ {},
    /* 544 */ {8, 0, 0, 0},
    /* 545 */ {8, 0, 0, 0},
    /* 546 */ {8, 0, 0, 0},
    /* 547 */ {8, 0, 0, 0},
    /* 548 */ {8, 0, 0, 0},
    /* 549 */ {8, 0, 0, 0},
    /* 550 */ {8, 0, 0, 0},
    /* 551 */ {8, 0, 0, 0},
    /* 552 */ {},
    /* 553 */ {},
};

// Names of the sub-kind rows ("" where a row names no sub-kind).
const char* const kGSSubKindNames[kGSParamRows - kGSFirstSubKindRow] = {
    "Trigger",
    "Region",
    "Tactics",
    "In Cover",
    "Shooting",
    "Health",
    "Submerged",
    "Oxygen",
    "Seen Marra",
    "Heard Marra",
    "Is Incapacitated",
    "Suspicion",
    "Is Climbing",
    "Was Damaged",
    "Current Ammo",
    "Is Teetering",
    "Check Team Lives",
    "Check POI",
    "Check Death Type",
    "Is In View",
    "Respawn Watch",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "Tactics",
    "Target Pos",
    "Move",
    "Accuracy",
    "Rate of Fire",
    "Health",
    "Ammo",
    "Oxygen",
    "Create",
    "Destroy",
    "Animation Mode",
    "Target Pos (i.Enemy)",
    "Revert Tactics",
    "Set Knowledge",
    "Allow Spawn",
    "Set Direction",
    "Set Suspicion",
    "Move To Initial Pos",
    "Disable All POI",
    "Enable POI",
    "Set Tactics with Data",
    "Join Content",
    "Flash Light",
    "Execute Respawn",
    "Lip Sync",
    "Set Team Lives",
    "Enable Team Respawn",
    "Set Panic",
    "Set Burn Level",
    "",
    "In Region",
    "Submerged",
    "Held",
    "In Trigger",
    "Was Damaged",
    "Playing Animation",
    "Wet Bump Transition State",
    "Security Camera In Use",
    "Removed",
    "Bullet Damaged",
    "Environment Damaged",
    "Health",
    "Is Visible",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "Position",
    "Destroyed",
    "Position (by index)",
    "ZEPT HighLighted",
    "CCTV Selected",
    "Is Encyphered",
    "",
    "",
    "",
    "",
    "Set Pos",
    "Lock",
    "Unlock",
    "Contextual",
    "Non-contextual",
    "Damage",
    "Weld",
    "Malfunction",
    "Blast",
    "Set Forward",
    "Set Pos (with door index)",
    "Trigger Scanner",
    "Set Unencyphered",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "Level",
    "Electrified",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "Finished",
    "Playing",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "Start",
    "Stop",
    "Seek",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "Char-Point",
    "Char-Char",
    "Char-Object",
    "Object-Point",
    "Object-Object",
    "Light-Point",
    "Light-Char",
    "",
    "",
    "",
    "Is Playing",
    "Is Paused",
    "Is Complete",
    "Is Pre-Loading",
    "Is Hacking",
    "Hack Success",
    "Hack Fail",
    "Is Super Block Gaming",
    "Super Block Game Result",
    "",
    "Play",
    "Stop",
    "Pause",
    "Goto",
    "Hide",
    "Show",
    "Start Hack",
    "Start Super Block Game",
    "",
    "",
    "Set Radius",
    "Set Head Height",
    "Set Jolt",
    "Set Turbulence",
    "Enable",
    "Disable",
    "Reset Initial",
    "Set Head Height over Time",
    "",
    "",
    "Play 2D old",
    "Play 3D old",
    "Set Music Volume",
    "Set Music Excitement",
    "Override Music",
    "Override Stop",
    "Play Stream old",
    "Play 3D Stream old",
    "Play 2D",
    "Play 3D",
    "Play Stream",
    "Play 3D Stream",
    "Stop Sound",
    "Stop Stream",
    "",
    "",
    "",
    "",
    "",
    "",
    "Play FMV",
    "*Skip FMV",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "Enable",
    "Disable",
    "Burst",
    "Move",
    "",
    "",
    "",
    "",
    "",
    "",
    "*Set Phantom",
    "*Set Static",
    "*Set Dynamic",
    "Set Mass",
    "Set Direction",
    "Set Velocity",
    "Set Emissive",
    "Override Texture",
    "Set Position",
    "Enable Surface Velocity",
    "Disable Surface Velocity",
    "Set Surface Velocity",
    "Set Electrified",
    "Set Health",
    "Emissive from Light",
    "Set Damageable",
    "Set Destroyed",
    "Drop From Inventory",
    "Set Flashing (old)",
    "Play Animation",
    "Wet Bump Transition",
    "Set Hidden",
    "Set Flashing",
    "Set Breach",
    "",
    "",
    "",
    "",
    "",
    "",
    "Is Active",
    "Is Complete",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "*Char-Char",
    "*Char-Object",
    "*Object-Object",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "Enable",
    "Disable",
    "Enable Motor",
    "Disable Motor",
    "Set Infinite",
    "Link",
    "Snap Rope",
    "Set Rope Electrified",
    "Set Rope Electric Direction",
    "",
    "Water Power Level",
    "Tremla Override",
    "Trigger State Block",
    "Water Power Enable",
    "Content Spawn",
    "Select Chapter",
    "End Act",
    "Start Act",
    "Set Trigger Hack-game",
    "Destroy Inventory Item",
    "Disable rectangle water",
    "Trigger Collectable",
    "Passenger Rescued",
    "Change Trigger Region",
    "Trigger Explosion",
    "Access NPC Zept",
    "Set Fog RGB",
    "Set Trigger Context",
    "Force Save",
    "Drown Damage Enable",
    "Enable Selection Set",
    "Enable Spline",
    "Set Pyra Head Mode",
    "Set Pyra Head Difficulty",
    "Toggle Water Powers",
    "Set Hazard Triggered",
    "Award Bonus Points",
    "Set Depth-of-Field",
    "End Game",
    "Show Cypher Region",
    "Set Freq Key Region",
    "Start Timer",
    "Set Placeholder Text",
    "Teleport",
    "Set Pyra Head Video Content",
    "Set Infection Stage",
    "",
    "",
    "",
    "",
    "Extinguished",
    "Enabled",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "Set Protection",
    "Set Arm Destroyed",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "Health",
    "Arm Health",
    "Is Protected",
    "Arm Destroyed",
    "Phase",
    "",
    "",
    "",
    "",
    "",
    "Is Disabled",
    "Is Motor Active",
    "Is Broken",
    "Has Rope Been Shot",
    "",
    "",
    "",
    "",
    "",
    "",
    "Has Inventory Item",
    "Is Stats Screen Active",
    "Is ZEPT Active",
    "Marra Security Level",
    "Is Security Camera Active",
    "",
    "Is Region Ready",
    "Trigger Hit",
    "Marra Weapon Status",
    "Difficulty Level",
    "Game Camera Active",
    "Collectable Obtained",
    "Has Ever Picked Up Ammo",
    "Water Power State",
    "Num Content Assets",
    "Is Camera in Region",
    "Chapter Select Value",
    "",
    "",
    "",
    "Is Sound Finished",
    "Is Stream Finished",
    "Is Sound Playing",
    "Is Stream Playing",
    "",
    "",
    "",
    "",
    "",
    "",
    "Flicker",
    "Enable",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "Enable",
    "Fire",
    "*Set Position",
    "*Set Orientation",
    "",
    "",
    "",
    "",
    "",
    "",
    "Jog",
    "Jump",
    "Climb",
    "Sneak",
    "Roll",
    "Torch",
    "Zept",
    "Weapon",
    "",
    "",
};

namespace {

// Every row's layout, made once by the first caller of any thread.
struct Layout {
    GSRowLayout rows[kGSParamRows] = {};
    int16_t parent[kGSParamRows] = {};  // the kind of a sub-kind row, -1 none
};
Layout MakeLayout();
const Layout& L() {
    static const Layout layout = MakeLayout();
    return layout;
}

bool IsKind(int kind) { return kind >= 0 && kind <= kGSMaxKind; }

uint32_t RowFieldBytes(const int16_t* types) {
    uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n += uint32_t(GSParamTypeSize(types[i]));
    return n;
}

// The uid table a uid type names, 0 for a type that holds no uid.
int UidTableOfType(int type) {
    switch (type) {
    case 4: return kUidTrigger;
    case 10: return kUidSequence;
    case 11: return kUidScriptRecord;
    case 16: return kUidContent;
    case 17: return kUidEdge;
    case 18: case 46: return kUidRect;
    case 21: return kUidGraphElement;
    case 22: return kUidWaterSource;
    case 23: return kUidParticleSystem;
    case 33: return kUidConstraint;
    case 37: return kUidLight;
    case 51: return kUidParamBlock;
    case 52: return kUidPresetRef;
    case 55: return kUidSpline;
    default: return 0;
    }
}

}  // namespace

int GSParamTypeSize(int type) { return type >= 0 && type < kGSParamTypes ? kGSParamTypeTable[type].size : 0; }
bool GSParamTypeIsText(int type) { return type >= 0 && type < kGSParamTypes && kGSParamTypeTable[type].text; }
const char* GSKindName(int kind) { return IsKind(kind) ? kGSKindTable[kind].name : "-"; }
const char* GSKindShortName(int kind) { return IsKind(kind) ? kGSKindTable[kind].shortName : "-"; }
const char* GSSubKindName(int row) {
    return row >= kGSFirstSubKindRow && row < kGSParamRows ? kGSSubKindNames[row - kGSFirstSubKindRow] : "";
}

namespace {

Layout MakeLayout() {
    Layout l;
    std::fill(&l.parent[0], &l.parent[0] + kGSParamRows, int16_t(-1));
    // Kind rows: the running offsets of their fields up to and including the selector.
    for (int kind = 0; kind <= kGSMaxKind; ++kind) {
        const int16_t* t = kGSRowTable[kind];
        GSRowLayout& r = l.rows[kind];
        int offset = 0, n = 0;
        for (int i = 0; i < 4 && t[i]; ++i) {
            r.offsets[n] = int16_t(offset), r.types[n] = t[i], ++n;
            if (t[i] == kGSSelector) {
                for (int sub = t[i + 1]; sub < t[i + 2] && sub < kGSParamRows; ++sub) l.parent[sub] = int16_t(kind);
                break;
            }
            offset += GSParamTypeSize(t[i]);
        }
        r.count = int8_t(n);
    }
    // Sub-kind rows: the parent's offsets through its selector, then their own fields.
    for (int row = kGSFirstSubKindRow; row < kGSParamRows; ++row) {
        const int kind = l.parent[row];
        if (kind < 0) continue;
        GSRowLayout& r = l.rows[row];
        int n = l.rows[kind].count;
        std::memcpy(r.offsets, l.rows[kind].offsets, sizeof r.offsets);
        std::memcpy(r.types, l.rows[kind].types, sizeof r.types);
        int offset = l.rows[kind].offsets[n - 1] + 4;
        for (int i = 0; i < 4 && kGSRowTable[row][i] && n < kGSMaxFields; ++i, ++n) {
            r.offsets[n] = int16_t(offset), r.types[n] = kGSRowTable[row][i];
            offset += GSParamTypeSize(kGSRowTable[row][i]);
        }
        r.count = int8_t(n);
    }
    for (int row = 0; row < kGSParamRows; ++row) {
        GSRowLayout& r = l.rows[row];
        for (int i = 0; i < r.count; ++i) r.sizes[i] = uint16_t(GSParamTypeSize(r.types[i]));
        r.end = r.count > 0 ? uint32_t(r.offsets[r.count - 1] + r.sizes[r.count - 1]) : 0;
        r.selector = -1;
        for (int i = 0; IsKind(row) && i < 2; ++i)
            if (kGSRowTable[row][i] == kGSSelector) {
                r.selector = int8_t(i), r.subFirst = kGSRowTable[row][i + 1], r.subEnd = kGSRowTable[row][i + 2];
                break;
            }
    }
    return l;
}

}  // namespace

void GSElementTypes::BuildParamLayout() { (void)L(); }

const GSRowLayout* GSRowLayouts() { return L().rows; }

int GSParamOffset(int row, int field) {
    if (row < 0 || row >= kGSParamRows) return -1;
    const GSRowLayout& r = L().rows[row];
    return field >= 0 && field < r.count ? r.offsets[field] : -1;
}

int GSParamType(int row, int field) {
    if (row < 0 || row >= kGSParamRows) return 0;
    const GSRowLayout& r = L().rows[row];
    return field >= 0 && field < r.count ? r.types[field] : 0;
}

int GSRowFieldCount(int row) { return row >= 0 && row < kGSParamRows ? L().rows[row].count : 0; }

int GSSelectorField(int kind) { return IsKind(kind) ? L().rows[kind].selector : -1; }

int GSSubKindRow(int kind, int value) {
    const int i = GSSelectorField(kind);
    if (i < 0) return -1;
    const int first = kGSRowTable[kind][i + 1], end = kGSRowTable[kind][i + 2];
    // Compared as a distance from the first row: a value from the map data near the int range would
    // overflow the sum.
    return value >= 0 && value < end - first ? first + value : first;
}

int GSElementRow(int kind, const uint8_t* block, uint32_t blockSize) {
    if (!IsKind(kind)) return -1;
    const int s = GSSelectorField(kind);
    if (s < 0) return kind;
    const int at = GSParamOffset(kind, s);
    const int32_t value = block && at >= 0 && uint32_t(at) + 4 <= blockSize ? int32_t(LoadLE32(block + at)) : 0;
    return GSSubKindRow(kind, value);
}

uint32_t GSKindMaxBlockSize(int kind) {
    if (!IsKind(kind)) return 0;
    const int16_t* t = kGSRowTable[kind];
    uint32_t n = 0;
    for (int i = 0; i < 4 && t[i]; ++i) {
        if (t[i] != kGSSelector) {
            n += uint32_t(GSParamTypeSize(t[i]));
            continue;
        }
        uint32_t largest = 0;
        for (int sub = t[i + 1]; sub < t[i + 2] && sub < kGSParamRows; ++sub)
            largest = std::max(largest, RowFieldBytes(kGSRowTable[sub]));
        n += 4 + largest;
        break;
    }
    return n;
}

namespace {

// Every kind's block size, made once (the first caller of any thread makes it).
struct KindSizes {
    uint32_t size[kGSMaxKind + 1];
};
const KindSizes& KindSizeTable() {
    static const KindSizes table = [] {
        KindSizes t = {};
        for (int k = 0; k <= kGSMaxKind; ++k) t.size[k] = GSKindMaxBlockSize(k) + kGSKindTable[k].extraBytes;
        return t;
    }();
    return table;
}

}  // namespace

void InitParamTypeSizes() { KindSizeTable(); }

uint32_t GSGetKindBlockSize(int kind) { return IsKind(kind) ? KindSizeTable().size[kind] : 4; }

uint32_t ComputeParamBlockSize(const uint8_t* block, uint32_t blockSize, const int16_t* types, int count, int* slot) {
    uint32_t n = 0;
    int i = 0;
    for (; i < count && i < 4; ++i) {
        const int t = types[i];
        n += uint32_t(GSParamTypeSize(t));
        if (t != kGSSelector || i + 2 >= 4) continue;
        const int first = types[i + 1], end = types[i + 2];
        const int32_t value = block && n <= blockSize ? int32_t(LoadLE32(block + n - 4)) : 0;
        const int row = value >= 0 && value < end - first ? first + value : first;
        if (row >= 0 && row < kGSParamRows) n += RowFieldBytes(kGSRowTable[row]);
        i += 2;
    }
    if (slot) *slot = i;
    return n;
}

uint32_t GSFieldsSize(const uint8_t* block, uint32_t blockSize, const int16_t* types) {
    return ComputeParamBlockSize(block, blockSize, types, 4, nullptr);
}
uint32_t GSFirstFieldSize(const uint8_t* block, uint32_t blockSize, const int16_t* types) {
    return ComputeParamBlockSize(block, blockSize, types, 1, nullptr);
}

int GSParamIsValid(ZWMap* map, int type, const uint8_t* value) {
    if (type < 1 || type >= kGSParamTypes) return 0;
    const GSParamTypeInfo& info = kGSParamTypeTable[type];
    const int32_t v = value ? int32_t(LoadLE32(value)) : 0;
    if ((info.min || info.max) && (v < info.min || v >= info.max)) return 0;
    if (type == 29 || type == 54) return 0;
    if (const int table = UidTableOfType(type)) {
        if (!map || v == 0 || v == -1) return 0;
        return map->FindIndexByUid(table, uint32_t(v)) >= 0 ? 1 : 0;
    }
    return 1;
}
