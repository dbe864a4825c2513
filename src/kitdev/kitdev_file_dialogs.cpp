/*
 * Answers folder and file name requests from the installed hook if there is one, otherwise from
 * Qt's own dialogs.
 */
#include "kitdev_file_dialogs.h"

#include <QFileDialog>

namespace KitDevFileDialogs {
namespace {
// Built on first use, so setHook() may run at any time.
Hook& hook()
{
    static Hook h;
    return h;
}
} // namespace

// An empty Hook tests false below, which brings the real dialogs back.
void setHook(Hook h)
{
    hook() = std::move(h);
}

QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir)
{
    if (hook())
        return hook()(ExistingDirectory, caption, dir, QString());
    return QFileDialog::getExistingDirectory(parent, caption, dir,
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
}

QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
    if (hook())
        return hook()(SaveFile, caption, dir, filter);
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}
} // namespace KitDevFileDialogs
