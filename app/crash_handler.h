#pragma once
// Writes a crash report with a backtrace into the user's data folder when a fatal signal
// arrives, then lets the signal end the process as it would have.

// Installs the handlers once; 1 on success. folder null means "$XDG_DATA_HOME/qentara".
int InstallCrashHandler(const char* folder = nullptr);
// The folder reports go to ("" before installation).
const char* CrashReportFolder();
