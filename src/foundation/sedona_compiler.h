#pragma once

// The Sedona compiler program of a data folder: "bin/sedonac.exe" on Windows,
// the executable launcher script "bin/sedonac" elsewhere. It is always run
// through QProcess with an argument list, never through a shell.

#include <QString>

// The file name of the compiler program in a data folder's "bin" folder.
QString sedonaCompilerName();
// The absolute path of the compiler program of the data folder.
QString sedonaCompilerPath(const QString& dataDir);
