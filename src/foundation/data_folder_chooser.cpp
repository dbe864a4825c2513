#include "data_folder_chooser.h"

#include "app_paths.h"
#include "sedona_data_dir_dialog.h"
#include "settings.h"

#include <QComboBox>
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
    for (int i = 0; i < m_combo->count(); ++i)
        folders.append(qMakePair(m_combo->itemText(i), m_combo->itemData(i, Qt::UserRole).toString()));
    writeSedonaDataFolders(folders);
}

void DataFolderChooser::addDataDir()
{
    QPointer<DataFolderChooser> self(this);
    SedonaDataDirDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted || !self)
        return;
    m_combo->insertItem(0, dialog.desc(), dialog.dataDir().absolutePath());
    m_combo->setCurrentIndex(0);
    saveDataFolders();
    emit dataFoldersChanged();
}
