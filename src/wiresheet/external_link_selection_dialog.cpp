/*
 * Lists links in a checkable tree and works out which of them are to be left out, by the user's
 * choice or by the state of the device data. setLinks() copies each link, has validateLinkEnd()
 * judge the end outside refIds, and adds a row that is enabled and checked when that end can be
 * used. doSave() then collects the links of disabled or unchecked rows for excludedLinks(). The
 * rows and both lists share the same copies, so the pointers handed out are valid for the life of
 * the dialog.
 */
#include "external_link_selection_dialog.h"

#include "link.h"

#include <algorithm>

#include "composite_component.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "settings.h"
#include "slot.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
const QString GeometryArea = QStringLiteral("Wiresheet/ExternalLinkSelectionDialog");
}

// Qt::Unchecked is below Qt::Checked, so an ascending sort by the first column puts the rows left
// out on top. Rows with equal states, and the other columns, are compared by the base class.
bool CheckableTreeItem::operator<(const QTreeWidgetItem& other) const
{
    QTreeWidget* tree = treeWidget();
    if (tree && tree->sortColumn() == 0 && (other.flags() & Qt::ItemIsUserCheckable)
        && checkState(0) != other.checkState(0))
        return checkState(0) < other.checkState(0);
    return QTreeWidgetItem::operator<(other);
}

ExternalLinkSelectionDialog::ExternalLinkSelectionDialog(QWidget* parent)
    : QDialog(parent)
{
    setMinimumWidth(320);
    setWindowFlags(windowFlags() & ~(Qt::WindowContextHelpButtonHint | Qt::WindowMinimizeButtonHint
                                     | Qt::WindowMaximizeButtonHint));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("External Links:"), this));
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("linksTree"));
    m_tree->setRootIsDecorated(false);
    m_tree->setAlternatingRowColors(true);
    m_tree->setColumnCount(3);
    m_tree->setHeaderLabels({tr("Enabled"), tr("From"), tr("To")});
    layout->addWidget(m_tree);
    auto* box = new QDialogButtonBox(this);
    QPushButton* enableAll = box->addButton(tr("Enable All"), QDialogButtonBox::ActionRole);
    QPushButton* disableAll = box->addButton(tr("Disable All"), QDialogButtonBox::ActionRole);
    QPushButton* save = box->addButton(QDialogButtonBox::Save);
    QPushButton* abort = box->addButton(QDialogButtonBox::Abort);
    layout->addWidget(box);
    setWindowTitle(tr("External Links Selection"));
    connect(enableAll, &QPushButton::clicked, this, &ExternalLinkSelectionDialog::doEnableAll);
    connect(disableAll, &QPushButton::clicked, this, &ExternalLinkSelectionDialog::doDisableAll);
    connect(save, &QPushButton::clicked, this, &ExternalLinkSelectionDialog::doSave);
    connect(abort, &QPushButton::clicked, this, &QDialog::reject);
    connect(this, &QDialog::finished, this, &ExternalLinkSelectionDialog::onFinished);
    const QVariant geometry = QSettings().value(windowStateKey(this, GeometryArea, QStringLiteral("geometry")));
    if (geometry.isValid())
        restoreGeometry(geometry.toByteArray());
}

ExternalLinkSelectionDialog::~ExternalLinkSelectionDialog()
{
    qDeleteAll(m_links);
}

// Returns 0 when the end can be linked, 1 when its component or slot is not found or does not
// match the stored name, and 2 when the destination slot already has a link.
int ExternalLinkSelectionDialog::validateLinkEnd(ISedonaData* data, const QString& slotPath, const QString& slotName,
                                                 bool isFrom, const QSet<quint16>& movedIds)
{
    if (!data)
        return 1;
    // "/play/sub.in" gives the component path /play/sub and the slot in; a path with no dot or
    // with two gives 1.
    const QStringList parts = slotPath.split(QLatin1Char('.'));
    if (parts.size() != 2)
        return 1;
    IComponent* c = data->componentByPath(parts.at(0));
    Slot* s = c ? c->lookupSlot(parts.at(1)) : nullptr;
    if (!s)
        return 1;
    if (!isFrom && c->hasLinkTo(s)) {
        // A link from a component that is moved goes with it.
        const QList<Link*> links = c->links();
        // With movedIds {7}, a link into this slot from component 7 leaves it free, while one from
        // component 9 takes it. With an empty set, hasLinkTo() alone decides.
        const bool taken = movedIds.isEmpty() || std::any_of(links.begin(), links.end(), [&](Link* l) {
                               return l->to() == qMakePair(c->id(), quint8(s->id()))
                                   && !movedIds.contains(l->from().first);
                           });
        if (taken)
            return 2;
    }
    // The path may now lead to a different component, so the name stored with the link must match
    // too; an empty name never does.
    return (!slotName.isEmpty() && slotName == c->qualifiedSlotName(quint8(s->id()))) ? 0 : 1;
}

void ExternalLinkSelectionDialog::setLinks(const QList<LinkData*>& externalLinks, const QSet<quint16>& refIds,
                                           ISedonaData* data, const QSet<quint16>& movedIds)
{
    if (!data || externalLinks.isEmpty() || !m_tree)
        return;
    m_tree->setSortingEnabled(false);
    for (LinkData* link : externalLinks) {
        auto* copy = new LinkData(*link);
        m_links << copy;
        auto* item = new CheckableTreeItem(m_tree);
        int status = 0;
        // With refIds {3, 4}, a link from 9 to 3 has its source checked; a link from 3 to 9 has
        // its destination checked, the one end that can give status 2.
        if (!refIds.contains(link->fromCompId)) {
            status = validateLinkEnd(data, link->fromPath, link->fromSlotName, true);
            QString from = link->fromPath;
            if (status == 1)
                from += tr("(external component %1 missing)").arg(link->fromSlotName);
            item->setText(1, from);
            item->setText(2, link->toPath);
        } else {
            status = validateLinkEnd(data, link->toPath, link->toSlotName, false, movedIds);
            QString to = link->toPath;
            if (status == 1)
                to += tr("(external component %1 missing)").arg(link->toSlotName);
            else if (status == 2)
                to += tr("(the destination slot has been linked)");
            item->setText(1, link->fromPath);
            item->setText(2, to);
        }
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsSelectable | (status == 0 ? Qt::ItemIsEnabled : Qt::NoItemFlags));
        item->setCheckState(0, status == 0 ? Qt::Checked : Qt::Unchecked);
        // Ties the row to its link, since sorting breaks the match between row number and position
        // in m_links.
        item->setData(0, Qt::UserRole, QVariant::fromValue(copy));
    }
    m_tree->resizeColumnToContents(1);
    m_tree->setSortingEnabled(true);
}

void ExternalLinkSelectionDialog::setAllChecked(bool checked)
{
    // In a tree sorted by the first column a changed check state moves its row at once, and the
    // loop by index could then skip some rows and meet others twice.
    m_tree->setSortingEnabled(false);
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_tree->topLevelItem(i);
        if (item->flags() & Qt::ItemIsEnabled)
            item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    }
    m_tree->setSortingEnabled(true);
}

void ExternalLinkSelectionDialog::doEnableAll()
{
    setAllChecked(true);
}

void ExternalLinkSelectionDialog::doDisableAll()
{
    setAllChecked(false);
}

void ExternalLinkSelectionDialog::doSave()
{
    // Rebuilt on each save; Abort does not come here and leaves the list as it was.
    m_excludedLinks.clear();
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_tree->topLevelItem(i);
        if (!(item->flags() & Qt::ItemIsEnabled) || item->checkState(0) != Qt::Checked)
            m_excludedLinks << item->data(0, Qt::UserRole).value<LinkData*>();
    }
    accept();
}

// Runs for Save and Abort alike, since QDialog::finished follows both.
void ExternalLinkSelectionDialog::onFinished()
{
    QSettings().setValue(windowStateKey(this, GeometryArea, QStringLiteral("geometry")), saveGeometry());
}
