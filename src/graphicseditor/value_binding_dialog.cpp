/*
 * Pairs a component slot with a graphic to be placed at a drop position. The left side picks the
 * slot; the right side offers either a single widget, with its properties open for editing, or a
 * graphic user library. Choosing a widget creates a live preview object, whose first value event
 * then decides which slots the table offers. Accepting leaves just one result, the widget or the
 * library data, and getWidget() binds the widget to the slot when it is called.
 */
#include "value_binding_dialog.h"
#include "asking.h"

#include "app_paths.h"
#include "base_user_lib_box.h"
#include "gx_lib_db.h"
#include "gx_property_visitor.h"
#include "gx_widget.h"
#include "gx_widget_data.h"
#include "isedona_data.h"
#include "logger.h"
#include "make_link_dialog.h"
#include "settings.h"
#include "slot_table.h"
#include "tree_property_browser.h"
#include "widget_box.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QMessageBox>
#include <QSettings>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// A static inside the function is built on first use, so registering a factory works however early
// it happens. Until then it is empty, which createGxControlPages() tests for.
ValueBindingDialog::UserLibBoxFactory& userLibBoxFactory()
{
    static ValueBindingDialog::UserLibBoxFactory factory;
    return factory;
}

// The graphic user libraries as files, for choosing one when the graphics
// editor's library box is not registered.
class PlainGraphicLibList : public BaseUserLibBox
{
public:
    explicit PlainGraphicLibList(QWidget* parent)
        : BaseUserLibBox(parent)
    {
        m_extension = QStringLiteral("grl");
        setHeaderHidden(true);
    }
    QString userLibMimeType() const override { return QStringLiteral("application/x-graphic-user-lib"); }
    QDir userLibDir() const override { return userLibGraphicDir(); }
};

} // namespace

// Has an effect only on dialogs built afterwards, since the factory is consulted once, during
// construction.
void ValueBindingDialog::setUserLibBoxFactory(UserLibBoxFactory factory)
{
    userLibBoxFactory() = std::move(factory);
}

ValueBindingDialog::ValueBindingDialog(QObject* sedonaData, const QPoint& dropPos, QWidget* parent)
    : QDialog(parent)
    , m_sedonaData(sedonaData)
    , m_dropPos(dropPos)
{
    setMinimumWidth(320);
    setWindowFlags(windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                                     | Qt::WindowContextHelpButtonHint));
    setupUi();
}

// The dialog keeps ownership of the widget even after getWidget() has handed it out, so callers
// must be finished with it, or have copied it, before the dialog goes.
ValueBindingDialog::~ValueBindingDialog()
{
    if (m_widget)
        m_widget->deleteLater();
}

// Reading and saving both go through this key, so they cannot drift apart.
QString ValueBindingDialog::geometryKey() const
{
    return windowStateKey(this, QStringLiteral("Graphics/ValueBindingDialog"), QStringLiteral("geometry"));
}

void ValueBindingDialog::setupUi()
{
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* componentGroup = new QGroupBox(tr("Component Objects:"), this);
    auto* groupLayout = new QVBoxLayout(componentGroup);
    // The cast gives null when the data object is gone or does not implement the interface.
    m_slotEditor = MakeLinkDialog::createEditor(qobject_cast<ISedonaData*>(m_sedonaData.data()), componentGroup);
    if (m_slotEditor) {
        // Source mode: linked and read-only slots stay selectable.
        m_slotEditor->setupUi(false, false, 10, 4, true);
        groupLayout->addWidget(m_slotEditor);
    } else {
        // The dialog still opens without the editor, but onAccept() then refuses every selection.
        LOG_ERROR() << "no component slot editor available";
    }
    top->addWidget(componentGroup);
    top->addWidget(createGxControlPages());
    layout->addLayout(top);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &ValueBindingDialog::onAccept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    setWindowIcon(QIcon(QStringLiteral(":/images/icons/logo.ico")));
    setWindowTitle(tr("Create Event Binding"));
    const QVariant geometry = QSettings().value(geometryKey());
    if (geometry.isValid())
        restoreGeometry(geometry.toByteArray());
    else
        resize(layout->sizeHint());
}

QWidget* ValueBindingDialog::createGxControlPages()
{
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("gxControlPages"));

    // Made without a parent; addTab() below takes ownership.
    auto* splitter = new QSplitter(Qt::Horizontal);
    m_widgetBox = new WidgetBoxWrapper(splitter);
    m_widgetBox->setObjectName(QStringLiteral("widgetBoxWrapper"));
    m_widgetBox->populate();
    m_panel = new GxPropertyEditorPanel(nullptr, nullptr, this);
    splitter->addWidget(m_widgetBox);
    splitter->addWidget(m_panel->propertyBrowser());
    m_pages->addTab(splitter, tr("Widgets"));

    // A registered factory may also answer null; the plain file list covers that case as well as a
    // missing factory.
    m_userLibBox = userLibBoxFactory() ? userLibBoxFactory()(m_pages) : nullptr;
    if (!m_userLibBox)
        m_userLibBox = new PlainGraphicLibList(m_pages);
    m_userLibBox->setObjectName(QStringLiteral("graphicUserLibBox"));
    m_userLibBox->loadComposites();
    m_pages->addTab(m_userLibBox, tr("User_Libs"));

    // The order of the next two connections matters, because slots run in the order they were
    // connected: updatePropertyBrowser creates the new widget, and updateContraints then reads
    // that widget's events. Swapped, the slot table would be filtered for the previous widget.
    connect(m_widgetBox, &WidgetBoxWrapper::widgetItemChanged, this, &ValueBindingDialog::updatePropertyBrowser);
    connect(m_widgetBox, &WidgetBoxWrapper::widgetItemChanged, this, &ValueBindingDialog::updateContraints);
    connect(m_panel, &GxPropertyEditorPanel::propertyStartEdit, this, &ValueBindingDialog::onPropertyStartEdit);
    connect(m_userLibBox, &QTreeWidget::currentItemChanged, this, &ValueBindingDialog::onUserLibItemChanged);
    return m_pages;
}

void ValueBindingDialog::selectComponent(quint16 componentId)
{
    if (m_slotEditor)
        m_slotEditor->setComponentId(componentId);
}

QString ValueBindingDialog::selectedSlotPath() const
{
    return m_slotEditor ? m_slotEditor->currentSlotPath() : QString();
}

// Null unless a widget, a component and a slot are all present. After a user library was accepted
// there is no widget, so null also tells the caller to use the library data.
GxWidget* ValueBindingDialog::getWidget()
{
    if (!m_slotEditor || !m_widget)
        return nullptr;
    IComponent* component = m_slotEditor->currentComponent();
    Slot* slot = m_slotEditor->currentSlot();
    if (!component || !slot)
        return nullptr;
    m_widget->bindAllValueEvents(component, slot, true);
    return m_widget;
}

// The pointer is cleared at once, while the object itself lives until control returns to the event
// loop.
void ValueBindingDialog::dropWidget()
{
    if (!m_widget)
        return;
    m_widget->deleteLater();
    m_widget = nullptr;
}

void ValueBindingDialog::updatePropertyBrowser(QTreeWidgetItem* current, QTreeWidgetItem* previous)
{
    Q_UNUSED(previous)
    m_panel->clear();
    if (!current)
        return;
    const QString key = current->data(0, WidgetBox::typeKeyRole).toString();
    const GxWidgetData* definition = GxLibDB::instance()->widgetData(key);
    if (!definition)
        return;
    // The panel was cleared above, so no row still shows the widget that goes away here.
    dropWidget();
    m_widget = GxWidget::create(definition, m_sedonaData.data());
    if (!m_widget)
        return;
    // Only the position changes; a widget of 80 by 20 dropped at (100, 50) gets the rectangle
    // (100, 50, 80, 20).
    QRect rect = m_widget->rect();
    rect.moveTopLeft(m_dropPos);
    m_widget->setRect(rect);
    // With the widget's editor attributes: its alignment rows list their choices.
    m_panel->addProperties(m_widget, QStringList(), m_widget->editorAttributes());
}

void ValueBindingDialog::updateContraints(QTreeWidgetItem* current, QTreeWidgetItem* previous)
{
    Q_UNUSED(current)
    Q_UNUSED(previous)
    SlotTable* table = m_slotEditor ? m_slotEditor->slotTable() : nullptr;
    if (!table)
        return;
    const QMap<QString, GxValueEvent> events = m_widget ? m_widget->valueEvents() : QMap<QString, GxValueEvent>();
    // The map is sorted by name, so with events for "text" and "visible" it is "text" that decides
    // the filter.
    const QString propName = events.isEmpty() ? QString() : events.firstKey();
    if (propName.isEmpty()) {
        table->setFilterRules({});
        return;
    }
    // An event list with an entry implies a widget, so m_widget needs no test from here on.
    const bool actionOnly = m_widget->isActionOnly(propName);
    table->setShowAction(actionOnly);
    table->setActionOnly(actionOnly);
    table->setFilterRules(m_widget->constraintsOf(propName));
    // Comes last so that the list is rebuilt with the action settings and the rules all in place.
    m_slotEditor->refreshSlots(true);
}

void ValueBindingDialog::onSlotChanged() {}

void ValueBindingDialog::onPropertyStartEdit(BrowserItem* item)
{
    Q_UNUSED(item)
}

void ValueBindingDialog::onUserLibItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous)
{
    Q_UNUSED(current)
    Q_UNUSED(previous)
}

void ValueBindingDialog::onAccept()
{
    // Checked before the pages, since both kinds of result need a slot.
    if (!m_slotEditor || !m_slotEditor->isSelectionValid()) {
        Ask::warning(this, this, tr("Warning"), tr("Slot is invalid."), QMessageBox::Ok);
        return;
    }
    // Index 0 is the "Widgets" page because it is added first; changing the tab order means
    // changing this test.
    if (m_pages->currentIndex() == 0) {
        // Drops data left by an earlier attempt on the library page, so that only the widget
        // counts as the result.
        m_userLibData.clear();
        if (!m_widget) {
            Ask::warning(this, this, tr("Warning"), tr("Must select a widget to continue"), QMessageBox::Ok);
            return;
        }
    } else {
        if (m_widget) {
            // The rows refer to the widget, so they are removed before it is deleted.
            m_panel->clear();
            delete m_widget;
            m_widget = nullptr;
        }
        m_userLibData = m_userLibBox->getUserLibData(m_userLibBox->currentItem());
        // The widget is already gone at this point; a user who returns to the first page has to
        // select one again.
        if (m_userLibData.isEmpty()) {
            Ask::warning(this, this, tr("Warning"), tr("Must select a user_lib to continue"), QMessageBox::Ok);
            return;
        }
    }
    QSettings().setValue(geometryKey(), saveGeometry());
    accept();
}
