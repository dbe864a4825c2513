#pragma once

// The file and folder choosers of the kit development panels. Tests install
// a hook that answers in place of the dialog.

#include <QString>

#include <functional>

class QWidget;

namespace KitDevFileDialogs {
enum Kind { ExistingDirectory, SaveFile };
using Hook = std::function<QString(Kind kind, const QString& caption, const QString& dir, const QString& filter)>;
void setHook(Hook hook);
// Folders only, symbolic links not resolved; "" when cancelled.
QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir);
QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter);
} // namespace KitDevFileDialogs
