/*
 * Keeps a combo box of folder paths in step with the stored list and tells the program's own
 * selections apart from the user's. Filling and selecting run with m_selecting set, so the index
 * changes they cause leave m_chosen alone, while an index change outside them marks the selection
 * as chosen. A change of the stored list refills the box, puts the former selection back and
 * restores m_chosen. Adding a folder stores it first, then selects it and marks it chosen.
 */
#include "data_folder_chooser.h"
#include "asking.h"

#include "app_paths.h"
#include "data_folder_list.h"
#include "sedona_data_dir_dialog.h"
#include "settings.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSignalBlocker>

DataFolderChooser::DataFolderChooser(QWidget* parent)
    : QFrame(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_combo = new QComboBox;
    m_combo->setObjectName(QStringLiteral("dataFolderCombo"));
    auto* add = new QPushButton(tr("Add"));
    add->setObjectName(QStringLiteral("addDataFolderBtn"));
    layout->addWidget(m_combo, 1);
    layout->addWidget(add);
    connect(add, &QPushButton::clicked, this, &DataFolderChooser::addDataDir);
    connect(m_combo, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_selecting)
            m_chosen = true;
    });
    connect(DataFolderList::instance(), &DataFolderList::changed, this, &DataFolderChooser::onStoredListChanged);
    updateDataFolders();
}

void DataFolderChooser::selectDataFolder(const QString& path)
{
    const QScopedValueRollback<bool> selecting(m_selecting, true);
    m_chosen = false;
    int index = m_combo->findData(path, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // The same folder written another way.
    const QFileInfo wanted(path);
    // Runs only when the exact text was not found, and stops at the first item that names the same
    // folder: "/data/a/" finds an item stored as "/data/a".
    for (int i = 0; index < 0 && !path.isEmpty() && i < m_combo->count(); ++i) {
        if (isSameFolder(m_combo->itemData(i, Qt::UserRole).toString(), path))
            index = i;
    }
    // A folder the list does not hold is still the entry's own: it is shown
    // (not stored in the list), so that saving the entry keeps it.
    if (index < 0 && !path.isEmpty() && wanted.isDir()) {
        m_combo->addItem(QDir::toNativeSeparators(path), path);
        index = m_combo->count() - 1;
    }
    // A path that is empty, or that matches no item and is no existing folder, falls back to the
    // DizavaRA folder, then to the first item.
    if (index < 0)
        index = m_combo->findData(sedonaDataFolder(QStringLiteral("DizavaRA")).absolutePath(), Qt::UserRole,
                                  Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0 && m_combo->count() > 0)
        index = 0;
    m_combo->setCurrentIndex(index);
}

bool DataFolderChooser::isSameFolder(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty())
        return a == b;
    const QFileInfo first(a);
    const QFileInfo second(b);
    // canonicalFilePath() is empty for a path that does not exist, so without the exists() test
    // two different missing folders would compare equal.
    return QDir::cleanPath(first.absoluteFilePath()) == QDir::cleanPath(second.absoluteFilePath())
           || (second.exists() && first.canonicalFilePath() == second.canonicalFilePath());
}

QString DataFolderChooser::selectedDataFolder() const
{
    return m_combo->currentData(Qt::UserRole).toString();
}

void DataFolderChooser::updateDataFolders()
{
    const QScopedValueRollback<bool> selecting(m_selecting, true);
    m_combo->clear();
    const QList<QPair<QString, QString>> folders = sedonaDataFolders();
    for (const auto& folder : folders)
        m_combo->addItem(folder.first, folder.second);
    if (m_combo->count() == 0)
        m_combo->addItem(tr("Default Sedona Data Folder"), appSedonaDir().absolutePath());
}

void DataFolderChooser::onStoredListChanged()
{
    // Read before the refill, since clear() drops the selection.
    const QString selected = selectedDataFolder();
    const bool chosen = m_chosen;
    // The refill passes through other indexes; while blocked, the combo box reports none of them
    // to its listeners.
    const QSignalBlocker blocker(m_combo);
    updateDataFolders();
    if (!selected.isEmpty())
        selectDataFolder(selected);
    m_chosen = chosen;
}

void DataFolderChooser::addDataDir()
{
    Ask::Dialog<SedonaDataDirDialog> dialog(this, this);
    if (!dialog.accepted())
        return;
    const QString path = dialog->dataDir().absolutePath();
    // Added to the list as stored now: folders added elsewhere since this
    // chooser was filled stay. Every chooser reads the list again.
    DataFolderList::addFolder(dialog->desc(), path);
    selectDataFolder(path);
    // Set after selectDataFolder(), which clears it.
    m_chosen = true;
    emit dataFoldersChanged();
}
