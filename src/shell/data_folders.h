#pragma once

#include <QDialog>
#include <QHash>

class QPushButton;
class QTreeWidget;

// Adds, edits, removes and opens the stored Sedona data folders.
class DataFolderManagementDialog : public QDialog
{
    Q_OBJECT
public:
    DataFolderManagementDialog(const QString& currentDataFolder, QWidget* parent = nullptr);

    bool isModified() const;
    bool isPathUnique(const QString& path) const;
    QTreeWidget* tree() const { return m_tree; }
    QPushButton* button(const QString& name) const;
    // Cancel, Escape and the close button: changes to the list are dropped
    // only when the user says so.
    void reject() override;

signals:
    void dataFoldersChanged();

protected slots:
    void updateButtonState();
    void addDataFolder();
    void editDataFolder();
    void deleteDataFolder();
    void openDataFolder();
    void saveDataFolders();
    void onAccept();

private:
    bool currentFolderSelected() const;
    void insertRow(int index, const QString& desc, const QString& path);

    QString m_currentDataFolder;
    QHash<QString, QString> m_storedFolders;
    QTreeWidget* m_tree = nullptr;
    QPushButton* m_saveButton = nullptr;
    QPushButton* m_addButton = nullptr;
    QPushButton* m_editButton = nullptr;
    QPushButton* m_deleteButton = nullptr;
    QPushButton* m_openButton = nullptr;
};
