#pragma once

// The Sedona compiler program of a data folder. Callers run it through
// QProcess with an argument list, never through a shell.

#include <QDir>
#include <QString>

// The compiler's file name in a data folder's "bin" folder: "sedonac.exe" on
// Windows, else "sedonac" (the executable launcher script a Sedona home has).
QString sedonaCompilerFileName();

// The compiler program in the given "bin" folder (the file need not exist;
// messages about it name this path).
QString sedonaCompilerPath(const QDir& binDir);

// Where a road needs the compiler and the data folder has none: the one
// sentence that names the data folder and what to add. Empty when the
// folder's compiler program is there.
QString missingSedonaCompilerText(const QDir& dataDir);

// The compiler's own error lines of a failed run's output, for a message:
// the lines it starts at the left margin, without its closing "*** FAILED
// ..." line; its indented step lines and the frames of a Java stack trace
// are left to the log.
// Empty when the output has no other line.
QString sedonaCompilerErrorText(const QString& output);
