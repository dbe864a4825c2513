/*
 * Lets the user pick a component type and one of its slots by typing a short filter such as d2.2.
 * Each edit restarts a timer, and when it runs out updateFilter splits the text into component and
 * slot words, hides the types that do not match and makes the first match current. The current
 * item of the kit box decides whether OK is enabled, and onAccepted tests it again. Geometry and
 * filter history are read from QSettings in setupUI and written back when the dialog closes.
 * Without a schema setupUI builds no widgets, so other methods test for them.
 */
#include "smart_comp_slot_dialog.h"

#include "component_type.h"
#include "kit.h"
#include "kitbox.h"
#include "logger.h"
#include "manifest/slot_manifest.h"
#include "schema.h"
#include "settings.h"
#include "slot.h"
#include "value.h"

#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

namespace {
const QString Area = QStringLiteral("Wiresheet/SmartCompSlotDialog");
constexpr int MaxHistory = 64;
} // namespace

SmartCompSlotDialog::SmartCompSlotDialog(Schema* schema, const QString& slotTypeFilter, QWidget* parent,
                                         Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    setMinimumWidth(320);
    setWindowFlags(windowFlags() & ~(Qt::WindowContextHelpButtonHint | Qt::WindowMinimizeButtonHint
                                     | Qt::WindowMaximizeButtonHint));
    // This already runs updateFilter once, before the timer exists, which is why that method tests
    // m_timer.
    setupUI(schema, slotTypeFilter);
    m_timer = new QTimer(this);
    // start() on a running timer begins the interval again, so filtering waits until typing has
    // paused for 300 ms instead of running for every key.
    m_timer->setSingleShot(true);
    m_timer->setInterval(300);
    connect(m_timer, &QTimer::timeout, this, &SmartCompSlotDialog::onTimeout);
}

QString SmartCompSlotDialog::key(const QString& name) const
{
    return windowStateKey(this, Area, name);
}

void SmartCompSlotDialog::setupUI(Schema* schema, const QString& slotTypeFilter)
{
    if (!schema) {
        LOG_ERROR() << "can not create SmartCompSlotDialog because of invalid schema";
        return;
    }
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_filterBox = new QComboBox(this);
    m_filterBox->setObjectName(QStringLiteral("filterBox"));
    m_filterBox->setEditable(true);
    m_filterBox->setDuplicatesEnabled(false);
    m_filterBox->setMaxCount(MaxHistory);
    // History entries are added by onAccepted alone (2 characters or more,
    // no case variants); Return in the box adds nothing by itself.
    m_filterBox->setInsertPolicy(QComboBox::NoInsert);
    // Completion ignores case, as the filter itself and the duplicate test in onAccepted do.
    if (m_filterBox->completer())
        m_filterBox->completer()->setCaseSensitivity(Qt::CaseInsensitive);
    form->addRow(tr("Filter:"), m_filterBox);
    layout->addLayout(form);
    connect(m_filterBox, &QComboBox::editTextChanged, this, &SmartCompSlotDialog::onFilterTextChanged);
    auto* clear = new QShortcut(QKeySequence(QStringLiteral("Ctrl+U")), m_filterBox);
    clear->setContext(Qt::WindowShortcut);
    connect(clear, &QShortcut::activated, m_filterBox, &QComboBox::clear);
    auto* next = new QShortcut(QKeySequence(QStringLiteral("Ctrl+N")), m_filterBox);
    // The window context makes the keys work while the focus is in the kit tree or the slot list
    // too, not only in the filter box.
    next->setContext(Qt::WindowShortcut);
    connect(next, &QShortcut::activated, this, &SmartCompSlotDialog::selectNextMatchedType);
    auto* prev = new QShortcut(QKeySequence(QStringLiteral("Ctrl+P")), m_filterBox);
    prev->setContext(Qt::WindowShortcut);
    connect(prev, &QShortcut::activated, this, &SmartCompSlotDialog::selectPrevMatchedType);

    auto* group = new QGroupBox(tr("Component && Slot"), this);
    auto* groupLayout = new QVBoxLayout(group);
    auto* splitter = new QSplitter(group);
    m_kitBox = new KitBox(splitter);
    m_kitBox->setObjectName(QStringLiteral("kitBox"));
    m_kitBox->loadKits(schema->kits());
    m_kitBox->expandAll();
    m_slotList = new CompTypeSlotList(slotTypeFilter, splitter);
    m_slotList->loadSlotCache(schema->kits());
    m_slotList->setObjectName(QStringLiteral("slotList"));
    splitter->addWidget(m_kitBox);
    splitter->addWidget(m_slotList);
    // Extra width is shared 3 to 1: of 40 more pixels the kit tree gets 30 and the slot list 10.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    groupLayout->addWidget(splitter);
    layout->addWidget(group);
    // Connected before updateFilter runs at the end of this method, so that the type it selects
    // first can already reach the slot list.
    connect(m_kitBox, &KitBox::componentTypeSelected, m_slotList, &CompTypeSlotList::populateList);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->setObjectName(QStringLiteral("btnBox"));
    layout->addWidget(m_buttons);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &SmartCompSlotDialog::onAccepted);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_kitBox, &QTreeWidget::currentItemChanged, this, &SmartCompSlotDialog::updateUI);
    connect(m_slotList, &QListWidget::currentItemChanged, this, &SmartCompSlotDialog::updateUI);
    // finished is emitted for OK and for Cancel, so a cancelled dialog saves its geometry and
    // history as well.
    connect(this, &QDialog::finished, this, &SmartCompSlotDialog::onFinished);
    setWindowTitle(tr("QuickLink"));

    QSettings settings;
    const QVariant geometry = settings.value(key(QStringLiteral("geometry")));
    if (geometry.isValid())
        restoreGeometry(geometry.toByteArray());
    else
        resize(420, 450);
    {
        // Adding entries changes the edit text. The signal is held back because updateFilter is
        // called directly once everything is restored.
        QSignalBlocker blocker(m_filterBox);
        const int count = settings.beginReadArray(key(QStringLiteral("filterBox/completion")));
        for (int i = 0; i < count; ++i) {
            settings.setArrayIndex(i);
            m_filterBox->addItem(settings.value(QStringLiteral("value")).toString());
        }
        settings.endArray();
        // Read after endArray(), because inside the array the key would be looked up below the
        // current entry. saveSettings writes it outside the array too.
        m_filterBox->setCurrentIndex(settings.value(key(QStringLiteral("filterBox/currentCompletionIndex")), 0).toInt());
    }
    if (m_filterBox->lineEdit()) {
        // With the restored text selected, the first key typed replaces it.
        m_filterBox->lineEdit()->selectAll();
        m_filterBox->lineEdit()->setPlaceholderText(tr("input component.slot(eg: d2.2 to select Add2.in2)"));
    }
    m_filterBox->setToolTip(tr("Input filter text like component.slot to find the component and slot below.") + QLatin1Char('\n')
                            + tr("You only need input just part of the name to locate component or slot.") + QLatin1Char('\n')
                            + tr("Press 'OK' to make the link.") + QLatin1Char('\n') + QLatin1Char('\n') + tr("Examples:")
                            + QLatin1Char('\n') + tr("  'add2.in2' to select Add2.in2") + QLatin1Char('\n')
                            + tr("  'd2.2' is a more quick way to select Add2.in2") + QLatin1Char('\n')
                            + tr("  'and2' will only select component And2") + QLatin1Char('\n'));
    updateFilter();
    updateUI();
}

int SmartCompSlotDialog::kitId() const
{
    return m_kitBox ? m_kitBox->currentKitId() : -1;
}

int SmartCompSlotDialog::compTypeId() const
{
    return m_kitBox ? m_kitBox->currentTypeId() : -1;
}

int SmartCompSlotDialog::slotId() const
{
    return m_slotList ? m_slotList->currentSlotId() : -1;
}

void SmartCompSlotDialog::onFilterTextChanged(const QString&)
{
    if (m_timer)
        m_timer->start();
}

void SmartCompSlotDialog::onTimeout()
{
    updateFilter();
}

void SmartCompSlotDialog::updateFilter()
{
    if (!m_filterBox)
        return;
    // Drops a pending run, since the text it would have handled is being handled now.
    if (m_timer)
        m_timer->stop();
    QStringList compWords;
    QStringList slotWords;
    // Each blank-separated word gives a component part and, after the dot, a slot part: "d2.2 add"
    // yields the component words d2 and add and the slot word 2. ".out" gives only a slot word,
    // and in "a.b.c" the c is ignored.
    for (const QString& word : m_filterBox->currentText().trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList parts = word.split(QLatin1Char('.'));
        if (!parts.value(0).isEmpty())
            compWords << parts.at(0);
        if (parts.size() > 1 && !parts.at(1).isEmpty())
            slotWords << parts.at(1);
    }
    // Set before a type becomes current below, so that a slot list filled by that change already
    // meets the new words.
    m_slotList->setNameFilters(slotWords);
    m_kitBox->expandAll();
    m_kitBox->clearSelection();
    // Without this reset, choosing a first match that is already current would be no change and
    // emit no currentItemChanged.
    m_kitBox->setCurrentItem(nullptr);
    QTreeWidgetItem* first = nullptr;
    for (int k = 0; k < m_kitBox->topLevelItemCount(); ++k) {
        QTreeWidgetItem* kit = m_kitBox->topLevelItem(k);
        bool anyShown = false;
        for (int t = 0; t < kit->childCount(); ++t) {
            QTreeWidgetItem* type = kit->child(t);
            // Every word must occur in the type's name, in any order and case: "d2" fits both Add2
            // and And2, and the first in tree order is taken. With no component words all types
            // are shown.
            const bool shown = std::all_of(compWords.begin(), compWords.end(), [type](const QString& w) {
                return type->text(0).contains(w, Qt::CaseInsensitive);
            });
            type->setHidden(!shown);
            if (shown && !first)
                first = type;
            anyShown = anyShown || shown;
        }
        // A kit with no type left to show is hidden along with them.
        kit->setHidden(!anyShown);
    }
    if (first)
        m_kitBox->setCurrentItem(first);
    else
        m_slotList->clear();
    // New entries go in at index 0, so the last one has been there longest. At 64 entries it is
    // dropped, leaving 63.
    if (m_filterBox->count() >= MaxHistory)
        m_filterBox->removeItem(m_filterBox->count() - 1);
    updateUI();
}

void SmartCompSlotDialog::selectMatchedType(bool next)
{
    if (!m_kitBox)
        return;
    // The visible types of all kits form one list in tree order, so stepping runs on from one kit
    // into the next.
    QList<QTreeWidgetItem*> shown;
    for (int k = 0; k < m_kitBox->topLevelItemCount(); ++k) {
        QTreeWidgetItem* kit = m_kitBox->topLevelItem(k);
        if (kit->isHidden())
            continue;
        for (int t = 0; t < kit->childCount(); ++t) {
            if (!kit->child(t)->isHidden())
                shown << kit->child(t);
        }
    }
    if (shown.isEmpty())
        return;
    const int index = shown.indexOf(m_kitBox->currentItem());
    QTreeWidgetItem* target = nullptr;
    // If nothing or a kit row is current, stepping forward starts at the first type and stepping
    // back at the last.
    if (index < 0)
        target = next ? shown.first() : shown.last();
    else
        target = shown.at((index + (next ? 1 : shown.size() - 1)) % shown.size());
    m_kitBox->setCurrentItem(target);
}

void SmartCompSlotDialog::selectNextMatchedType()
{
    selectMatchedType(true);
}

void SmartCompSlotDialog::selectPrevMatchedType()
{
    selectMatchedType(false);
}

void SmartCompSlotDialog::updateUI()
{
    // Only a component type can be created: a kit row is no choice.
    if (m_buttons && m_kitBox) {
        QTreeWidgetItem* item = m_kitBox->currentItem();
        m_buttons->button(QDialogButtonBox::Ok)->setEnabled(item && item->parent());
    }
}

void SmartCompSlotDialog::onAccepted()
{
    // Without a component type the dialog stays open and nothing is saved.
    if (!m_kitBox || !m_kitBox->currentItem() || !m_kitBox->currentItem()->parent())
        return;
    const QString text = m_filterBox ? m_filterBox->currentText().trimmed() : QString();
    // MatchFixedString ignores case, so "Add2" is not stored beside "add2". A single character is
    // not kept either.
    if (m_filterBox && text.size() >= 2 && text != m_filterBox->itemText(0).trimmed()
        && m_filterBox->findText(text, Qt::MatchFixedString) < 0) {
        // Keeps the insertion from starting the filter timer while the dialog is closing.
        QSignalBlocker blocker(m_filterBox);
        m_filterBox->insertItem(0, text);
    }
    // Saved after the new entry is in the box. accept() then emits finished, and onFinished writes
    // the same settings once more.
    saveSettings();
    accept();
}

void SmartCompSlotDialog::onFinished(int)
{
    saveSettings();
}

void SmartCompSlotDialog::saveSettings()
{
    QSettings settings;
    settings.setValue(key(QStringLiteral("geometry")), saveGeometry());
    if (!m_filterBox)
        return;
    // The size is written with the array and is what setupUI reads back, so after the history
    // shrinks, older entries beyond it are not loaded.
    settings.beginWriteArray(key(QStringLiteral("filterBox/completion")), m_filterBox->count());
    for (int i = 0; i < m_filterBox->count(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("value"), m_filterBox->itemText(i));
    }
    settings.endArray();
    settings.setValue(key(QStringLiteral("filterBox/currentCompletionIndex")), m_filterBox->currentIndex());
}

void SmartCompSlotDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Typing can begin as soon as the dialog is shown.
    if (m_filterBox)
        m_filterBox->setFocus();
}
