#pragma once

#include <QObject>
#include <QString>

// The stored list of Sedona data folders is one list for the whole program:
// every widget that shows it (the tool bar's box, the choosers of the host
// entry, of Convert and of kit development) reads it again from the settings
// when it changes, and every change is made to the list as the settings hold
// it at that moment, never to a copy made when a page was built.
class DataFolderList : public QObject
{
    Q_OBJECT
public:
    static DataFolderList* instance();

    // Stores a folder at the top of the list as the settings hold it now;
    // the other elements (those whose folder is gone too) stay as they are.
    static void addFolder(const QString& desc, const QString& path);
    // Tells every listener that the stored list was written.
    static void notifyChanged();

signals:
    void changed();

private:
    DataFolderList() = default;
};
