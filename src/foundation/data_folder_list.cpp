/*
 * Provides the one object whose signal announces a change of the stored folder list, and adds a
 * folder by reading the whole list, putting the new one first and writing everything back.
 */
#include "data_folder_list.h"

#include "app_paths.h"
#include "settings.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSettings>

DataFolderList* DataFolderList::instance()
{
    // Made again when the application that owned it has gone (tests make one
    // after another).
    static QPointer<DataFolderList> list;
    // The QPointer turns null when the application deletes its child, so the next call makes a new
    // object.
    if (!list) {
        list = new DataFolderList;
        if (QCoreApplication* app = QCoreApplication::instance())
            list->setParent(app);
    }
    return list;
}

void DataFolderList::addFolder(const QString& desc, const QString& path)
{
    QList<QPair<QString, QString>> stored;
    {
        // Still inside its group and array when the block ends it, before the list is written.
        QSettings settings;
        settings.beginGroup(QStringLiteral("SedonaDataFolders"));
        const int size = settings.beginReadArray(QStringLiteral("dataFolders"));
        for (int i = 0; i < size; ++i) {
            settings.setArrayIndex(i);
            stored.append(qMakePair(settings.value(QStringLiteral("desc")).toString(),
                                    fromAppRelativePath(settings.value(QStringLiteral("path")).toString())));
        }
    }
    stored.prepend(qMakePair(desc, path));
    writeSedonaDataFolders(stored);
}

void DataFolderList::notifyChanged()
{
    emit instance()->changed();
}
