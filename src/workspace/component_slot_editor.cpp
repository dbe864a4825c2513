/*
 * Keeps a slot table in step with the current row of a component tree and selects a wanted slot
 * once its component is reached. setComponentId() leads to setPath() and that to
 * setComponentSlot(), which stores the wish and sets the tree scrolling. The tree answers with
 * scrolledToComponent, at once or after a load, or with dataLoadFailed, which leads to the
 * fallback path. setupUi() must come first, as it creates the tree and the table; until then the
 * queries return null, empty or false.
 */
#include "component_slot_editor.h"

#include "asking.h"

#include "component_object_tree_view.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "slot_table.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPointer>
#include <QSplitter>

ComponentSlotEditor::ComponentSlotEditor(ISedonaData* data, QWidget* parent)
    : IComponentSlotEditor(parent)
    , m_data(data)
{
}

ComponentSlotEditor::~ComponentSlotEditor() = default;

void ComponentSlotEditor::setupUi(bool showActions, bool actionOnly, int treeStretch, int slotStretch, bool linkSource)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new QSplitter(this);
    m_tree = new ComponentObjectTreeView(m_data ? m_data.data() : nullptr, splitter);
    m_slotTable = new SlotTable(m_data ? m_data.data() : nullptr, m_tree->model(), splitter);
    m_slotTable->setShowAction(showActions);
    m_slotTable->setActionOnly(actionOnly);
    m_slotTable->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Expanding);
    m_slotTable->setSourceMode(linkSource);
    m_slotTable->updateSlotsState();
    splitter->addWidget(m_tree);
    splitter->addWidget(m_slotTable);
    splitter->setStretchFactor(0, treeStretch);
    splitter->setStretchFactor(1, slotStretch);
    layout->addWidget(splitter);
    // The list is filled before the editor chooses a row in it.
    connect(m_tree, &ComponentObjectTreeView::currentItemChanged, m_slotTable,
            [this](const QModelIndex& current, const QModelIndex&) { m_slotTable->populateTable(current); });
    connect(m_tree, &ComponentObjectTreeView::currentItemChanged, this, &ComponentSlotEditor::onComponentChanged);
    // Connected last, so listeners of the editor find the table filled and a slot already chosen.
    connect(m_tree, &ComponentObjectTreeView::currentItemChanged, this, &IComponentSlotEditor::currentItemChanged);
    // Follows the connections so that this first move fills the table. The cast selects the
    // overload by id; a bare 0 would fit a null component pointer equally well.
    m_tree->scrollToComponent(quint16(0));
}

void ComponentSlotEditor::setComponentSlot(const QString& compPath, const QString& slotName)
{
    if (compPath.isEmpty() || !m_tree)
        return;
    // Stored before scrolling, because a cached component is reached within the call below and the
    // handlers read both values.
    m_wantedPath = compPath;
    m_wantedSlot = slotName;
    // Repeated calls would otherwise stack up connections and run the handler several times for
    // one scroll.
    connect(m_tree, &ComponentObjectTreeView::scrolledToComponent, this, &ComponentSlotEditor::onScrolledToComponent,
            Qt::UniqueConnection);
    connect(m_tree, &ComponentObjectTreeView::dataLoadFailed, this, &ComponentSlotEditor::onComponentFailedToLoad,
            Qt::UniqueConnection);
    m_tree->scrollToComponent(compPath);
}

void ComponentSlotEditor::setPath(const QString& path)
{
    if (path.isEmpty())
        return;
    // "/play/add.out" gives component "/play/add" and slot "out"; "/play/add" leaves the slot
    // empty, so the default is chosen; ".out" has no component part and is ignored.
    const QStringList parts = path.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    const QString compPath = parts.first();
    const QString slotName = parts.size() > 1 ? parts.at(1) : QString();
    if (!compPath.isEmpty())
        setComponentSlot(compPath, slotName);
}

void ComponentSlotEditor::setComponentId(quint16 compId)
{
    IComponent* component = m_data ? m_data->component(compId) : nullptr;
    // The path carries no slot name, so the component is shown with its default slot.
    if (component)
        setPath(component->relativePath());
}

namespace {
// Paths below the application are written with or without the leading "/".
QString plainPath(const QString& path)
{
    // "//a/b/" becomes "a/b", and "/" becomes empty.
    QString p = path;
    while (p.startsWith(QLatin1Char('/')))
        p.remove(0, 1);
    while (p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}
} // namespace

void ComponentSlotEditor::selectWantedSlot(IComponent* component)
{
    if (!m_slotTable)
        return;
    // The ancestors passed on the way do not match the wanted path and get the default slot. So
    // does the wanted component itself when no slot was named or the table cannot select it.
    if (component && plainPath(component->relativePath()) == plainPath(m_wantedPath) && !m_wantedSlot.isEmpty()
        && m_slotTable->selectSlot(m_wantedSlot))
        return;
    m_slotTable->selectDefaultSlot(QStringLiteral("out"));
}

void ComponentSlotEditor::onComponentChanged(const QModelIndex& current, const QModelIndex&)
{
    selectWantedSlot(m_tree ? m_tree->componentOfIndex(current) : nullptr);
}

void ComponentSlotEditor::onScrolledToComponent(quint16 compId)
{
    if (!m_slotTable || !m_data)
        return;
    // Needed besides onComponentChanged(): when the component is already current, asking for
    // another of its slots changes no row, and only this call selects it.
    selectWantedSlot(m_data->component(compId));
    emit componentSlotsReady();
}

void ComponentSlotEditor::onComponentFailedToLoad()
{
    if (showLoadError) {
        // The editor (with its dialog) may go while the box is open.
        QPointer<ComponentSlotEditor> self(this);
        Ask::warning(this, this, tr("Error"), tr("Can not locate component at path: %1.%2").arg(m_wantedPath, m_wantedSlot),
                     QMessageBox::Ok);
        if (!self)
            return;
    }
    // Once only: a fallback that cannot be located either must not start over.
    if (m_wantedPath == m_fallbackPath)
        return;
    // With no fallback set the path is empty and setPath() does nothing.
    setPath(m_fallbackPath);
}

IComponent* ComponentSlotEditor::currentComponent() const
{
    return m_slotTable ? m_slotTable->currentComponent() : nullptr;
}

Slot* ComponentSlotEditor::currentSlot() const
{
    return m_slotTable ? m_slotTable->currentSlot() : nullptr;
}

QString ComponentSlotEditor::currentSlotPath() const
{
    return m_slotTable ? m_slotTable->currentSlotPath() : QString();
}

bool ComponentSlotEditor::isSelectionValid() const
{
    // A chosen row is not enough; its slot must be enabled too.
    return m_tree && m_slotTable && m_slotTable->currentItem() && m_slotTable->isSlotEnabled();
}

void ComponentSlotEditor::refreshSlots(bool keepSelection)
{
    // Refills the table for the same row without applying the wanted slot again.
    if (m_tree && m_slotTable)
        m_slotTable->populateTable(m_tree->currentIndex(), keepSelection);
}
