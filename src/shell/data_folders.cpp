/*
 * Lets the user edit the list of Sedona data folders, each a description and a path, in a
 * two-column tree. The tree is the working copy: adding, editing and deleting change only its
 * rows, and saveDataFolders writes them all back. m_storedFolders keeps the list as it was loaded,
 * and isModified compares the tree with it to enable Save and to decide whether closing needs a
 * question. Code that changes rows must call updateButtonState afterwards. The row of the current
 * data folder is highlighted and can be neither edited nor deleted.
 */
#include "data_folders.h"

#include "app_paths.h"
#include "asking.h"
#include "file_utils.h"
#include "sedona_data_dir_dialog.h"
#include "settings.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTreeWidget>
#include <QVBoxLayout>

DataFolderManagementDialog::DataFolderManagementDialog(const QString& currentDataFolder, QWidget* parent)
    : QDialog(parent)
    , m_currentDataFolder(currentDataFolder)
{
    setMinimumWidth(320);
    setWindowFlags(windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                                     | Qt::WindowContextHelpButtonHint));
    auto* layout = new QVBoxLayout(this);
    m_tree = new QTreeWidget;
    m_tree->setObjectName(QStringLiteral("dataFolderTree"));
    m_tree->setIndentation(0);
    m_tree->setRootIsDecorated(false);
    m_tree->setColumnCount(2);
    m_tree->setHeaderLabels({tr("Description"), tr("Path")});
    m_tree->setSelectionMode(QAbstractItemView::ExtendedSelection);

    for (const auto& row : sedonaDataFolders()) {
        // Keyed by path, with the description as value, because the path is what identifies a
        // folder here.
        m_storedFolders.insert(row.second, row.first);
        insertRow(m_tree->topLevelItemCount(), row.first, row.second);
    }
    m_tree->setMinimumWidth(600);
    m_tree->resizeColumnToContents(0);
    if (m_tree->topLevelItemCount() > 0)
        m_tree->setCurrentItem(m_tree->topLevelItem(0));
    layout->addWidget(m_tree);

    auto* box = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
    m_saveButton = box->button(QDialogButtonBox::Save);
    m_addButton = box->addButton(tr("Add"), QDialogButtonBox::ActionRole);
    m_editButton = box->addButton(tr("Edit"), QDialogButtonBox::ActionRole);
    m_deleteButton = box->addButton(tr("Delete"), QDialogButtonBox::ActionRole);
    m_openButton = box->addButton(tr("Open"), QDialogButtonBox::ActionRole);
    m_saveButton->setObjectName(QStringLiteral("saveBtn"));
    m_addButton->setObjectName(QStringLiteral("addBtn"));
    m_editButton->setObjectName(QStringLiteral("editBtn"));
    m_deleteButton->setObjectName(QStringLiteral("deleteBtn"));
    m_openButton->setObjectName(QStringLiteral("openBtn"));
    layout->addWidget(box);

    // Slots run in the order they were connected, so the list is written and dataFoldersChanged is
    // emitted before onAccept closes the dialog.
    connect(box, &QDialogButtonBox::accepted, this, &DataFolderManagementDialog::saveDataFolders);
    connect(box, &QDialogButtonBox::accepted, this, &DataFolderManagementDialog::onAccept);
    // QDialog::reject is virtual, so this reaches the override below with its question about
    // unsaved changes.
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Connected only after the buttons exist, since updateButtonState uses their pointers. The
    // first row was selected before this point, which is why the constructor calls
    // updateButtonState itself further down.
    connect(m_tree, &QTreeWidget::itemSelectionChanged, this, &DataFolderManagementDialog::updateButtonState);
    connect(m_addButton, &QPushButton::clicked, this, &DataFolderManagementDialog::addDataFolder);
    connect(m_editButton, &QPushButton::clicked, this, &DataFolderManagementDialog::editDataFolder);
    connect(m_deleteButton, &QPushButton::clicked, this, &DataFolderManagementDialog::deleteDataFolder);
    connect(m_openButton, &QPushButton::clicked, this, &DataFolderManagementDialog::openDataFolder);

    setWindowIcon(QIcon(QStringLiteral(":/images/icons/logo.ico")));
    setWindowTitle(tr("Sedona Data Folder Management"));
    updateButtonState();
    // The key must be built from the same arguments as in onAccept, or the stored geometry would
    // not be found again.
    const QString key = windowStateKey(this, QStringLiteral("Wiresheet/DataFolderManagementDialog"), QStringLiteral("geometry"));
    const QSettings settings;
    if (settings.contains(key))
        restoreGeometry(settings.value(key).toByteArray());
}

QPushButton* DataFolderManagementDialog::button(const QString& name) const
{
    return findChild<QPushButton*>(name);
}

// The tree takes ownership of the new item. The current folder is recognised by an exact text
// match of the path and shown in bold italics.
void DataFolderManagementDialog::insertRow(int index, const QString& desc, const QString& path)
{
    auto* item = new QTreeWidgetItem(QStringList{desc, path});
    if (path == m_currentDataFolder) {
        for (int c = 0; c < 2; ++c) {
            QFont font = item->font(c);
            font.setWeight(QFont::Bold);
            font.setItalic(true);
            item->setFont(c, font);
        }
    }
    m_tree->insertTopLevelItem(index, item);
}

bool DataFolderManagementDialog::currentFolderSelected() const
{
    const QList<QTreeWidgetItem*> selected = m_tree->selectedItems();
    for (QTreeWidgetItem* item : selected) {
        if (item->text(1) == m_currentDataFolder)
            return true;
    }
    return false;
}

// Edit needs exactly one row, Delete and Open at least one. With three rows selected, one of them
// the current folder, Edit and Delete are off and Open stays on. Save depends on the content and
// not on the selection, so a selection signal alone would not keep it up to date.
void DataFolderManagementDialog::updateButtonState()
{
    const int selected = m_tree->selectedItems().size();
    const bool current = currentFolderSelected();
    m_editButton->setEnabled(selected == 1 && !current);
    m_deleteButton->setEnabled(selected >= 1 && !current);
    // Whatever is selected, a changed list can be saved.
    m_saveButton->setEnabled(isModified());
    m_openButton->setEnabled(selected >= 1);
}

// Equal counts plus a stored match for each row mean the same list, given that paths are unique.
// The count finds a deleted row, the lookup a changed path or description: two stored folders with
// one renamed still count 2 but differ in text. Row order is ignored, and deleting a folder and
// adding it again with the same texts counts as unchanged.
bool DataFolderManagementDialog::isModified() const
{
    if (m_tree->topLevelItemCount() != m_storedFolders.size())
        return true;
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = m_tree->topLevelItem(i);
        auto it = m_storedFolders.constFind(item->text(1));
        if (it == m_storedFolders.constEnd() || it.value() != item->text(0))
            return true;
    }
    return false;
}

// Compares the paths as text, so two spellings of one folder count as different.
bool DataFolderManagementDialog::isPathUnique(const QString& path) const
{
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        if (m_tree->topLevelItem(i)->text(1) == path)
            return false;
    }
    return true;
}

void DataFolderManagementDialog::addDataFolder()
{
    SedonaDataDirDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString path = dialog.dataDir().absolutePath();
    if (!isPathUnique(path)) {
        QMessageBox::warning(this, tr("Duplicate Sedona Data Folder"),
                             tr("The selected data folder %1 has already existed!").arg(path), QMessageBox::Ok);
        return;
    }
    // The new row goes to the top, whereas the constructor appends to keep the stored order.
    insertRow(0, dialog.desc(), path);
    updateButtonState();
}

void DataFolderManagementDialog::editDataFolder()
{
    const QList<QTreeWidgetItem*> selected = m_tree->selectedItems();
    if (selected.isEmpty())
        return;
    QTreeWidgetItem* item = selected.first();
    SedonaDataDirDialog dialog(this);
    dialog.setDesc(item->text(0));
    dialog.setDataDir(item->text(1));
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString path = dialog.dataDir().absolutePath();
    // An unchanged path skips the check, as the row would find itself and a mere change of
    // description would be refused as a duplicate.
    if (path != item->text(1) && !isPathUnique(path)) {
        QMessageBox::warning(this, tr("Duplicate Sedona Data Folder"),
                             tr("The selected data folder %1 has already existed!").arg(path), QMessageBox::Ok);
        return;
    }
    item->setText(0, dialog.desc());
    item->setText(1, path);
    updateButtonState();
}

void DataFolderManagementDialog::deleteDataFolder()
{
    QMessageBox box(QMessageBox::Question, tr("Data Folder Delete Confirmation"),
                    tr("Are you sure to remove this folder from config ?"), QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::NoButton);
    if (box.exec() != QMessageBox::Yes)
        return;
    const QList<QTreeWidgetItem*> selected = m_tree->selectedItems();
    // Deleting an item also takes it out of the tree. The loop runs over a separate list of
    // pointers, so the removal does not disturb it.
    for (QTreeWidgetItem* item : selected)
        delete item;
    updateButtonState();
}

void DataFolderManagementDialog::openDataFolder()
{
    const QList<QTreeWidgetItem*> selected = m_tree->selectedItems();
    for (QTreeWidgetItem* item : selected)
        openLocalPath(item->text(1));
}

void DataFolderManagementDialog::saveDataFolders()
{
    // An empty list removes the whole group.
    QList<QPair<QString, QString>> folders;
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i)
        folders.append(qMakePair(m_tree->topLevelItem(i)->text(0), m_tree->topLevelItem(i)->text(1)));
    // Written before the signal, so a receiver that reads the stored folders gets the new list.
    // m_storedFolders keeps the old one, which is no problem as both ways here lead straight on to
    // onAccept.
    writeSedonaDataFolders(folders);
    emit dataFoldersChanged();
}

// Runs for the Cancel button as well as for Escape and the window's close button, which QDialog
// also routes through reject. Save takes the same two steps as the Save button and returns, so the
// dialog ends as accepted; Discard falls through to the base class, leaving the stored list as it
// was.
void DataFolderManagementDialog::reject()
{
    if (isModified()) {
        const QMessageBox::StandardButton answer = Ask::question(
            this, this, tr("Sedona Data Folder Management"),
            tr("The list of data folders has changes that are not saved. Save them before closing?"),
            QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
        if (answer == QMessageBox::Save) {
            saveDataFolders();
            onAccept();
            return;
        }
        // Cancel, or the box closed without an answer: the dialog stays.
        if (answer != QMessageBox::Discard)
            return;
    }
    QDialog::reject();
}

// The geometry is stored only on this path, so a dialog that is cancelled or discarded leaves the
// last saved size and position in place.
void DataFolderManagementDialog::onAccept()
{
    QSettings().setValue(windowStateKey(this, QStringLiteral("Wiresheet/DataFolderManagementDialog"), QStringLiteral("geometry")),
                         saveGeometry());
    accept();
}
