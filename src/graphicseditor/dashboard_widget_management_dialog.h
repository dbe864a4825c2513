#pragma once

// Lists the generated dashboard widget scripts by the display names they
// declare, renames them and deletes widget files and folders.

#include <QDialog>
#include <QString>

class QDir;
class QTreeWidget;
class QTreeWidgetItem;

class DashboardWidgetManagementDialog : public QDialog
{
    Q_OBJECT

public:
    explicit DashboardWidgetManagementDialog(QWidget* parent = nullptr);

    // Replaces the name of the first display-name line; every other byte of
    // the file stays as it was. False when the file cannot be read or written.
    bool replaceDisplayName(const QString& filePath, const QString& newName);

public slots:
    void onRenameWidget();
    void onDelWidget();

private:
    void setupUi();
    void populateWidgets(const QDir& folder, QTreeWidget* tree, QTreeWidgetItem* parent);

    QString m_displayNamePattern;
    QTreeWidget* m_tree = nullptr;
};
