#pragma once

#include <QDialog>
#include <QFrame>
#include <QHash>

class QComboBox;
class QPushButton;
class QTreeWidget;

// A combo box of the stored Sedona data folders with an Add button.
class DataFolderChooser : public QFrame
{
    Q_OBJECT
public:
    explicit DataFolderChooser(QWidget* parent = nullptr);

    void selectDataFolder(const QString& path);
    QString selectedDataFolder() const;
    void updateDataFolders();
    void saveDataFolders();
    QComboBox* comboBox() const { return m_combo; }

signals:
    void dataFoldersChanged();

private slots:
    void addDataDir();

private:
    // Marks an entry shown for a folder the stored list does not hold.
    static constexpr int UnlistedRole = Qt::UserRole + 1;
    QComboBox* m_combo = nullptr;
};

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
