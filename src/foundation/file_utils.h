#pragma once

// Whole-file and folder-tree operations. They report failure by their result
// and by log lines; none shows a message.

#include <QByteArray>
#include <QString>

// Deletes the folder's regular, writable, non-hidden files whose last
// modification is at least `days` whole days ago, or lies in the future.
// Sub-folders are not entered.
void cleanupFiles(const QString& folder, int days);

// Copies a file, or a folder into the target folder under its own name
// (merging with a folder of that name). An existing file is never
// overwritten: the copy then fails. A target inside the source fails.
bool copyPath(const QString& source, const QString& target);

// Removes a folder tree without following links; true when the folder is gone.
bool removeDirRecursively(const QString& folder);

// Whether a path (text, not resolved) is the root itself or lies below it,
// compared at a path boundary: "/a/bc" is not below "/a/b".
bool isSameOrBelow(const QString& path, const QString& root, Qt::CaseSensitivity cs = Qt::CaseSensitive);

// All bytes of a file; empty (and one ERROR line) when it cannot be opened.
QByteArray dumpFile(const QString& path);

// Writes the bytes through QSaveFile unless the file already holds exactly
// them: a file with unchanged content keeps its modification time, so a
// changed deployment does not send it again. Empty result on success, else
// the system's error text.
QString writeFileIfChanged(const QString& path, const QByteArray& bytes);

// Sets the file's modification and access time to now, or creates it empty.
void touchFile(const QString& path);

// Shows a folder in the desktop's file browser, or opens a file with its
// default program.
void openLocalPath(const QString& path);
