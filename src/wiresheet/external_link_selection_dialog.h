#pragma once

#include <QDialog>
#include <QSet>
#include <QTreeWidgetItem>

class ISedonaData;
struct LinkData;
class QTreeWidget;

// A row of a tree whose check state can take part in sorting.
class CheckableTreeItem : public QTreeWidgetItem
{
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& other) const override;
};

// Lets the user choose which links to components outside a pasted set are
// made again; links that cannot be made are shown disabled with the reason.
class ExternalLinkSelectionDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ExternalLinkSelectionDialog(QWidget* parent = nullptr);
    ~ExternalLinkSelectionDialog() override;

    // movedIds: components that are deleted before the links are made (a
    // move); their links do not count as taking a slot.
    void setLinks(const QList<LinkData*>& externalLinks, const QSet<quint16>& refIds, ISedonaData* data,
                  const QSet<quint16>& movedIds = {});
    const QList<LinkData*>& excludedLinks() const { return m_excludedLinks; }
    static int validateLinkEnd(ISedonaData* data, const QString& slotPath, const QString& slotName, bool isFrom,
                               const QSet<quint16>& movedIds = {});

public slots:
    void doEnableAll();
    void doDisableAll();
    void doSave();
    void onFinished();

private:
    void setAllChecked(bool checked);

    QTreeWidget* m_tree = nullptr;
    // Copies of the shown links, owned; excludedLinks points into them.
    QList<LinkData*> m_links;
    QList<LinkData*> m_excludedLinks;
};
