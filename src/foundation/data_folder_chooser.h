#pragma once

#include <QFrame>

class QComboBox;

// A combo box of the stored Sedona data folders with an Add button, for use
// inside other forms. It shows the stored list as it is: it reads the list
// again whenever it changes, wherever that was, and keeps its selection.
class DataFolderChooser : public QFrame
{
    Q_OBJECT
public:
    explicit DataFolderChooser(QWidget* parent = nullptr);

    void selectDataFolder(const QString& path);
    QString selectedDataFolder() const;
    void updateDataFolders();
    QComboBox* comboBox() const { return m_combo; }
    // Whether two paths name the same folder ("a/b/", "a/./b", a link to it).
    static bool isSameFolder(const QString& a, const QString& b);

signals:
    void dataFoldersChanged();

private slots:
    void addDataDir();
    void onStoredListChanged();

private:
    QComboBox* m_combo = nullptr;
};
