/*
 * Shows a document's widgets as a tree, with one child row per bound property, next to a chooser
 * of component slots. Making a property row current loads its binding into the chooser and then
 * sets the slot filters for that property. Apply runs bindEvent, which binds the chosen slot on
 * the widget object, passes the widget to the document and refreshes the row; OK and Cancel just
 * close the dialog. The widget objects are made from the document's records while the dialog is
 * built, and their order matches the top-level rows.
 */
#include "batch_event_binding_edit_dialog.h"
#include "asking.h"

#include "gx_doc.h"
#include "gx_property_visitor.h"
#include "gx_widget.h"
#include "gx_widget_data.h"
#include "isedona_data.h"
#include "logger.h"
#include "make_link_dialog.h"
#include "slot.h"
#include "slot_table.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

BatchEventBindingEditDialog::BatchEventBindingEditDialog(GxDoc* doc, QObject* sedonaData,
                                                         const QString& fallbackPath, QWidget* parent)
    : QDialog(parent)
    , m_doc(doc)
    , m_sedonaData(sedonaData)
    , m_fallbackPath(fallbackPath)
{
    setMinimumWidth(320);
    setWindowFlags(windowFlags() & ~(Qt::WindowContextHelpButtonHint | Qt::WindowMinimizeButtonHint
                                     | Qt::WindowMaximizeButtonHint));
    setupUi();
}

// The widgets made in createWidgetsGroup belong to the dialog. Null entries in the list need no
// check, as deleting null does nothing.
BatchEventBindingEditDialog::~BatchEventBindingEditDialog()
{
    qDeleteAll(m_widgets);
}

void BatchEventBindingEditDialog::setupUi()
{
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(createWidgetsGroup(), 1);

    auto* componentGroup = new QGroupBox(tr("Component Objects:"), this);
    auto* groupLayout = new QVBoxLayout(componentGroup);
    // createEditor can give null; the dialog then still opens, but the selection handlers return
    // early and bindEvent refuses with a warning.
    m_slotEditor = MakeLinkDialog::createEditor(qobject_cast<ISedonaData*>(m_sedonaData.data()), componentGroup);
    if (m_slotEditor) {
        m_slotEditor->setupUi(false, false, 10, 7, true);
        // A binding whose component is not on this device is no error here:
        // the chooser goes to the fallback path.
        m_slotEditor->setShowLocateError(false);
        m_slotEditor->setFallbackPath(m_fallbackPath);
        groupLayout->addWidget(m_slotEditor);
    } else {
        LOG_ERROR() << "no component slot editor available";
    }
    row->addWidget(componentGroup, 2);
    layout->addLayout(row);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply,
                                         this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, this,
            &BatchEventBindingEditDialog::onBindEvent);
    layout->addWidget(buttons);
    setWindowIcon(QIcon(QStringLiteral(":/images/icons/logo.ico")));
    setWindowTitle(tr("Edit Event Bindings"));

    // The first property row is selected only now, when tree, chooser and signals are in place, so
    // that the handlers fill the chooser. Nothing is selected here if the first widget has no
    // bound property.
    QTreeWidgetItem* first = m_widgetTree->topLevelItem(0);
    if (first && first->childCount() > 0)
        m_widgetTree->setCurrentItem(first->child(0));
}

QWidget* BatchEventBindingEditDialog::createWidgetsGroup()
{
    auto* group = new QGroupBox(tr("Widgets:"), this);
    auto* groupLayout = new QHBoxLayout(group);
    m_widgetTree = new QTreeWidget(this);
    m_widgetTree->setColumnCount(2);
    m_widgetTree->setHeaderLabels({tr("Name"), tr("Binding")});
    m_widgetTree->setRootIsDecorated(true);
    groupLayout->addWidget(m_widgetTree);

    QList<QTreeWidgetItem*> rows;
    const QList<GxWidgetData*> records = m_doc ? m_doc->widgetDataList() : QList<GxWidgetData*>();
    for (GxWidgetData* record : records) {
        GxWidget* widget = GxWidget::create(record, m_sedonaData.data());
        // Null is appended too when no widget could be made, because widgetFromItem uses the row
        // number as index into m_widgets. If the second of three records fails, the third widget
        // is still found at index 2.
        m_widgets.append(widget);
        auto* item = new QTreeWidgetItem;
        if (widget)
            item->setText(0, widget->name());
        item->setIcon(0, QIcon(record->icon(16, 16, true)));
        if (widget)
            addPropertyItems(widget, item);
        rows.append(item);
    }
    // The records are freed here, so the icons must have been read from them by now.
    qDeleteAll(records);
    m_widgetTree->insertTopLevelItems(0, rows);
    m_widgetTree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_widgetTree->expandAll();
    // Connected after the rows are inserted, and in this order: Qt calls the slots as connected,
    // so the current binding is set in the chooser before updateContraints filters and refreshes
    // its slots.
    connect(m_widgetTree, &QTreeWidget::currentItemChanged, this, &BatchEventBindingEditDialog::onCurrentItemChanged);
    connect(m_widgetTree, &QTreeWidget::currentItemChanged, this, &BatchEventBindingEditDialog::updateContraints);
    return group;
}

void BatchEventBindingEditDialog::addPropertyItems(GxWidget* widget, QTreeWidgetItem* widgetItem)
{
    const QMap<QString, GxValueEvent> events = widget->valueEvents();
    for (auto it = events.cbegin(); it != events.cend(); ++it) {
        // A property without a data source gets no row, and a widget without bound properties
        // stays as a childless row. The map keeps the rows sorted by property name.
        if (it.value().dataSource.isEmpty())
            continue;
        auto* item = new QTreeWidgetItem(widgetItem, {it.key()});
        updateBindingText(widget, item);
    }
}

void BatchEventBindingEditDialog::updateBindingText(GxWidget* widget, QTreeWidgetItem* item)
{
    const GxValueEvent event = widget->valueEvent(item->text(0));
    // An incomplete binding leaves column 1 as it is. Path "/a/b" and slot "out" would show as
    // "/a/b.out".
    if (event.compPath().isEmpty() || event.slotName().isEmpty())
        return;
    const QString text = QStringLiteral("%1.%2").arg(event.compPath(), event.slotName());
    item->setText(1, text);
    item->setToolTip(1, GxPropertyVisitor::plainToolTip(text));
}

GxWidget* BatchEventBindingEditDialog::widgetFromItem(QTreeWidgetItem* item) const
{
    if (!item)
        return nullptr;
    // Climbs from a property row to its widget row, so either kind of row can be passed.
    while (item->parent())
        item = item->parent();
    const int index = m_widgetTree->indexOfTopLevelItem(item);
    if (index >= 0 && index < m_widgets.size() && m_widgets.at(index))
        return m_widgets.at(index);
    LOG_ERROR() << "invalid widget index: " << index;
    return nullptr;
}

void BatchEventBindingEditDialog::onCurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous)
{
    Q_UNUSED(previous)
    if (!current || !current->parent() || !m_slotEditor)
        return;
    GxWidget* widget = widgetFromItem(current);
    if (!widget)
        return;
    const QMap<QString, GxValueEvent> events = widget->valueEvents();
    const auto it = events.constFind(current->text(0));
    if (it == events.cend())
        return;
    m_slotEditor->setComponentSlot(it.value().compPath(), it.value().slotName());
}

void BatchEventBindingEditDialog::updateContraints(QTreeWidgetItem* current, QTreeWidgetItem* previous)
{
    Q_UNUSED(previous)
    if (!current || !current->parent() || !m_slotEditor || !m_slotEditor->slotTable())
        return;
    SlotTable* table = m_slotEditor->slotTable();
    GxWidget* widget = widgetFromItem(current);
    const QString propName = current->text(0);
    if (!widget || widget->valueEvents().isEmpty() || propName.isEmpty()) {
        table->setFilterRules({});
        return;
    }
    const bool actionOnly = widget->isActionOnly(propName);
    // Both flags are written for each bound property, false included, so that a setting from an
    // earlier row does not carry over. refreshSlots comes last, after the flags and rules are set.
    table->setShowAction(actionOnly);
    table->setActionOnly(actionOnly);
    table->setFilterRules(widget->constraintsOf(propName));
    m_slotEditor->refreshSlots(true);
}

void BatchEventBindingEditDialog::warn(const QString& text)
{
    Ask::warning(this, this, tr("Warning"), text, QMessageBox::Ok);
}

void BatchEventBindingEditDialog::onBindEvent()
{
    bindEvent();
}

// The first check that fails warns and ends the call. The slot is checked before the kind of row,
// so a widget row without a valid slot gets the slot warning, not the one about property items.
bool BatchEventBindingEditDialog::bindEvent()
{
    QTreeWidgetItem* item = m_widgetTree->currentItem();
    if (!item) {
        warn(tr("You have not select widget yet."));
        return false;
    }
    if (!m_slotEditor || !m_slotEditor->isSelectionValid()) {
        warn(tr("Can not bind selected slot with widget."));
        return false;
    }
    if (!item->parent()) {
        warn(tr("Please select a property item."));
        return false;
    }
    GxWidget* widget = widgetFromItem(item);
    if (!widget) {
        warn(tr("Current selected item is invalid."));
        return false;
    }
    const QString propName = item->text(0);
    IComponent* component = m_slotEditor->currentComponent();
    Slot* slot = m_slotEditor->currentSlot();
    // A slot whose type does not fit the property is refused by the widget;
    // say so rather than leave the old binding looking applied.
    if (!widget->bindValueEvent(propName, component, slot, true)) {
        warn(tr("The type of slot '%1' does not fit the property '%2'; the binding is unchanged.")
                 .arg(slot ? slot->name() : QString(), propName));
        return false;
    }
    // The widget object already holds the new binding here; this call carries it into the
    // document. The row text is refreshed only after that succeeds, and is read back from the
    // widget.
    if (!m_doc || !m_doc->updateWidgetData(widget)) {
        LOG_ERROR() << "update widget data failed(name:" << widget->name() << ")";
        warn(tr("Failed to update widget's data."));
        return false;
    }
    updateBindingText(widget, item);
    return true;
}
