#pragma once
// The commands of qentara-behave, one source file each group; each returns the tool's exit status
// (0 done, 1 failed with a message on stderr, 2 a usage error). argv[0] is the command's first argument.
int BehaveBuild(int argc, char** argv);     // build IN.qbt OUT
int BehaveDump(int argc, char** argv);      // dump FILE
int BehaveGraph(int argc, char** argv);     // graph IN.graph OUT
int BehaveSkeleton(int argc, char** argv);  // skeleton IN.skel OUT
int BehaveAnim(int argc, char** argv);      // anim NAME SKELETON OUT
int BehaveImport(int argc, char** argv);    // import FILE.bvh SKELETON OUT [--from S --to S]
int BehaveCheck(int argc, char** argv);     // check DIR
int BehaveCheckIds(int argc, char** argv);  // check-ids GRAPH IDS [--data DATADIR]
int BehaveDemo(int argc, char** argv);      // demo OUTDIR
