#pragma once
// Writes a crash report (signal, address, the faulting thread and a backtrace) into the user's data folder when a
// fatal signal arrives on any thread, then lets the signal end the process as it would have: the exit status says
// so, even when another thread faults too or the main thread returns from the game meanwhile.

// Installs the handlers once; 1 on success. folder null means "$XDG_DATA_HOME/qentara".
int InstallCrashHandler(const char* folder = nullptr);
// The folder reports go to ("" before installation).
const char* CrashReportFolder();
