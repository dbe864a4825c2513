/*
 * Drives a find window: it turns typing, button clicks and option changes into search requests,
 * and shows the hits it is handed as a sortable list. Typing goes through a delay timer, while the
 * buttons and options call find() directly; both ways end in the findNext or findPrev signal.
 * Answers come back through setFindResults, and picking a row reports its component id by signal.
 * The widgets are not kept as members but looked up by object name, so setupUi has to run before
 * the panel can do anything. The dialog wraps one panel, relays its signals and has its settings
 * saved when it finishes.
 */
#include "wiresheet_find_panel.h"

#include "logger.h"
#include "settings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
const QString Area = QStringLiteral("Wiresheet/FindDialog");
// Limits the history twice: as the combo box's maximum count, and as the threshold at which find()
// drops the oldest entry.
constexpr int MaxHistory = 64;
} // namespace

// Compares the column the tree is sorted by, or column 0 for a row outside a tree. As text "10"
// would come before "9"; in a numeric column 9 comes first. Text that is no number counts as 0
// there.
bool TreeWidgetItem::operator<(const QTreeWidgetItem& other) const
{
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    if (m_numericColumns.contains(column))
        return text(column).toInt(nullptr, 10) < other.text(column).toInt(nullptr, 10);
    return QTreeWidgetItem::operator<(other);
}

WiresheetFindPanel::WiresheetFindPanel(QWidget* parent)
    : QFrame(parent)
    , m_timer(new QTimer(this))
    , m_findByGroup(new QButtonGroup(this))
{
    // Single shot, so a pause in typing leads to one find and not to a find every 500 ms.
    m_timer->setSingleShot(true);
    m_timer->setInterval(500);
    connect(m_timer, &QTimer::timeout, this, &WiresheetFindPanel::onTimeout);
    m_findByGroup->setExclusive(true);
}

WiresheetFindPanel::~WiresheetFindPanel()
{
    LOG_TRACE() << "destructor";
    // The timer is also a child of the panel. Deleting a child takes it off its parent's list, so
    // QObject does not delete it a second time.
    delete m_timer;
}

QString WiresheetFindPanel::settingsKey(const QString& key) const
{
    return windowStateKey(this, Area, key);
}

// Builds the widgets and restores their saved state. The constructor does not call this, so the
// creator of the panel must, once. The object names given here are the keys by which the other
// methods find the widgets; renaming one here alone makes find(), saveSettings() or
// setFindResults() return without doing anything.
void WiresheetFindPanel::setupUi()
{
    auto* filterBox = new QComboBox(this);
    filterBox->setObjectName(QStringLiteral("filterBox"));
    filterBox->setEditable(true);
    // This holds for entries the user confirms with Enter. Entries inserted by code are not
    // checked by QComboBox, which is why onTimeout looks for duplicates itself.
    filterBox->setDuplicatesEnabled(false);
    filterBox->setMaxCount(MaxHistory);
    filterBox->setInsertPolicy(QComboBox::InsertAtTop);
    connect(filterBox, &QComboBox::editTextChanged, this, &WiresheetFindPanel::onEditTextChanged);

    auto* findByBox = new QGroupBox(tr("Find By"), this);
    auto* findByLayout = new QVBoxLayout(findByBox);
    const QList<QPair<QString, QString>> buttons = {{QStringLiteral("searchByNameCheckBox"), tr("Name")},
                                                    {QStringLiteral("searchByPathCheckBox"), tr("Path")},
                                                    {QStringLiteral("searchByTypeCheckBox"), tr("Type")},
                                                    {QStringLiteral("searchByIdCheckBox"), tr("ID")}};
    // The index becomes the button's id, which find() casts to FindByType and saveSettings()
    // stores. The order of the list must therefore match the enum: Name 0, Path 1, Type 2, ID 3.
    for (int i = 0; i < buttons.size(); ++i) {
        auto* radio = new QRadioButton(buttons.at(i).second, findByBox);
        radio->setObjectName(buttons.at(i).first);
        m_findByGroup->addButton(radio, i);
        findByLayout->addWidget(radio);
    }
    auto* modeBox = new QGroupBox(tr("Find Mode"), this);
    auto* modeLayout = new QVBoxLayout(modeBox);
    auto* caseBox = new QCheckBox(tr("Case Sensitive"), modeBox);
    caseBox->setObjectName(QStringLiteral("caseSensitiveCheckBox"));
    auto* globalBox = new QCheckBox(tr("Global Search"), modeBox);
    globalBox->setObjectName(QStringLiteral("globalSearchCheckBox"));
    modeLayout->addWidget(caseBox);
    modeLayout->addWidget(globalBox);

    // Buttons with the action role neither accept nor reject the dialog by themselves, so both
    // clicks are connected by hand below.
    auto* buttonBox = new QDialogButtonBox(Qt::Vertical, this);
    QPushButton* findButton = buttonBox->addButton(tr("Find"), QDialogButtonBox::ActionRole);
    findButton->setAutoDefault(true);
    QPushButton* closeButton = buttonBox->addButton(tr("Close"), QDialogButtonBox::ActionRole);
    connect(findButton, &QPushButton::clicked, this, &WiresheetFindPanel::onFindNext);
    connect(closeButton, &QPushButton::clicked, this, &WiresheetFindPanel::closeRequested);

    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->addRow(tr("Filter:"), filterBox);
    auto* boxes = new QHBoxLayout;
    boxes->addWidget(findByBox);
    boxes->addWidget(modeBox);
    form->addRow(boxes);
    auto* top = new QHBoxLayout;
    top->addLayout(form, 1);
    top->addWidget(buttonBox, 0, Qt::AlignTop);

    auto* resultBox = new QGroupBox(tr("Result"), this);
    auto* resultLayout = new QVBoxLayout(resultBox);
    auto* resultView = new QTreeWidget(resultBox);
    resultView->setObjectName(QStringLiteral("resultView"));
    // The column order is relied on by number elsewhere: setFindResults and refreshFindResults
    // write the type to column 1 and the path to column 2, and column 0 also carries the component
    // id as data.
    resultView->setHeaderLabels({tr("ID"), tr("Type"), tr("Path")});
    resultView->setRootIsDecorated(false);
    resultView->setSortingEnabled(true);
    resultView->setAlternatingRowColors(true);
    connect(resultView, &QTreeWidget::itemClicked, this, &WiresheetFindPanel::onItemClicked);
    connect(resultView, &QTreeWidget::itemActivated, this, &WiresheetFindPanel::onItemActivated);
    auto* statusBar = new QStatusBar(resultBox);
    statusBar->setSizeGripEnabled(false);
    resultLayout->addWidget(resultView);
    resultLayout->addWidget(statusBar);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(resultBox);

    // idClicked comes from user clicks and not from setChecked, so restoring the selected button
    // below starts no find.
    connect(m_findByGroup, &QButtonGroup::idClicked, this, &WiresheetFindPanel::onFindByBtnClicked);
    auto* next = new QShortcut(QKeySequence(tr("Ctrl+J", "FindDialog | GotoNextResult")), this);
    connect(next, &QShortcut::activated, this, &WiresheetFindPanel::gotoNext);
    auto* prev = new QShortcut(QKeySequence(tr("Ctrl+K", "FindDialog | GotoPreviousResult")), this);
    connect(prev, &QShortcut::activated, this, &WiresheetFindPanel::gotoPrev);

    // Restore the state of the last run.
    QSettings settings;
    const bool caseSensitive = settings.value(settingsKey(QStringLiteral("caseSensitive")), false).toBool();
    caseBox->setChecked(caseSensitive);
    globalBox->setChecked(settings.value(settingsKey(QStringLiteral("globalSearch")), true).toBool());
    // button() gives null for an id that no button has, for example a stored 7; the Name button is
    // then checked, so that one button of the group is always selected after the restore.
    QAbstractButton* checked = m_findByGroup->button(settings.value(settingsKey(QStringLiteral("findByType")), 0).toInt());
    (checked ? checked : m_findByGroup->button(0))->setChecked(true);
    // With sorting enabled, the tree sorts by the header's indicator, so setting it restores the
    // order too. Without stored values this is column 0, ascending.
    resultView->header()->setSortIndicator(
        settings.value(settingsKey(QStringLiteral("findResultSortCol")), 0).toInt(),
        Qt::SortOrder(settings.value(settingsKey(QStringLiteral("findResultSortOrder")), 0).toInt()));
    if (filterBox->completer())
        filterBox->completer()->setCaseSensitivity(caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
    const int count = settings.beginReadArray(settingsKey(QStringLiteral("filterBox/completion")));
    // Adding entries and choosing the current one change the edit text. Unblocked, that would
    // reach onEditTextChanged and start a find merely by opening the panel. The blocker lasts to
    // the end of the method, so it covers setCurrentIndex as well.
    QSignalBlocker blocker(filterBox);
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        filterBox->addItem(settings.value(QStringLiteral("value")).toString());
    }
    // Must come before the next read: while the array is open, QSettings puts the array's name and
    // index in front of each key.
    settings.endArray();
    filterBox->setCurrentIndex(settings.value(settingsKey(QStringLiteral("filterBox/currentCompletionIndex")), 0).toInt());
    // Signals of the check boxes are connected once their state is restored.
    connect(caseBox, &QCheckBox::stateChanged, this, &WiresheetFindPanel::onCaseSensitiveChanged);
    connect(globalBox, &QCheckBox::stateChanged, this, &WiresheetFindPanel::onGlobalSearchChanged);
}

// Writes what setupUi reads back, under the same keys. FindDialog connects it to its finished
// signal. If one of the widgets is missing, nothing is written, so the stored state stays as it
// was.
void WiresheetFindPanel::saveSettings()
{
    auto* filterBox = findChild<QComboBox*>(QStringLiteral("filterBox"));
    auto* caseBox = findChild<QCheckBox*>(QStringLiteral("caseSensitiveCheckBox"));
    auto* globalBox = findChild<QCheckBox*>(QStringLiteral("globalSearchCheckBox"));
    auto* resultView = findChild<QTreeWidget*>(QStringLiteral("resultView"));
    if (!filterBox || !caseBox || !globalBox || !resultView)
        return;
    QSettings settings;
    // The size given here is the count beginReadArray returns next time, so a history that became
    // shorter, or empty, is read back with its new length.
    settings.beginWriteArray(settingsKey(QStringLiteral("filterBox/completion")), filterBox->count());
    for (int i = 0; i < filterBox->count(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("value"), filterBox->itemText(i));
    }
    settings.endArray();
    // Stores the position of the current entry, not the text in the edit field.
    settings.setValue(settingsKey(QStringLiteral("filterBox/currentCompletionIndex")), filterBox->currentIndex());
    settings.setValue(settingsKey(QStringLiteral("caseSensitive")), caseBox->isChecked());
    settings.setValue(settingsKey(QStringLiteral("globalSearch")), globalBox->isChecked());
    settings.setValue(settingsKey(QStringLiteral("findByType")), m_findByGroup->checkedId());
    settings.setValue(settingsKey(QStringLiteral("findResultSortCol")), resultView->header()->sortIndicatorSection());
    settings.setValue(settingsKey(QStringLiteral("findResultSortOrder")), int(resultView->header()->sortIndicatorOrder()));
}

void WiresheetFindPanel::showStatus(const QString& text)
{
    // The status bar has no object name and is found by its type, so a second QStatusBar inside
    // the panel would make this lookup ambiguous.
    if (auto* bar = findChild<QStatusBar*>())
        bar->showMessage(text);
}

// Common end of all find triggers: checks the filter, reads the options and emits the request in
// the given direction.
void WiresheetFindPanel::find(bool forward)
{
    // A find from a button or option may come while the typing delay still runs; stopping the
    // timer keeps the same text from being searched again when it fires.
    if (m_timer->isActive())
        m_timer->stop();
    auto* filterBox = findChild<QComboBox*>(QStringLiteral("filterBox"));
    auto* resultView = findChild<QTreeWidget*>(QStringLiteral("resultView"));
    if (!filterBox || !resultView)
        return;
    const QString text = filterBox->currentText().trimmed();
    // A filter that is empty or only spaces sends no request; it clears the old hits and the
    // status instead.
    if (text.isEmpty()) {
        resultView->clear();
        if (auto* bar = findChild<QStatusBar*>())
            bar->clearMessage();
        return;
    }
    // A full history loses its last entry, the one furthest from the top where new ones go in.
    // With 64 entries it shrinks to 63, which leaves room for one more.
    if (filterBox->count() >= MaxHistory) {
        // The filter shown stays, also when it is the entry that goes.
        QSignalBlocker blocker(filterBox);
        const QString shown = filterBox->currentText();
        filterBox->removeItem(filterBox->count() - 1);
        filterBox->setEditText(shown);
    }
    auto* caseBox = findChild<QCheckBox*>(QStringLiteral("caseSensitiveCheckBox"));
    auto* globalBox = findChild<QCheckBox*>(QStringLiteral("globalSearchCheckBox"));
    const bool caseSensitive = caseBox && caseBox->isChecked();
    const bool globalSearch = globalBox && globalBox->isChecked();
    // Has to be shown before the signal is emitted: a directly connected receiver may call
    // setFindResults during the emit, and its result count would otherwise be overwritten by this
    // text.
    showStatus(tr("finding ..."));
    const auto findBy = FindByType(m_findByGroup->checkedId());
    if (forward)
        emit findNext(text, findBy, caseSensitive, globalSearch);
    else
        emit findPrev(text, findBy, caseSensitive, globalSearch);
}

void WiresheetFindPanel::onFindNext()
{
    find(true);
}

void WiresheetFindPanel::onFindPrev()
{
    find(false);
}

// Restarts the delay on each change. Four keys typed at 0, 100, 200 and 300 ms give one find, at
// about 800 ms.
void WiresheetFindPanel::onEditTextChanged(const QString&)
{
    if (m_timer->isActive())
        m_timer->stop();
    m_timer->start();
}

// Runs once typing has paused: remembers the filter in the history, then searches.
void WiresheetFindPanel::onTimeout()
{
    auto* filterBox = findChild<QComboBox*>(QStringLiteral("filterBox"));
    if (!filterBox)
        return;
    const QString text = filterBox->currentText().trimmed();
    bool known = false;
    for (int i = 0; i < filterBox->count() && !known; ++i)
        known = filterBox->itemText(i) == text;
    // Single characters are not remembered, nor is text already in the list. The comparison is
    // case sensitive, so "Pump" and "pump" are two entries.
    if (text.size() >= 2 && text != filterBox->itemText(0).trimmed() && !known) {
        QSignalBlocker blocker(filterBox);
        // The history gets the trimmed text, but the field keeps what was typed: after "ab " the
        // entry is "ab" and the trailing space stays, so the user can type on. The blocked signals
        // keep this from counting as new typing.
        const QString edit = filterBox->currentText();
        filterBox->insertItem(0, text);
        filterBox->setEditText(edit);
    }
    find(true);
}

// Keeps the completer's matching in step with the search option, then repeats the search, since
// the hits may differ.
void WiresheetFindPanel::onCaseSensitiveChanged(int state)
{
    auto* filterBox = findChild<QComboBox*>(QStringLiteral("filterBox"));
    if (filterBox && filterBox->completer())
        filterBox->completer()->setCaseSensitivity(state == Qt::Checked ? Qt::CaseSensitive : Qt::CaseInsensitive);
    find(true);
}

void WiresheetFindPanel::onGlobalSearchChanged(int)
{
    find(true);
}

void WiresheetFindPanel::onFindByBtnClicked(int)
{
    find(true);
}

// Replaces all rows. The view orders them by its current sort column, so the order of `results`
// need not be the order shown. An empty list gives "0 results found."
void WiresheetFindPanel::setFindResults(const QList<FindResult>& results)
{
    auto* resultView = findChild<QTreeWidget*>(QStringLiteral("resultView"));
    if (!resultView)
        return;
    resultView->clear();
    QList<QTreeWidgetItem*> items;
    for (const FindResult& r : results) {
        // Column 0, the ID, is the one that sorts as a number.
        auto* item = new TreeWidgetItem({0});
        item->setText(0, QString::number(r.compId));
        // Clicks, activation and refreshFindResults read the id from this role and not from the
        // displayed text.
        item->setData(0, Qt::UserRole, int(r.compId));
        item->setText(1, r.typeQName);
        item->setIcon(1, QIcon(r.iconPath));
        item->setText(2, r.path);
        items << item;
    }
    resultView->addTopLevelItems(items);
    resultView->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    showStatus(tr("%1 results found.").arg(results.size(), 0, 10));
}

void WiresheetFindPanel::refreshFindResults(const std::function<bool(quint16 compId, FindResult* now)>& now)
{
    auto* resultView = findChild<QTreeWidget*>(QStringLiteral("resultView"));
    if (!resultView || !now)
        return;
    bool dropped = false;
    // Goes from the last row to the first because taking out row i shifts only the rows after it,
    // not the indexes still to come.
    for (int i = resultView->topLevelItemCount() - 1; i >= 0; --i) {
        QTreeWidgetItem* item = resultView->topLevelItem(i);
        FindResult r;
        if (!now(quint16(item->data(0, Qt::UserRole).toInt()), &r)) {
            // takeTopLevelItem hands the item over to the caller, so it has to be deleted here.
            delete resultView->takeTopLevelItem(i);
            dropped = true;
            continue;
        }
        if (item->text(1) != r.typeQName) {
            item->setText(1, r.typeQName);
            item->setIcon(1, QIcon(r.iconPath));
        }
        if (item->text(2) != r.path)
            item->setText(2, r.path);
    }
    // The count changes only when rows were removed: 5 rows of which 2 are gone give "3 results
    // found."
    if (dropped)
        showStatus(tr("%1 results found.").arg(resultView->topLevelItemCount(), 0, 10));
}

// Unlike setFindResults with an empty list, this leaves the status bar blank instead of reporting
// 0 results.
void WiresheetFindPanel::clearFindResults()
{
    if (auto* resultView = findChild<QTreeWidget*>(QStringLiteral("resultView")))
        resultView->clear();
    if (auto* bar = findChild<QStatusBar*>())
        bar->clearMessage();
}

void WiresheetFindPanel::onItemClicked(QTreeWidgetItem* item, int)
{
    // `ok` tells a row with id 0 from a missing row or one without an id; in the latter cases
    // nothing is emitted.
    bool ok = false;
    const int id = item ? item->data(0, Qt::UserRole).toInt(&ok) : 0;
    if (ok)
        emit focusComponent(id);
}

void WiresheetFindPanel::onItemActivated(QTreeWidgetItem* item, int)
{
    bool ok = false;
    const int id = item ? item->data(0, Qt::UserRole).toInt(&ok) : 0;
    if (ok)
        emit activateComponent(id);
}

// Steps through the rows in the order shown and wraps around: after the last comes the first, and
// before the first the last. Without a current row, next starts at the top and previous at the
// bottom.
void WiresheetFindPanel::gotoItem(bool next)
{
    auto* view = findChild<QTreeWidget*>(QStringLiteral("resultView"));
    if (!view || view->topLevelItemCount() == 0)
        return;
    QTreeWidgetItem* current = view->currentItem();
    QTreeWidgetItem* target = current ? (next ? view->itemBelow(current) : view->itemAbove(current)) : nullptr;
    if (!target)
        target = view->topLevelItem(next ? 0 : view->topLevelItemCount() - 1);
    view->setCurrentItem(target);
    view->scrollToItem(target);
    // Setting the current item from code emits no itemClicked, so the handler is called directly
    // to focus the component.
    onItemClicked(target, 0);
}

void WiresheetFindPanel::gotoNext()
{
    gotoItem(true);
}

void WiresheetFindPanel::gotoPrev()
{
    gotoItem(false);
}

void WiresheetFindPanel::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // Selects the whole filter each time the panel is shown, so that typing replaces the previous
    // text.
    if (auto* filterBox = findChild<QComboBox*>(QStringLiteral("filterBox"))) {
        filterBox->setFocus(Qt::ActiveWindowFocusReason);
        if (filterBox->lineEdit())
            filterBox->lineEdit()->selectAll();
    }
}

// ---------------------------------------------------------------------------

FindDialog::FindDialog(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    setMinimumWidth(320);
    setWindowFlags(windowFlags() & ~(Qt::WindowContextHelpButtonHint | Qt::WindowMinimizeButtonHint
                                     | Qt::WindowMaximizeButtonHint));
    setupUi();
}

// Already called by the constructor; another call would create a second panel.
void FindDialog::setupUi()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* panel = new WiresheetFindPanel(this);
    panel->setObjectName(QStringLiteral("wiresheetFindPanel"));
    panel->setupUi();
    layout->addWidget(panel);
    connect(panel, &WiresheetFindPanel::closeRequested, this, &FindDialog::onAccept);
    connect(panel, &WiresheetFindPanel::findNext, this, &FindDialog::findNext);
    connect(panel, &WiresheetFindPanel::findPrev, this, &FindDialog::findPrev);
    connect(panel, &WiresheetFindPanel::focusComponent, this, &FindDialog::focusComponent);
    connect(panel, &WiresheetFindPanel::activateComponent, this, &FindDialog::activateComponent);
    // finished is emitted however the dialog is closed, by the Close button, Esc or the window
    // frame, so the settings are saved in each case.
    connect(this, &QDialog::finished, panel, &WiresheetFindPanel::saveSettings);
    connect(this, &QDialog::finished, this, &FindDialog::onFinished);
    setWindowTitle(tr("Find Dialog"));
    const QVariant geometry = QSettings().value(windowStateKey(this, Area, QStringLiteral("geometry")));
    if (geometry.isValid())
        restoreGeometry(geometry.toByteArray());
    else
        resize(420, 450);
}

void FindDialog::setFindResults(const QList<FindResult>& results)
{
    if (auto* panel = findChild<WiresheetFindPanel*>(QStringLiteral("wiresheetFindPanel")))
        panel->setFindResults(results);
}

void FindDialog::refreshFindResults(const std::function<bool(quint16 compId, FindResult* now)>& now)
{
    if (auto* panel = findChild<WiresheetFindPanel*>())
        panel->refreshFindResults(now);
}

void FindDialog::clearFindResults()
{
    if (auto* panel = findChild<WiresheetFindPanel*>(QStringLiteral("wiresheetFindPanel")))
        panel->clearFindResults();
}

void FindDialog::saveGeometrySetting()
{
    QSettings().setValue(windowStateKey(this, Area, QStringLiteral("geometry")), saveGeometry());
}

// Saves the geometry while the dialog is still open. accept() then emits finished, which saves the
// panel's settings and, through onFinished, the geometry once more.
void FindDialog::onAccept()
{
    saveGeometrySetting();
    accept();
}

void FindDialog::onFinished(int)
{
    saveGeometrySetting();
}
