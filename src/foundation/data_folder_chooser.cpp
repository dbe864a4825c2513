#include "data_folder_chooser.h"
#include "asking.h"

#include "app_paths.h"
#include "sedona_data_dir_dialog.h"
#include "settings.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>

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
    updateDataFolders();
}

void DataFolderChooser::selectDataFolder(const QString& path)
{
    int index = m_combo->findData(path, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // The same folder written another way ("a/b/", "a/./b", a link to it).
    const QFileInfo wanted(path);
    for (int i = 0; index < 0 && !path.isEmpty() && i < m_combo->count(); ++i) {
        const QFileInfo listed(m_combo->itemData(i, Qt::UserRole).toString());
        if (QDir::cleanPath(listed.absoluteFilePath()) == QDir::cleanPath(wanted.absoluteFilePath())
            || (wanted.exists() && listed.canonicalFilePath() == wanted.canonicalFilePath()))
            index = i;
    }
    // A folder the list does not hold is still the entry's own: it is shown
    // (not stored in the list), so that saving the entry keeps it.
    if (index < 0 && !path.isEmpty() && wanted.isDir()) {
        m_combo->addItem(QDir::toNativeSeparators(path), path);
        m_combo->setItemData(m_combo->count() - 1, true, UnlistedRole);
        index = m_combo->count() - 1;
    }
    if (index < 0)
        index = m_combo->findData(sedonaDataFolder(QStringLiteral("DizavaRA")).absolutePath(), Qt::UserRole,
                                  Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0 && m_combo->count() > 0)
        index = 0;
    m_combo->setCurrentIndex(index);
}

QString DataFolderChooser::selectedDataFolder() const
{
    return m_combo->currentData(Qt::UserRole).toString();
}

void DataFolderChooser::updateDataFolders()
{
    m_combo->clear();
    const QList<QPair<QString, QString>> folders = sedonaDataFolders();
    for (const auto& folder : folders)
        m_combo->addItem(folder.first, folder.second);
    if (m_combo->count() == 0)
        m_combo->addItem(tr("Default Sedona Data Folder"), appSedonaDir().absolutePath());
}

void DataFolderChooser::saveDataFolders()
{
    QList<QPair<QString, QString>> folders;
    for (int i = 0; i < m_combo->count(); ++i) {
        if (!m_combo->itemData(i, UnlistedRole).toBool())
            folders.append(qMakePair(m_combo->itemText(i), m_combo->itemData(i, Qt::UserRole).toString()));
    }
    writeSedonaDataFolders(folders);
}

void DataFolderChooser::addDataDir()
{
    Ask::Dialog<SedonaDataDirDialog> dialog(this, this);
    if (!dialog.accepted())
        return;
    m_combo->insertItem(0, dialog->desc(), dialog->dataDir().absolutePath());
    m_combo->setCurrentIndex(0);
    saveDataFolders();
    emit dataFoldersChanged();
}
