#pragma once

#include <QFrame>

class QComboBox;

// A combo box of the stored Sedona data folders with an Add button, for use
// inside other forms.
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
