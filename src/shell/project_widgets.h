#pragma once

#include "settings.h"

#include <QDialog>
#include <QFrame>
#include <QTreeView>

class BaseProjectPanel;
class DataFolderChooser;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

// The form in which one host entry is edited.
class HostInfoEditor : public QFrame
{
    Q_OBJECT
public:
    explicit HostInfoEditor(QWidget* parent = nullptr);

    void setupUI(bool editingEnabled = true);
    bool setHostInfo(const HostInfo* info);
    HostInfo hostInfo() const;
    // The entry as last given to the editor.
    const HostInfo& storedHostInfo() const { return m_info; }
    void updateEditors(bool editingEnabled = true);
    void focusDescEdit();
    // The stored entry's data folder changed (the device was switched to
    // another): the form shows the new one unless the user chose another.
    void takeStoredDataFolder(const QString& dataDir);
    // Why the entry cannot be saved or opened, in words (one sentence a
    // line); shown under the form while Save and Open are greyed.
    QString invalidReason() const;

signals:
    void inputStatusChanged(bool isValid);
    void dataFoldersChanged();

public slots:
    void updateHostInfo(const HostInfo* info, bool editingEnabled = true);
    void onInputChanged();
    void onRememberPassToggled(bool remember);

private:
    // The folder a device of the entry is opened with: an entry without one
    // (or with one that is gone) opens with the program's own.
    static QString openedDataFolder(const HostInfo& info);

    HostInfo m_info;
    bool m_editingEnabled = true;
    QLineEdit* m_descEdit = nullptr;
    QComboBox* m_protocolCombo = nullptr;
    QComboBox* m_hostCombo = nullptr;
    QLineEdit* m_portEdit = nullptr;
    QLineEdit* m_userEdit = nullptr;
    QLineEdit* m_passwordEdit = nullptr;
    QCheckBox* m_rememberPassBox = nullptr;
    DataFolderChooser* m_dataFolderChooser = nullptr;
    QLineEdit* m_httpPortEdit = nullptr;
    QCheckBox* m_httpsBox = nullptr;
    QLabel* m_inputReason = nullptr;
};

// The host entries of one project, from its ProjectDataModel.
class ProjectTreeView : public QTreeView
{
    Q_OBJECT
public:
    explicit ProjectTreeView(QWidget* parent = nullptr);

    HostInfo* hostInfo(const QModelIndex& index) const;
    HostInfo* currentHostInfo() const;
    QString settingGroup() const;
    void activateRow(int row);
    void addDevice(bool clone);
    void removeCurrentDevice();
    // Stores the record into the current row and saves; returns the message
    // for a description used by another row, else "".
    QString saveCurrentDevice(const HostInfo& info);

signals:
    void currentDeviceChanged(const HostInfo* info);

protected slots:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void onItemActivated(const QModelIndex& index);
};

// The modal dialog around a project panel.
class ProjectManagementDialog : public QDialog
{
    Q_OBJECT
public:
    ProjectManagementDialog(BaseProjectPanel* panel, QWidget* parent = nullptr);

    BaseProjectPanel* panel() const { return m_panel; }

private:
    BaseProjectPanel* m_panel;
};
