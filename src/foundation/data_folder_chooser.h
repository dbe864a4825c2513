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

    // Selects the folder (a folder the list lacks and that exists is shown
    // as well); what is selected so is not the user's choice.
    void selectDataFolder(const QString& path);
    QString selectedDataFolder() const;
    // Whether the user picked (or added) the selected folder since the
    // program last selected one.
    bool isChosen() const { return m_chosen; }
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
    bool m_chosen = false;
    bool m_selecting = false;
};
