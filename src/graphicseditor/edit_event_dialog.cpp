/*
 * Edits how a component slot drives one widget property: the slot is chosen on the left, the
 * processor and its settings on the right. Each slot change runs onComponentSlotChanged(), which
 * rebuilds the rule columns, loads the matching event and refreshes the editors. The header of the
 * rule tree describes each column by key, type and attributes, and the code that fills, edits or
 * stores rules reads it from there. The current rule is mirrored in m_ruleObject for the property
 * panel, and updateRule() copies changes back. valueEvent() collects the result from the widgets.
 */
#include "edit_event_dialog.h"
#include "asking.h"

#include "app_paths.h"
#include "gx_lib_db.h"
#include "gx_values.h"
#include "gx_property_visitor.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "logger.h"
#include "make_link_dialog.h"
#include "property.h"
#include "settings.h"
#include "slot.h"
#include "slot_manifest.h"
#include "slot_table.h"
#include "tree_property_browser.h"
#include "utils.h"
#include "value.h"
#include "variant_property_manager.h"
#include "widgets/gx_widget.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

namespace {

// These three roles belong to the header of the rule tree. In a rule's own cells Qt::UserRole, the
// same number as TypeRole, holds the cell's value, so a type must be read from the header only.
constexpr int KeyRole = Qt::UserRole + 2;
constexpr int TypeRole = Qt::UserRole;
constexpr int AttributesRole = Qt::UserRole + 1;
int s_fetchTimeout = 1500;

// These names are stored in events and compared when an event is loaded; only their translation is
// shown. Changing one leaves stored events with a processor that is no longer found.
const QString kPassThrough = QStringLiteral("PassThrough");
const QString kConvertToString = QStringLiteral("ConvertToString");
const QString kCompSlotPath = QStringLiteral("CompSlotPath");
const QString kUserDefine = QStringLiteral("UserDefine");

using Attributes = QHash<QString, QVariant>;

bool isIntegerType(int id)
{
    switch (id) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::ULong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

// A bound may be blank, "null" or a plain decimal such as "-12.5". Forms like "+3", ".5" and "1e3"
// do not match.
QRegularExpression boundExpression()
{
    return QRegularExpression(QStringLiteral("^((\\s*)|null|(-?[0-9]+(\\.[0-9]+)?))$"));
}

} // namespace

EditEventDialog::EditEventDialog(QObject* sedonaData, GxWidget* widget, const GxValueEvent& event, QWidget* parent)
    : QDialog(parent)
    , m_sedonaData(sedonaData)
    , m_widget(widget)
    , m_event(event)
    , m_propName(event.propName)
{
    setMinimumWidth(320);
    setWindowFlags(windowFlags() & ~(Qt::WindowContextHelpButtonHint | Qt::WindowMinimizeButtonHint
                                     | Qt::WindowMaximizeButtonHint));
    setupUi();
}

// Members are destroyed before the base class deletes the child widgets, so without this the view
// would outlive m_codeObj. When the code page was never opened, the pointer is null and the delete
// does nothing.
EditEventDialog::~EditEventDialog()
{
    // The code page goes first, while the object it was given still exists.
    delete codeEditorView();
}

QString EditEventDialog::defaultCode()
{
    return QStringList({QStringLiteral("// implement the below function to"),
                        QStringLiteral("// process data. you can use any"),
                        QStringLiteral("// valid javascript codes. the value "),
                        QStringLiteral("// returned will be passed on and "),
                        QStringLiteral("// displayed on graphic web page"), QStringLiteral("function process(data) { "),
                        QStringLiteral("  //for example: "), QStringLiteral("  //convert boolean value into text: "),
                        QStringLiteral("  // return data == 1 ? 'ON' : 'OFF';"), QStringLiteral("}")})
        .join(QLatin1Char('\n'));
}

QString EditEventDialog::geometryKey() const
{
    return windowStateKey(this, QStringLiteral("Graphics/EditEventDialog"), QStringLiteral("geometry"));
}

// Finds the view by its object name, and gives null until ensureCodeEditor() has made it.
QWebEngineView* EditEventDialog::codeEditorView() const
{
    return findChild<QWebEngineView*>(QStringLiteral("codeEditorView"));
}

// Null without an editor, a table or a chosen component; callers have to check.
IComponent* EditEventDialog::currentComponent() const
{
    return m_slotEditor && m_slotEditor->slotTable() ? m_slotEditor->slotTable()->currentComponent() : nullptr;
}

Slot* EditEventDialog::currentSlot() const
{
    return m_slotEditor && m_slotEditor->slotTable() ? m_slotEditor->slotTable()->currentSlot() : nullptr;
}

// Both groups are built before updateUIWithData() sets the path, because the reaction to a chosen
// slot uses the rule tree, the processor list and the property panel.
void EditEventDialog::setupUi()
{
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(createComponentObjectsGroup(), 1);
    row->addWidget(createEventsGroup(), 1);
    layout->addLayout(row, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    setWindowIcon(QIcon(QStringLiteral(":/images/icons/logo.ico")));
    setWindowTitle(tr("Edit Event"));
    connect(buttons, &QDialogButtonBox::accepted, this, &EditEventDialog::onAccept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Selecting another rule rebuilds the property panel; populateRules() and addRule() rely on
    // this when they set the current item.
    connect(m_ruleTree, &QTreeWidget::currentItemChanged, this, &EditEventDialog::updatePropertyEditor);
    const QVariant geometry = QSettings().value(geometryKey());
    if (geometry.isValid())
        restoreGeometry(geometry.toByteArray());
    updateUIWithData();
}

// Without a slot editor the group stays empty and m_slotEditor null, and onAccept() then refuses
// with its warning.
QWidget* EditEventDialog::createComponentObjectsGroup()
{
    auto* group = new QGroupBox(tr("Component Objects:"), this);
    auto* layout = new QHBoxLayout(group);
    m_slotEditor = MakeLinkDialog::createEditor(qobject_cast<ISedonaData*>(m_sedonaData.data()), this);
    if (!m_slotEditor)
        return group;
    const bool actionOnly = m_widget && m_widget->isActionOnly(m_propName);
    m_slotEditor->setupUi(actionOnly, actionOnly, 10, 7, true);
    layout->addWidget(m_slotEditor);
    if (SlotTable* table = m_slotEditor->slotTable()) {
        // The table is filled when a component is chosen and then selects a
        // slot: either way the rules follow the chosen slot.
        connect(table, &SlotTable::slotsPopulated, this, &EditEventDialog::onComponentSlotChanged);
        connect(table, &SlotTable::currentRowChanged, this, &EditEventDialog::onComponentSlotChanged);
        if (m_widget)
            table->setFilterRules(m_widget->constraintsOf(m_propName));
    }
    return group;
}

// The processor list is filled before its signal is connected, since adding the first item already
// changes the current index. The pages must be added in the order of their page numbers, because
// those numbers are used directly as stack indexes.
QWidget* EditEventDialog::createEventsGroup()
{
    auto* group = new QGroupBox(tr("Events:"), this);
    auto* layout = new QVBoxLayout(group);
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(tr("Processors:"), group);
    m_processors = new QComboBox(group);
    m_processors->setObjectName(QStringLiteral("processorsList"));
    label->setBuddy(m_processors);
    row->addWidget(label);
    row->addWidget(m_processors, 1);
    layout->addLayout(row);

    // Converting to a string and showing the slot path produce text, so they are offered for
    // string properties only.
    const bool textValue = m_widget && m_widget->property(m_propName.toLatin1().constData()).metaType().id()
                                           == QMetaType::QString;
    auto addProcessor = [this](const QString& name, int page) {
        m_processors->addItem(tr(name.toUtf8().constData()));
        const int index = m_processors->count() - 1;
        // The page number is kept with the item because the list position can differ from it: a
        // property that is not text has only two processors, so UserDefine is at position 1 while
        // its page is the last of four.
        m_processors->setItemData(index, page, Qt::UserRole);
        // The untranslated name is what events store and are looked up by, in any interface
        // language.
        m_processors->setItemData(index, name, Qt::UserRole + 2);
    };
    addProcessor(kPassThrough, RulesPage);
    if (textValue) {
        addProcessor(kConvertToString, FormatStringPage);
        addProcessor(kCompSlotPath, CompSlotPathPage);
    }
    addProcessor(kUserDefine, UserDefinePage);

    auto* line = new QFrame(group);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Raised);
    layout->addWidget(line);

    m_pages = new QStackedWidget(group);
    m_pages->addWidget(createRulesPage());
    m_pages->addWidget(createFormatStringPage());
    m_pages->addWidget(createCompSlotPathPage());
    m_pages->addWidget(createUserDefinePage());
    layout->addWidget(m_pages, 1);
    connect(m_processors, &QComboBox::currentIndexChanged, this, &EditEventDialog::onProcessorChanged);
    connect(this, &EditEventDialog::processorUIChanged, m_pages, &QStackedWidget::setCurrentIndex);
    return group;
}

QWidget* EditEventDialog::createRulesPage()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(tr("Rules:"), page), 1);
    auto* add = new QPushButton(QIcon(QStringLiteral("images/icons/x16/add.png")), QString(), page);
    add->setObjectName(QStringLiteral("addRuleButton"));
    auto* remove = new QPushButton(QIcon(QStringLiteral("images/icons/x16/minus.png")), QString(), page);
    remove->setObjectName(QStringLiteral("deleteRuleButton"));
    row->addWidget(add);
    row->addWidget(remove);
    layout->addLayout(row);
    auto* splitter = new QSplitter(Qt::Vertical, page);
    m_ruleTree = new QTreeWidget(splitter);
    m_ruleTree->setRootIsDecorated(false);
    m_ruleTree->setIndentation(0);
    m_ruleTree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    splitter->addWidget(m_ruleTree);
    m_propertyPanel = new GxPropertyEditorPanel(nullptr, nullptr, this);
    splitter->addWidget(m_propertyPanel->propertyBrowser());
    layout->addWidget(splitter, 1);
    // The panel edits m_ruleObject, not the tree, so each change has to be copied into the current
    // row.
    connect(m_propertyPanel, &GxPropertyEditorPanel::valueChanged, this, &EditEventDialog::updateRule);
    connect(add, &QPushButton::clicked, this, &EditEventDialog::addRule);
    connect(remove, &QPushButton::clicked, this, &EditEventDialog::deleteRule);
    return page;
}

QWidget* EditEventDialog::createFormatStringPage()
{
    auto* page = new QWidget(this);
    auto* layout = new QHBoxLayout(page);
    auto* label = new QLabel(tr("Format String:"), page);
    auto* edit = new QLineEdit(QStringLiteral("%s"), page);
    edit->setObjectName(QStringLiteral("formatString"));
    label->setBuddy(edit);
    edit->setToolTip(GxPropertyVisitor::formatHelp());
    layout->addWidget(label, 0, Qt::AlignTop);
    layout->addWidget(edit, 0, Qt::AlignTop);
    return page;
}

// Read-only, as the text follows the slot chosen on the left through updateCompSlotPath().
QWidget* EditEventDialog::createCompSlotPathPage()
{
    auto* page = new QWidget(this);
    auto* layout = new QHBoxLayout(page);
    auto* label = new QLabel(tr("CompSlotPath:"), page);
    auto* edit = new QLineEdit(page);
    edit->setObjectName(QStringLiteral("compSlotPathEdit"));
    edit->setReadOnly(true);
    label->setBuddy(edit);
    layout->addWidget(label, 0, Qt::AlignTop);
    layout->addWidget(edit, 0, Qt::AlignTop);
    return page;
}

// Makes only an empty group with a layout. The web view is added by ensureCodeEditor() when the
// page is first needed, so opening the dialog for another processor does not start one.
QWidget* EditEventDialog::createUserDefinePage()
{
    if (m_codeObj.jsCode().isEmpty())
        m_codeObj.setValue(QStringLiteral("jsCode"), defaultCode());
    auto* group = new QGroupBox(tr("User Defined Logics"), this);
    new QVBoxLayout(group);
    m_userDefineGroup = group;
    return group;
}

void EditEventDialog::ensureCodeEditor()
{
    if (!m_userDefineGroup || codeEditorView())
        return;
    QWebEngineView* view = WebBridge::createView({{QStringLiteral("codeObj"), &m_codeObj}}, m_userDefineGroup);
    // The name is what codeEditorView() searches for. Without it, each call here would add another
    // view, and the destructor would not find the one to delete.
    view->setObjectName(QStringLiteral("codeEditorView"));
    m_userDefineGroup->layout()->addWidget(view);
    connect(view, &QWebEngineView::loadStarted, this, &EditEventDialog::onCodeEditorJavascriptWindowObjectCleared);
    WebBridge::installChannelScript();
    view->load(QUrl::fromLocalFile(QDir(WebBridge::testEnvDir()).filePath(QStringLiteral("editor.html"))));
}

// Selects the event's slot by a path such as "compPath.slotName", or just the component when no
// slot is named. An event without a component path leaves the selection alone.
void EditEventDialog::updateUIWithData()
{
    const QString compPath = m_event.dataSource.value(QStringLiteral("compPath")).toString();
    const QString slotName = m_event.dataSource.value(QStringLiteral("slotName")).toString();
    if (compPath.isEmpty() || !m_slotEditor)
        return;
    m_slotEditor->setPath(slotName.isEmpty() ? compPath : compPath + QLatin1Char('.') + slotName);
    // Called directly too, so the right side is filled whether or not setPath() made the table
    // emit a signal.
    onComponentSlotChanged();
}

// The order matters: the columns come first because the rules are read by the header's keys, and
// the property editor follows the rules because it mirrors the current row.
void EditEventDialog::onComponentSlotChanged()
{
    populateRuleListHeaders();
    populatePresetData();
    updatePropertyEditor();
    updateCompSlotPath();
}

void EditEventDialog::updateCompSlotPath()
{
    if (!currentSlot() || !m_slotEditor)
        return;
    if (auto* edit = findChild<QLineEdit*>(QStringLiteral("compSlotPathEdit")))
        edit->setText(m_slotEditor->currentSlotPath());
}

// Picks the condition columns by the type of the slot's current value and ends with a column for
// the widget property. A boolean slot and a property "text" give State and text; a plain number
// gives Min, Max and text. The rows are cleared even when no slot is chosen.
void EditEventDialog::populateRuleListHeaders()
{
    m_ruleTree->clear();
    IComponent* component = currentComponent();
    Slot* slot = currentSlot();
    if (!component || !slot)
        return;
    Value* value = component->value(quint8(slot->id()));
    if (!value)
        return;
    const QVariant variant = value->toVariant(false);
    const int type = variant.metaType().id();
    QTreeWidgetItem* header = m_ruleTree->headerItem();
    struct Column
    {
        QString label;
        QString key;
        QVariant type;
        Attributes attributes;
    };
    QList<Column> columns;
    const QVariant enumType = VariantPropertyManager::enumTypeId();
    const QVariant textType = int(QMetaType::QString);
    const Attributes bounds = {{QStringLiteral("regExp"), boundExpression()}};
    SlotManifest* manifest = slot->manifest();
    // Tested before the other integer cases, since a boolean value arrives here as an integer and
    // would otherwise get a range or bounds.
    if (isIntegerType(type) && value->isBool()) {
        QStringList names;
        if (manifest) {
            // The position in this list is the stored number: 0 for false, 1 for true and 2 for
            // null, the last only where the slot allows it.
            names << manifest->falseText() << manifest->trueText();
            if (manifest->isAllowNull())
                names << manifest->nullText();
        }
        columns << Column{tr("State"), QStringLiteral("State"), enumType, {{QStringLiteral("enumNames"), names}}};
    } else if (isIntegerType(type) && manifest && manifest->hasRange()) {
        columns << Column{tr("Symbol"), QStringLiteral("Symbol"), enumType,
                          {{QStringLiteral("enumNames"), manifest->range()}}};
    } else if (isIntegerType(type) || type == QMetaType::Double || type == QMetaType::Float) {
        // The bounds are text, not numbers, so that a blank or "null" can be entered; the
        // expression limits the rest.
        columns << Column{tr("Min"), QStringLiteral("Min"), textType, bounds}
                << Column{tr("Max"), QStringLiteral("Max"), textType, bounds};
    } else if (type == QMetaType::QString) {
        // Rules store the position in this list, with 1 for "contains", so reordering it would
        // change the meaning of stored rules.
        const QStringList functions = {QStringLiteral("exactMatch"), QStringLiteral("contains"),
                                       QStringLiteral("startsWith"), QStringLiteral("endsWith")};
        columns << Column{tr("Function"), QStringLiteral("Function"), enumType,
                          {{QStringLiteral("enumNames"), functions}}}
                << Column{tr("Parameter"), QStringLiteral("Parameter"), textType, {}};
    } else {
        // Another kind of value keeps the columns it has.
        for (int c = 0; c < m_ruleTree->columnCount(); ++c)
            m_ruleTree->resizeColumnToContents(c);
        return;
    }
    // The property's own column has no type: the value in the cell decides how it is shown and
    // edited.
    columns << Column{m_propName, m_propName, QVariant(), {}};
    m_ruleTree->setColumnCount(int(columns.size()));
    for (int c = 0; c < columns.size(); ++c) {
        const Column& column = columns.at(c);
        header->setText(c, column.label);
        header->setData(c, KeyRole, column.key);
        header->setData(c, TypeRole, column.type);
        header->setData(c, AttributesRole, column.attributes.isEmpty() ? QVariant() : QVariant(column.attributes));
    }
    for (int c = 0; c < m_ruleTree->columnCount(); ++c)
        m_ruleTree->resizeColumnToContents(c);
}

// Shows the dialog's event when it suits the chosen slot, and otherwise the event that the
// widget's definition in the library gives for this property. m_event itself is not changed, so
// going back to a suitable slot loads its rules afresh and drops edits made in the tree.
void EditEventDialog::populatePresetData()
{
    Slot* slot = currentSlot();
    if (!currentComponent() || !slot || !m_widget)
        return;
    GxValueEvent preset = m_event;
    if (!GxWidget::isCompatible(preset, slot)) {
        const GxWidgetData* definition = GxLibDB::instance()->widgetData(m_widget->widgetData()->dataTypeId);
        if (!definition)
            return;
        preset = definition->valueEvents.value(m_propName);
    }
    populateProcessor(preset);
    populateRules(preset);
}

void EditEventDialog::populateProcessor(const GxValueEvent& event)
{
    const QString name = event.processor.value(QStringLiteral("value"), kPassThrough).toString();
    int index = m_processors->findData(name, Qt::UserRole + 2, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        // A processor this property cannot have: the rules take its place,
        // so that OK never stores an event without a processor.
        LOG_WARN() << "processor" << name << "is not offered for" << m_propName << "; using" << kPassThrough;
        // PassThrough is added first to the list, so it has index 0.
        index = 0;
    }
    m_processors->setCurrentIndex(index);
    // setCurrentIndex() emits nothing when the index stays the same, for instance 0 on the first
    // fill, so the page is switched by hand.
    onProcessorChanged(index);
    if (name == kConvertToString) {
        if (auto* edit = findChild<QLineEdit*>(QStringLiteral("formatString")))
            edit->setText(event.processor.value(QStringLiteral("formatString")).toString());
    } else if (name == kUserDefine) {
        m_codeObj.setValue(QStringLiteral("jsCode"), event.processor.value(QStringLiteral("userDefineCodes")).toString());
    }
}

// Turns each stored rule into a row, reading the cells by the header's keys;
// populateRuleListHeaders() must have run for the same slot. An event that does not suit the slot
// leaves the tree empty.
void EditEventDialog::populateRules(const GxValueEvent& event)
{
    m_ruleTree->clear();
    Slot* slot = currentSlot();
    if (!m_widget || !GxWidget::isCompatible(event, slot))
        return;
    QTreeWidgetItem* header = m_ruleTree->headerItem();
    for (const GxVariantHash& rule : event.rules) {
        auto* item = new QTreeWidgetItem;
        for (int c = 0; c < m_ruleTree->columnCount(); ++c) {
            const QString key = header->data(c, KeyRole).toString();
            const QVariant value = m_widget->fromStoredValue(rule, key);
            const QString labelKey = QStringLiteral("%1_label").arg(key);
            // valueEvent() stores the text of list columns next to their number, such as
            // "State_label" beside "State". That text is shown as it was stored, while the number
            // stays the cell's value.
            if (rule.contains(labelKey)) {
                item->setText(c, rule.value(labelKey).toString());
                item->setData(c, Qt::UserRole, value);
                continue;
            }
            fillRuleCell(item, c, value, header);
            if (key == QLatin1String("image")) {
                const QString path = absolutePathFromApp(value.toString());
                if (!value.toString().isEmpty() && QFileInfo(path).isFile())
                    item->setIcon(c, icon16(path));
            }
        }
        m_ruleTree->addTopLevelItem(item);
    }
    // Making the first rule current also fills the property panel, through currentItemChanged.
    if (m_ruleTree->topLevelItemCount() > 0)
        m_ruleTree->setCurrentItem(m_ruleTree->topLevelItem(0));
}

// Text and icon are only for show; the value under Qt::UserRole is what gets edited and stored.
// Both have to be set together, or the row would show something other than what is saved.
void EditEventDialog::fillRuleCell(QTreeWidgetItem* item, int column, QVariant value, QTreeWidgetItem* header)
{
    const int type = value.metaType().id();
    if (type == QMetaType::QColor) {
        const QColor color = value.value<QColor>();
        item->setIcon(column, QIcon(brushPixmap(QBrush(color))));
        item->setText(column, colorToString(color));
    } else if (type == QMetaType::QFont) {
        const QFont font = value.value<QFont>();
        item->setIcon(column, QIcon(fontPixmap(font)));
        item->setText(column, fontToString(font));
    } else if (header && header->data(column, TypeRole).isValid()
               && header->data(column, TypeRole).toInt() == VariantPropertyManager::enumTypeId()) {
        item->setText(column, enumText(header, column, value));
    } else {
        item->setText(column, value.toString());
    }
    item->setData(column, Qt::UserRole, value);
}

// Turns a list position into its name: 1 in the Function column gives "contains". A value that is
// no number, or lies outside the list, is shown as its own text.
QString EditEventDialog::enumText(QTreeWidgetItem* header, int column, QVariant value) const
{
    const Attributes attributes = header->data(column, AttributesRole).value<Attributes>();
    const QStringList names = attributes.value(QStringLiteral("enumNames")).toStringList();
    bool ok = false;
    const int index = value.toInt(&ok);
    if (ok && index >= 0 && index < names.size())
        return names.at(index);
    return value.toString();
}

// Builds a temporary object with one dynamic property per column of the current rule, so that the
// general property panel can edit a tree row. The panel is cleared before the old object is
// deleted, since its entries refer to that object.
void EditEventDialog::updatePropertyEditor()
{
    m_propertyPanel->clear();
    delete m_ruleObject;
    m_ruleObject = nullptr;
    QTreeWidgetItem* item = m_ruleTree->currentItem();
    if (!item)
        return;
    m_ruleObject = new QObject(this);
    m_ruleObject->setObjectName(tr("Event Config for '%1'").arg(m_propName));
    QTreeWidgetItem* header = m_ruleTree->headerItem();
    QStringList names;
    QHash<QString, Attributes> attributes;
    for (int c = 0; c < m_ruleTree->columnCount(); ++c) {
        const QString key = header->data(c, KeyRole).toString();
        if (key.isEmpty())
            continue;
        names.append(key);
        m_ruleObject->setProperty(key.toLatin1().constData(), item->data(c, Qt::UserRole));
        // The header gives no type for this column, so the panel goes by the value, except for
        // images.
        if (key == m_propName) {
            // An image user property's rules pick image files like "image".
            if (m_widget && m_widget->metaValue(key, QStringLiteral("type")) == QLatin1String("@Image"))
                m_propertyPanel->propertyVisitor()->insertPropertyType(m_ruleObject, key,
                                                                     VariantPropertyManager::imageFileDataTypeId());
            continue;
        }
        bool ok = false;
        const int type = header->data(c, TypeRole).toInt(&ok);
        // An invalid type leaves ok false, and no type is forced on the property.
        if (ok)
            m_propertyPanel->propertyVisitor()->insertPropertyType(m_ruleObject, key, type);
        const QVariant hash = header->data(c, AttributesRole);
        if (hash.isValid())
            attributes.insert(key, hash.value<Attributes>());
    }
    m_propertyPanel->addProperties(m_ruleObject, names, attributes);
}

// Copies all columns from m_ruleObject back into the current row, with the text and icon the
// panel's own property shows. Does nothing when no rule is being edited.
void EditEventDialog::updateRule()
{
    QTreeWidgetItem* item = m_ruleTree->currentItem();
    if (!item || !m_ruleObject)
        return;
    QTreeWidgetItem* header = m_ruleTree->headerItem();
    for (int c = 0; c < m_ruleTree->columnCount(); ++c) {
        const QString key = header->data(c, KeyRole).toString();
        if (key.isEmpty())
            continue;
        item->setData(c, Qt::UserRole, m_ruleObject->property(key.toLatin1().constData()));
        if (Property* property = m_propertyPanel->propertyVisitor()->findProperty(m_ruleObject, key)) {
            item->setIcon(c, property->propertyManager()->valueIcon(property));
            item->setText(c, property->valueText());
        }
    }
}

// Starts a rule with the widget's current property value, the first entry for list columns and
// empty text for the rest.
void EditEventDialog::addRule()
{
    QTreeWidgetItem* header = m_ruleTree->headerItem();
    auto* item = new QTreeWidgetItem;
    for (int c = 0; c < m_ruleTree->columnCount(); ++c) {
        const QString key = header->data(c, KeyRole).toString();
        if (key == m_propName) {
            fillRuleCell(item, c, m_widget ? m_widget->property(m_propName.toLatin1().constData()) : QVariant(),
                         header);
            continue;
        }
        const QVariant type = header->data(c, TypeRole);
        item->setText(c, QString());
        item->setData(c, Qt::UserRole,
                      type.isValid() && type.toInt() == VariantPropertyManager::enumTypeId() ? QVariant(0)
                                                                                              : QVariant(QString()));
    }
    m_ruleTree->addTopLevelItem(item);
    // Making the item current builds m_ruleObject from its cells. Only then can updateRule() fill
    // in the texts, for example the name that belongs to entry 0 of a list column.
    m_ruleTree->setCurrentItem(item);
    updateRule();
}

void EditEventDialog::deleteRule()
{
    QTreeWidgetItem* item = m_ruleTree->currentItem();
    if (!item)
        return;
    if (Ask::question(this, this, tr("Delete Rule"), tr("Are you sure to delete rule?"),
                      QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // takeTopLevelItem() only hands the item over, so it is deleted here. If the item is no longer
    // in the tree, the index is -1, the call returns null and the delete does nothing.
    delete m_ruleTree->takeTopLevelItem(m_ruleTree->indexOfTopLevelItem(item));
    // With no rule left, the panel and m_ruleObject are cleared explicitly.
    if (m_ruleTree->topLevelItemCount() == 0)
        updatePropertyEditor();
}

// The web view is made before the page is shown, and only for the user-defined processor. An index
// without page data, such as -1 for an empty list, leads to page 0.
void EditEventDialog::onProcessorChanged(int index)
{
    const QVariant page = m_processors->itemData(index, Qt::UserRole);
    if (page.isValid() && page.toInt() == UserDefinePage)
        ensureCodeEditor();
    emit processorUIChanged(page.isValid() ? page.toInt() : 0);
}

void EditEventDialog::onCodeEditorJavascriptWindowObjectCleared()
{
    // "codeObj" is registered on the page's channel once, when the view is
    // made; each load of the page takes it up again at its handshake.
}

// The next step is passed as a function, so code placed after a call must not assume that it has
// run. The view is null when the code page was never opened.
void EditEventDialog::fetchCode(const std::function<void()>& then)
{
    WebBridge::fetchEditorCode(codeEditorView(), &m_codeObj, this, &m_fetching, s_fetchTimeout, then);
}

// The slot is checked first, and an invalid one keeps the dialog open. Geometry and accept() wait
// inside the function, so the dialog is not accepted before the code fetch hands over.
void EditEventDialog::onAccept()
{
    if (!m_slotEditor || !m_slotEditor->isSelectionValid()) {
        Ask::warning(this, this, tr("Warning"), tr("Slot is invalid."), QMessageBox::Ok);
        return;
    }
    fetchCode([this] {
        QSettings().setValue(geometryKey(), saveGeometry());
        accept();
    });
}

// Builds the event from the current state of the dialog, and returns a default one when the
// widget, component or slot is missing. Only the settings of the chosen processor are stored, so
// rules are left out for anything but PassThrough.
GxValueEvent EditEventDialog::valueEvent(GxWidget* widget)
{
    GxValueEvent event;
    IComponent* component = currentComponent();
    Slot* slot = currentSlot();
    if (!widget || !component || !slot)
        return event;
    event.propName = m_propName;
    QString name = m_processors->currentData(Qt::UserRole + 2).toString();
    if (name.isEmpty())
        name = kPassThrough;
    event.processor.insert(QStringLiteral("value"), name);
    if (name == kPassThrough) {
        QTreeWidgetItem* header = m_ruleTree->headerItem();
        for (int row = 0; row < m_ruleTree->topLevelItemCount(); ++row) {
            QTreeWidgetItem* item = m_ruleTree->topLevelItem(row);
            GxVariantHash rule;
            for (int c = 0; c < m_ruleTree->columnCount(); ++c) {
                const QString key = header->data(c, KeyRole).toString();
                QVariant value = item->data(c, Qt::UserRole);
                // Colours are stored as text; populateRules() reads stored values back through the
                // widget's fromStoredValue().
                if (value.metaType().id() == QMetaType::QColor)
                    value = GxValues::colorToText(value.value<QColor>());
                rule.insert(key, value);
                const QVariant type = header->data(c, TypeRole);
                // The shown name goes along with the number: a State cell at 1 gives "State" 1 and
                // "State_label" with the slot's text for true.
                if (type.isValid() && type.toInt() == VariantPropertyManager::enumTypeId())
                    rule.insert(QStringLiteral("%1_label").arg(key), item->text(c));
            }
            event.rules.append(rule);
        }
    } else if (name == kConvertToString) {
        auto* edit = findChild<QLineEdit*>(QStringLiteral("formatString"));
        event.processor.insert(QStringLiteral("formatString"), edit ? edit->text() : QString());
    } else if (name == kCompSlotPath) {
        auto* edit = findChild<QLineEdit*>(QStringLiteral("compSlotPathEdit"));
        event.processor.insert(QStringLiteral("compSlotPath"), edit ? edit->text() : QString());
    } else if (name == kUserDefine) {
        // Uses the code held by m_codeObj, which onAccept() asks the editor page for before the
        // dialog closes.
        event.processor.insert(QStringLiteral("userDefineCodes"), m_codeObj.jsCode());
    }
    // Comes last, when the processor and rules are in place; the component and slot are passed
    // along because nothing above records them in the event.
    widget->prepareEvent(event, component, slot, false);
    return event;
}
