/*
 * Implements a dialog that links a slot of one component to a slot of another, chosen in two
 * editors side by side, and lists the links made so that they can be deleted again. The editors
 * come from a factory set from outside, so either pointer may be null and the methods that use
 * them test for it. Selection signals drive the state of the Link button; the slots read the
 * current selection and push link commands on the undo stack. A row enters the list only through a
 * command's answer callback, and carries the four ids a later delete needs.
 */
#include "make_link_dialog.h"

#include "icomponent.h"
#include "isedona_data.h"
#include "settings.h"
#include "slot.h"
#include "slot_table.h"
#include "undo_commands.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSettings>
#include <QTreeWidget>
#include <QUndoStack>
#include <QVBoxLayout>

namespace {
const QString Area = QStringLiteral("Wiresheet/MakeLinkDialog");

// Held inside a function rather than as a global, so that it is constructed at the first call,
// whichever code asks first during start-up. An unset factory is an empty std::function, which
// createEditor tests before calling it.
MakeLinkDialog::EditorFactory& editorFactory()
{
    static MakeLinkDialog::EditorFactory factory;
    return factory;
}
} // namespace

IComponent* IComponentSlotEditor::currentComponent() const
{
    SlotTable* table = slotTable();
    return table ? table->currentComponent() : nullptr;
}

Slot* IComponentSlotEditor::currentSlot() const
{
    SlotTable* table = slotTable();
    return table ? table->currentSlot() : nullptr;
}

void MakeLinkDialog::setEditorFactory(EditorFactory factory)
{
    editorFactory() = std::move(factory);
}

IComponentSlotEditor* MakeLinkDialog::createEditor(ISedonaData* data, QWidget* parent)
{
    return editorFactory() ? editorFactory()(data, parent) : nullptr;
}

// The signals are connected before the first setPath calls, so selections these cause already
// reach updateButtonState. That runs once more at the end, for the case that an editor emits
// nothing.
MakeLinkDialog::MakeLinkDialog(QObject* sedonaData, const QString& srcPath, const QString& dstPath,
                               QUndoStack* undoStack, QWidget* parent)
    : QDialog(parent)
    , m_sedonaData(sedonaData)
    , m_undoStack(undoStack)
    , m_srcPath(srcPath)
    , m_dstPath(dstPath)
{
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* sourceBox = new QGroupBox(tr("Source"), this);
    auto* sourceLayout = new QVBoxLayout(sourceBox);
    auto* destinationBox = new QGroupBox(tr("Destination"), this);
    auto* destinationLayout = new QVBoxLayout(destinationBox);
    m_source = createEditor(data(), sourceBox);
    m_destination = createEditor(data(), destinationBox);
    if (m_source) {
        m_source->setupUi(false, false, 2, 1, true);
        sourceLayout->addWidget(m_source);
    }
    if (m_destination) {
        m_destination->setupUi(false, false, 2, 1, false);
        destinationLayout->addWidget(m_destination);
        // The destination's table is told in which table the other end is chosen, which needs both
        // editors to exist.
        if (m_source)
            m_destination->slotTable()->setLinkSource(m_source->slotTable());
    }
    auto* buttons = new QVBoxLayout;
    m_linkButton = new QPushButton(QIcon(QStringLiteral("images/icons/x16/link.png")), tr("Link"), this);
    m_linkButton->setDefault(true);
    m_switchButton = new QPushButton(QIcon(QStringLiteral("images/icons/x16/reverse.png")), tr("Switch"), this);
    buttons->addStretch();
    buttons->addWidget(m_linkButton);
    buttons->addWidget(m_switchButton);
    buttons->addStretch();
    row->addWidget(sourceBox);
    row->addLayout(buttons);
    row->addWidget(destinationBox);
    layout->addLayout(row);

    auto* linksBox = new QGroupBox(tr("New Links"), this);
    auto* linksLayout = new QVBoxLayout(linksBox);
    m_newLinks = new QTreeWidget(linksBox);
    m_newLinks->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_newLinks->setColumnCount(4);
    m_newLinks->setHeaderLabels({tr("From Component"), tr("From Slot"), tr("To Component"), tr("To Slot")});
    m_newLinks->setRootIsDecorated(false);
    linksLayout->addWidget(m_newLinks);
    layout->addWidget(linksBox);

    auto* box = new QDialogButtonBox(QDialogButtonBox::Close, this);
    m_deleteButton = box->addButton(tr("Delete Links"), QDialogButtonBox::ActionRole);
    m_deleteButton->setEnabled(false);
    layout->addWidget(box);

    setWindowTitle(tr("Make Link"));
    setWindowIcon(QIcon(QStringLiteral(":/images/icons/logo.ico")));
    setMinimumWidth(320);
    setWindowFlags(windowFlags() & ~(Qt::WindowContextHelpButtonHint | Qt::WindowMinimizeButtonHint
                                     | Qt::WindowMaximizeButtonHint));

    for (IComponentSlotEditor* editor : {m_source, m_destination}) {
        if (editor)
            connect(editor, &IComponentSlotEditor::currentItemChanged, this, &MakeLinkDialog::updateButtonState);
    }
    if (m_destination)
        connect(m_destination->slotTable(), &QListWidget::currentRowChanged, this, &MakeLinkDialog::updateButtonState);
    connect(m_linkButton, &QPushButton::clicked, this, &MakeLinkDialog::linkSlots);
    connect(m_switchButton, &QPushButton::clicked, this, &MakeLinkDialog::doSwitch);
    connect(m_newLinks, &QTreeWidget::itemSelectionChanged, this, &MakeLinkDialog::onLinkSelectionChanged);
    connect(m_deleteButton, &QPushButton::clicked, this, &MakeLinkDialog::deleteLinks);
    connect(box, &QDialogButtonBox::rejected, this, &MakeLinkDialog::onClose);

    if (m_source)
        m_source->setPath(srcPath);
    if (m_destination)
        m_destination->setPath(dstPath);
    updateButtonState();
    // An invalid value means that no geometry was stored yet; the dialog then keeps its default
    // size. onClose writes the same key.
    const QVariant geometry = QSettings().value(windowStateKey(this, Area, QStringLiteral("geometry")));
    if (geometry.isValid())
        restoreGeometry(geometry.toByteArray());
}

// Null once the data object is destroyed, as m_sedonaData is a guarded pointer, so callers ask
// anew each time instead of keeping the result.
ISedonaData* MakeLinkDialog::data() const
{
    return qobject_cast<ISedonaData*>(m_sedonaData.data());
}

void MakeLinkDialog::updateButtonState()
{
    m_linkButton->setEnabled(m_source && m_destination && m_source->isSelectionValid()
                             && m_destination->isSelectionValid());
}

// Both slot references are copied into the callback, because the selection may have moved on by
// the time the device answers. The callback is registered before the push, since QUndoStack::push
// runs the command's redo at once and an early answer could otherwise be missed.
void MakeLinkDialog::linkSlots()
{
    if (!m_undoStack || !m_source || !m_destination)
        return;
    const QPair<quint16, quint8> from = m_source->slotTable()->currentSlotRef();
    const QPair<quint16, quint8> to = m_destination->slotTable()->currentSlotRef();
    auto* command = new LinkComponentCommand(true, slotRef(from.first, from.second), slotRef(to.first, to.second), data());
    // A link is listed once the device confirmed it: one it did not never
    // shows up here.
    command->onNextLinkAnswered(this, [this, from, to](bool confirmed) {
        if (confirmed)
            listLink(from, to);
    });
    m_undoStack->push(command);
    m_source->refreshSlots(false);
    m_destination->refreshSlots(false);
    updateButtonState();
}

void MakeLinkDialog::listLink(QPair<quint16, quint8> from, QPair<quint16, quint8> to)
{
    ISedonaData* d = data();
    IComponent* fromComp = d ? d->component(from.first) : nullptr;
    IComponent* toComp = d ? d->component(to.first) : nullptr;
    Slot* fromSlot = fromComp ? fromComp->slot(from.second) : nullptr;
    Slot* toSlot = toComp ? toComp->slot(to.second) : nullptr;
    // Without both ends at hand there is nothing to show in the row.
    if (!fromSlot || !toSlot)
        return;
    auto* item = new QTreeWidgetItem;
    item->setText(0, fromComp->fullPath());
    item->setIcon(0, QIcon(fromComp->iconPath()));
    item->setText(1, fromSlot->name());
    item->setText(2, toComp->fullPath());
    item->setIcon(2, QIcon(toComp->iconPath()));
    item->setText(3, toSlot->name());
    // The ids are stored one per column: component and slot of the source in 0 and 1, those of the
    // destination in 2 and 3. deleteLinks reads them back in this layout and does not parse the
    // shown texts.
    item->setData(0, Qt::UserRole, int(from.first));
    item->setData(1, Qt::UserRole, int(from.second));
    item->setData(2, Qt::UserRole, int(to.first));
    item->setData(3, Qt::UserRole, int(to.second));
    m_newLinks->insertTopLevelItem(0, item);
    m_newLinks->resizeColumnToContents(0);
    m_newLinks->resizeColumnToContents(2);
}

void MakeLinkDialog::unLinkSlots()
{
    if (!m_undoStack || !m_source || !m_destination)
        return;
    const QPair<quint16, quint8> from = m_source->slotTable()->currentSlotRef();
    const QPair<quint16, quint8> to = m_destination->slotTable()->currentSlotRef();
    m_undoStack->push(new LinkComponentCommand(false, slotRef(from.first, from.second), slotRef(to.first, to.second), data()));
}

// Pushes one undo command per selected row, so deleting three links takes three undo steps. Each
// row goes as soon as its command is pushed, without waiting for an answer.
void MakeLinkDialog::deleteLinks()
{
    if (!m_undoStack)
        return;
    const QList<QTreeWidgetItem*> selected = m_newLinks->selectedItems();
    for (QTreeWidgetItem* item : selected) {
        const quint32 from = slotRef(quint16(item->data(0, Qt::UserRole).toUInt()), quint8(item->data(1, Qt::UserRole).toUInt()));
        const quint32 to = slotRef(quint16(item->data(2, Qt::UserRole).toUInt()), quint8(item->data(3, Qt::UserRole).toUInt()));
        m_undoStack->push(new LinkComponentCommand(false, from, to, data()));
        // Deleting the item also takes it out of the tree; the loop can go on because
        // selectedItems returned a list of its own.
        delete item;
    }
}

// Both paths are read before either editor is changed; otherwise the second setPath would work
// with a path just set. The editors keep their source and destination modes and only exchange
// paths.
void MakeLinkDialog::doSwitch()
{
    if (!m_source || !m_destination)
        return;
    const QString src = m_source->currentSlotPath();
    const QString dst = m_destination->currentSlotPath();
    m_source->setPath(dst);
    m_destination->setPath(src);
    updateButtonState();
}

void MakeLinkDialog::onLinkSelectionChanged()
{
    m_deleteButton->setEnabled(!m_newLinks->selectedItems().isEmpty());
}

void MakeLinkDialog::onClose()
{
    QSettings().setValue(windowStateKey(this, Area, QStringLiteral("geometry")), saveGeometry());
    reject();
}
