#pragma once

#include <QDialog>
#include <QDir>

class QLineEdit;
class QPushButton;

// Adds or edits one registered Sedona data folder: a path and a description.
class SedonaDataDirDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SedonaDataDirDialog(QWidget* parent = nullptr);

    void setDataDir(const QString& path);
    void setDesc(const QString& desc);
    QDir dataDir() const;
    QString desc() const;

    // Takes a folder the user chose while browsing: it must exist and hold
    // "bin", "kits" and "platforms", else a warning is shown and the path
    // editor keeps its text. Returns whether the folder was taken.
    bool takeChosenFolder(const QString& path);

public slots:
    void browseDataPath();
    void updateButtonState();

private:
    QDir m_dataDir;
    QString m_desc;
    QPushButton* m_okButton = nullptr;
    QLineEdit* m_pathEditor = nullptr;
    QLineEdit* m_descEditor = nullptr;
};
