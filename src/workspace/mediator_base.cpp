/*
 * Runs the central tabs of a workspace. Each tab page is a QStackedWidget whose current widget is
 * the view on show, and tables keyed by that widget's pointer give its ICustomView, its undo stack
 * and its history key. insertView opens a tab or swaps the widget of the current one, parking the
 * undo stack it replaces; destroyStackedWidget and onCentralTabClosed take the entries down again.
 * The save prompts run the event loop while they wait, so they look pages and views up afresh
 * after each question. Holds count the open questions in m_asked, which isAsked reads.
 */
#include "mediator_base.h"

#include "asking.h"

#include "i_custom_view.h"
#include "logger.h"
#include "tab_widget.h"
#include "main_view_history.h"
#include "workspace_window.h"

#include <QApplication>
#include <QFrame>
#include <QIcon>
#include <QMainWindow>
#include <QMessageBox>
#include <QRandomGenerator>
#include <QStackedWidget>
#include <QUndoStack>

namespace {
// A static inside the function is built on first use, whatever the order of other statics. An
// empty query means that altKeyHeld asks the keyboard.
std::function<bool()>& altQuery()
{
    static std::function<bool()> query;
    return query;
}

MainViewHistory* historyOf(const QVariant& data)
{
    // A tab without a history, or one whose data was cleared, holds an invalid QVariant and gives
    // null here. The cast itself is unchecked, so nothing but a MainViewHistory may be stored as
    // void* in the tab data.
    return data.metaType().id() == QMetaType::VoidStar ? static_cast<MainViewHistory*>(data.value<void*>()) : nullptr;
}
} // namespace

MediatorBase::MediatorBase(QObject* parent)
    : QObject(parent)
    , defaultTabIcon(QStringLiteral("images/icons/x16/wiresheet.png"))
{
    watchQuestions();
    all().append(this);
}

// Leaving all() comes first, so that the question watcher no longer finds this object. The tab
// widget is only deleted later, so its tabs drop their history pointers before the histories are
// freed. The undo stacks are children of the tab widget and go with it; clearing the table only
// forgets the pointers.
MediatorBase::~MediatorBase()
{
    all().removeAll(this);
    if (tabWidget) {
        for (int i = 0; i < tabWidget->count(); ++i)
            tabWidget->setTabData(i, QVariant());
        tabWidget->deleteLater();
    }
    qDeleteAll(m_histories);
    m_histories.clear();
    undoStacks.clear();
    views.clear();
}

void MediatorBase::setAltPressedForTesting(std::function<bool()> query)
{
    altQuery() = std::move(query);
}

QWidget* MediatorBase::dialogParent() const
{
    IWorkspaceWindow* w = mainWindow();
    return w ? w->hostWindow() : nullptr;
}

// Has to run before insertView, which does nothing without a tab widget. The widget has no parent
// yet; the mediator keeps it in a QPointer, as a window that takes it over may delete it first.
QTabWidget* MediatorBase::createCentralTabWidget()
{
    tabWidget = new TabWidget(nullptr);
    tabWidget->setMovable(true);
    connect(tabWidget, &TabWidget::tabBarActivated, this, &MediatorBase::newDefaultTab);
    connect(tabWidget, &QTabWidget::tabCloseRequested, this, &MediatorBase::onCentralTabClosed);
    connect(tabWidget, &QTabWidget::currentChanged, this, &MediatorBase::mainViewChanged);
    connect(this, &MediatorBase::mainViewChanged, this, &MediatorBase::onMainViewChanged);
    // Direct connections run in the order they were made, so onMainViewChanged has dealt with the
    // new view before the window refreshes its actions.
    connect(this, &MediatorBase::mainViewChanged, this, [this] {
        if (IWorkspaceWindow* w = mainWindow())
            w->updateActions();
    });
    return tabWidget;
}

QWidget* MediatorBase::currentWidget() const
{
    if (!tabWidget)
        return nullptr;
    auto* stack = qobject_cast<QStackedWidget*>(tabWidget->currentWidget());
    return stack ? stack->currentWidget() : nullptr;
}

ICustomView* MediatorBase::currentView() const
{
    QWidget* w = currentWidget();
    // Null also for a page that was never registered, such as the empty frame of newDefaultTab.
    return w ? views.value(w) : nullptr;
}

void MediatorBase::registerView(QWidget* widget, ICustomView* view)
{
    views.insert(widget, view);
    // When destroyed() arrives the widget is already half torn down, so the captured pointer
    // serves as a hash key only.
    connect(widget, &QObject::destroyed, this, [this, widget] { views.remove(widget); });
}

void MediatorBase::insertView(QWidget* view, const QString& title, const QIcon& icon, bool newTab,
                              const QString& historyKey)
{
    if (!tabWidget || !view)
        return;
    auto* pages = qobject_cast<QStackedWidget*>(tabWidget->currentWidget());
    // A tab being closed waits for its page to go through the event loop.
    if (pages && pages->property("zelClosing").toBool())
        pages = nullptr;
    const bool ownTab = newTab || tabWidget->count() == 0 || !pages;
    // The contains() test keeps operator[] from creating an empty entry: the code further down
    // takes an existing entry as a sign that the clean-up for this tab page is already connected.
    // take() leaves the page's entry in place even when its last stack is gone.
    QUndoStack* stack = !ownTab && !historyKey.isEmpty() && m_parkedStacks.contains(pages)
        ? m_parkedStacks[pages].take(historyKey).data()
        : nullptr;
    // Parented to the tab widget and not to the view, so that the stack can outlive the view while
    // it is parked.
    if (!stack)
        stack = new QUndoStack(tabWidget);
    // Entered before the tab changes, because addTab and setCurrentIndex can emit mainViewChanged
    // at once and its handlers may ask for the stack of the new page.
    undoStacks.insert(view, stack);
    if (!historyKey.isEmpty()) {
        m_historyKeys.insert(view, historyKey);
        connect(view, &QObject::destroyed, this, [this, view] { m_historyKeys.remove(view); });
    }
    if (IWorkspaceWindow* w = mainWindow()) {
        w->addUndoStack(stack);
        w->setActiveUndoStack(stack);
    }
    if (ownTab) {
        auto* tabPage = new QStackedWidget(tabWidget);
        tabPage->addWidget(view);
        const int index = tabWidget->addTab(tabPage, icon, title);
        auto* history = new MainViewHistory;
        m_histories.insert(history);
        tabWidget->setTabData(index, QVariant::fromValue<void*>(history));
        tabWidget->setCurrentIndex(index);
        return;
    }
    // The new view is added before the old one is taken out, so the page is never empty in
    // between. The tab index stays the same, so the tab widget emits no currentChanged here and
    // mainViewChanged does not follow by itself.
    QWidget* old = pages->currentWidget();
    pages->addWidget(view);
    pages->setCurrentWidget(view);
    const int index = tabWidget->currentIndex();
    tabWidget->setTabText(index, title);
    tabWidget->setTabIcon(index, icon);
    if (old && old != view) {
        pages->removeWidget(old);
        // Only a view with a history key has its stack parked. For example, a tab goes from key
        // "A/5" to "A/7": the stack of "A/5" moves into m_parkedStacks, and a later insertView
        // with "A/5" in that tab takes it back. It must leave undoStacks before
        // destroyStackedWidget runs, which would otherwise delete it.
        const QString key = m_historyKeys.take(old);
        if (!key.isEmpty() && undoStacks.contains(old)) {
            // Connected once per tab page, when its first stack is parked. A stack the tab widget
            // has already deleted is a null QPointer by then, and deleting null does nothing.
            if (!m_parkedStacks.contains(pages))
                connect(pages, &QObject::destroyed, this, [this, pages] {
                    for (const QPointer<QUndoStack>& kept : m_parkedStacks.take(pages))
                        delete kept.data();
                });
            m_parkedStacks[pages].insert(key, undoStacks.take(old));
        }
        destroyStackedWidget(old);
    }
}

// Takes the stacks out of the group without deleting them or emptying the tables. Parked stacks
// are held by QPointer and may be null, hence the extra test.
void MediatorBase::releaseUndoStacks()
{
    IWorkspaceWindow* w = mainWindow();
    if (!w)
        return;
    for (QUndoStack* stack : std::as_const(undoStacks))
        w->removeUndoStack(stack);
    for (const QHash<QString, QPointer<QUndoStack>>& parked : std::as_const(m_parkedStacks)) {
        for (const QPointer<QUndoStack>& stack : parked) {
            if (stack)
                w->removeUndoStack(stack);
        }
    }
}

QString MediatorBase::undoHistoryKey(const QString& viewName, quint16 componentId)
{
    // With "A" and 12 the key is "A/12". Both arguments go in with one arg() call, so a "%2"
    // inside the view name is not replaced.
    return QStringLiteral("%1/%2").arg(viewName, QString::number(componentId));
}

// The view leaves the table before deinit(), so that no lookup made during deinit() can find it.
// After that call the page may be gone and its pointer is used only as a key into undoStacks. A
// stack that insertView has parked is no longer in that table and survives.
void MediatorBase::destroyStackedWidget(QWidget* page)
{
    LOG_TRACE() << "destroyStackedWidget" << "destructor" << "undoStacks";
    if (!page)
        return;
    ICustomView* view = views.value(page);
    if (view) {
        views.remove(page);
        view->deinit();
    } else {
        views.remove(page);
        page->deleteLater();
    }
    if (!undoStacks.contains(page))
        return;
    QUndoStack* stack = undoStacks.take(page);
    if (IWorkspaceWindow* w = mainWindow())
        w->removeUndoStack(stack);
    stack->deleteLater();
}

int MediatorBase::generateViewId()
{
    // The bound is exclusive, so the result lies between 0 and 49999. Draws are independent and
    // can repeat, so the number alone does not guarantee a unique id.
    return int(QRandomGenerator::global()->bounded(50000));
}

bool MediatorBase::isAltPressed() const
{
    return altKeyHeld();
}

bool MediatorBase::altKeyHeld()
{
    if (altQuery())
        return altQuery()();
    // Asks the window system for the state at this moment; keyboardModifiers() would give the
    // state as of the last event received.
    return QApplication::queryKeyboardModifiers() & Qt::AltModifier;
}

bool MediatorBase::isModified() const
{
    for (ICustomView* v : views) {
        if (v && v->isModified())
            return true;
    }
    return false;
}

// The result carries QPointers because a caller that asks about one view after another may lose
// some of them meanwhile. Views outside the tabs follow in hash order, which is arbitrary.
QList<QPair<QPointer<QWidget>, QString>> MediatorBase::unsavedViews() const
{
    QList<QPair<QPointer<QWidget>, QString>> result;
    QList<QWidget*> pages;
    // The tabs' pages first, in tab order; then any other registered view.
    for (int i = 0; tabWidget && i < tabWidget->count(); ++i) {
        if (auto* stack = qobject_cast<QStackedWidget*>(tabWidget->widget(i)))
            pages << stack->currentWidget();
    }
    for (auto it = views.cbegin(); it != views.cend(); ++it) {
        if (!pages.contains(it.key()))
            pages << it.key();
    }
    for (QWidget* page : std::as_const(pages)) {
        ICustomView* view = views.value(page);
        if (view && view->isModified())
            result << qMakePair(QPointer<QWidget>(page), view->label());
    }
    return result;
}

// Without a page the key is 0, the whole workspace. The page is kept as a number and never
// dereferenced, so it may be deleted while the hold lives.
MediatorBase::QuestionHold::QuestionHold(MediatorBase* mediator, QWidget* page)
    : m_mediator(mediator)
    , m_page(quintptr(page))
{
    if (m_mediator) {
        ++m_mediator->m_asked[m_page];
        ++m_mediator->m_placedHolds;
    }
}

// Counts as a question about the whole workspace but not in m_placedHolds, so that m_placedHolds
// tells only of holds placed by callers.
MediatorBase::QuestionHold::QuestionHold(MediatorBase* mediator, Watched)
    : m_mediator(mediator)
    , m_page(0)
    , m_placed(false)
{
    if (m_mediator)
        ++m_mediator->m_asked[m_page];
}

MediatorBase::QuestionHold::~QuestionHold()
{
    if (!m_mediator)
        return;
    if (m_placed)
        --m_mediator->m_placedHolds;
    // The entry has to be erased at zero, because isAsked tests for the key and not for its count.
    // Two holds on one page give 2, then 1, and the page is free only after the second has gone.
    auto it = m_mediator->m_asked.find(m_page);
    if (it != m_mediator->m_asked.end() && --it.value() <= 0)
        m_mediator->m_asked.erase(it);
}

QList<MediatorBase*>& MediatorBase::all()
{
    static QList<MediatorBase*> mediators;
    return mediators;
}

// Walks up the parent chain from the object itself; null gives false. The tab widget is tested on
// its own because it is not a child of the mediator.
bool MediatorBase::ownsObject(const QObject* object) const
{
    for (; object; object = object->parent()) {
        if (object == this || (tabWidget && object == tabWidget.data()))
            return true;
    }
    return false;
}

void MediatorBase::watchQuestions()
{
    // One watcher serves all mediators: it captures nothing and goes through all() at each
    // question, so mediators may come and go after it is set.
    static bool watching = false;
    if (watching)
        return;
    watching = true;
    // A box or dialog of a device's page, panel, dock or flow (its context
    // or its window is theirs) holds that device's auto-save back until it
    // is answered, as the questions that place a hold themselves do.
    Ask::setQuestionWatcher([](const QObject* context, const QWidget* window) -> std::shared_ptr<void> {
        for (MediatorBase* mediator : std::as_const(all())) {
            if (!mediator->ownsObject(context) && !mediator->ownsObject(window ? window->parent() : nullptr))
                continue;
            // A caller's hold may cover one page only, as in onCentralTabClosed. A further hold
            // with key 0 would make isAsked() true for every other page as well.
            if (mediator->m_placedHolds > 0)
                return nullptr;
            // The hold lasts as long as the returned pointer is kept. make_shared cannot be used,
            // since this constructor is private.
            return std::shared_ptr<QuestionHold>(new QuestionHold(mediator, QuestionHold::Watched{}));
        }
        return nullptr;
    });
}

bool MediatorBase::isAsked(QWidget* page) const
{
    // Without a page only questions about the whole workspace count; one about a single page does
    // not show up here.
    return m_asked.contains(0) || (page && m_asked.contains(quintptr(page)));
}

void MediatorBase::showModified(QWidget* page, bool modified)
{
    auto* stack = page ? qobject_cast<QStackedWidget*>(page->parentWidget()) : nullptr;
    const int index = tabWidget && stack && stack->currentWidget() == page ? tabWidget->indexOf(stack) : -1;
    if (index < 0)
        return;
    const QString mark = QStringLiteral(" *");
    // An old mark is cut off first, so repeated calls do not pile up: "Main *" becomes "Main" and
    // then "Main *" again.
    QString text = tabWidget->tabText(index);
    if (text.endsWith(mark))
        text.chop(mark.size());
    tabWidget->setTabText(index, modified ? text + mark : text);
}

// True means the caller may go on, false that it must stay with the current view. With Alt held it
// goes on at once, and the edits are neither saved nor dropped here.
bool MediatorBase::promptSaveCurrentView()
{
    if (isAltPressed())
        return true;
    ICustomView* view = currentView();
    if (!view || !view->isModified())
        return true;
    // The view, and this workspace, may go while the question is open: the
    // view is then neither saved nor dropped, and nothing goes on.
    const QPointer<QWidget> widget = view->widget();
    const QString owner = ownerLabel();
    const QString text = tr("Current view has some changes, do you want to save ?") + QLatin1Char(' ')
        + (owner.isEmpty() ? tr("It shows %1.").arg(view->label()) : tr("It shows %1 of %2.").arg(view->label(), owner));
    // The lambda bounds the life of both holds: they end with the answer, before anything is
    // saved.
    const auto answer = [&] {
        // Auto-save writes neither the view nor anything else of this
        // workspace (a device's application) while it is asked about.
        QuestionHold hold(this, widget);
        QuestionHold whole(this);
        return Ask::question(this, tabWidget, tr("Do you want to save ?"), text,
                             QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    }();
    // The old view pointer may dangle by now, so it is compared and not dereferenced until the
    // table confirms it.
    if (!widget || views.value(widget) != view)
        return false;
    if (answer == QMessageBox::Yes) {
        if (!confirmSave(view))
            return false;
        // confirmSave may have run the event loop, so the view is looked up once more. save()
        // returns an error text, empty on success.
        view = widget ? views.value(widget) : nullptr;
        if (!view)
            return false;
        const QString error = view->save();
        if (!error.isEmpty()) {
            Ask::warning(this, dialogParent(), tr("Failed to save"), error, QMessageBox::Ok);
            return false;
        }
        return true;
    }
    if (answer == QMessageBox::No) {
        view->cancelChanges();
        return true;
    }
    return false;
}

bool MediatorBase::confirmSave(ICustomView* view)
{
    Q_UNUSED(view);
    return true;
}

// Looks only at the view each tab shows, and both the type name and the key must match; -1 if none
// does.
int MediatorBase::tabIndexOfView(const QVariant& key, const QString& viewType) const
{
    if (!tabWidget)
        return -1;
    for (int i = 0; i < tabWidget->count(); ++i) {
        auto* stack = qobject_cast<QStackedWidget*>(tabWidget->widget(i));
        if (!stack)
            continue;
        ICustomView* v = views.value(stack->currentWidget());
        if (v && v->name() == viewType && v->isViewFor(key))
            return i;
    }
    return -1;
}

// Unlike tabIndexOfView this covers registered views outside the tabs too and ignores their type.
// If several match, hash order decides.
ICustomView* MediatorBase::viewFor(const QVariant& key) const
{
    for (ICustomView* v : views) {
        if (v && v->isViewFor(key))
            return v;
    }
    return nullptr;
}

MainViewHistory* MediatorBase::viewHistory(int index) const
{
    if (!tabWidget)
        return nullptr;
    if (index < 0)
        index = tabWidget->currentIndex();
    // currentIndex() is -1 when there are no tabs, so the range is checked after the default is
    // filled in. The history belongs to m_histories and is deleted when its tab closes.
    if (index < 0 || index >= tabWidget->count())
        return nullptr;
    return historyOf(tabWidget->tabData(index));
}

void MediatorBase::newDefaultTab()
{
    insertView(new QFrame, tr("New Tab"), QIcon(defaultTabIcon), true);
    // On an empty tab widget, addTab signals the change before the tab has its history. This
    // signal comes when both are in place.
    emit mainViewChanged();
}

void MediatorBase::onCentralTabClosed(int index)
{
    if (!tabWidget)
        return;
    int tab = index < 0 ? tabWidget->currentIndex() : index;
    auto* stack = qobject_cast<QStackedWidget*>(tabWidget->widget(tab));
    if (!stack)
        return;
    QWidget* page = stack->currentWidget();
    if (ICustomView* view = views.value(page); view && view->isModified()) {
        // Only Yes saves and only No drops the changes; a box closed another
        // way keeps the tab. The tab, its page and this workspace may all go
        // while the box is open: they are looked up again after it.
        QPointer<QStackedWidget> guardStack(stack);
        QPointer<QWidget> guardPage(page);
        const auto answer = [&] {
            QuestionHold hold(this, page);
            return Ask::question(this, tabWidget, tr("Save Changes"), tr("Save changes before close ?"),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        }();
        // The page must still be the one on show in this tab, under the same view; otherwise the
        // answer was about something else.
        if (!guardStack || !guardPage || !tabWidget || views.value(guardPage) != view
            || guardStack->currentWidget() != guardPage)
            return;
        if (answer == QMessageBox::Yes) {
            // Refused, the tab stays open with its edits.
            if (!confirmSave(view))
                return;
            if (!guardStack || !guardPage || !tabWidget)
                return;
            view = views.value(guardPage);
            if (!view)
                return;
            const QString error = view->save();
            if (!error.isEmpty()) {
                Ask::warning(this, dialogParent(), tr("Failed to save"), error, QMessageBox::Ok);
                return;
            }
        } else if (answer == QMessageBox::No) {
            // Dropped: the user said so. The tree's "*" goes with the edits.
            view->cancelChanges();
            if (!guardStack || !guardPage || !tabWidget)
                return;
        } else {
            return;
        }
        // Tabs can be moved or closed while the box is open: if tab 1 went, the former tab 3 is
        // now at 2. The index is therefore taken from the page again.
        const int now = tabWidget->indexOf(guardStack);
        if (now < 0)
            return;
        tab = now;
    }
    if (page) {
        stack->removeWidget(page);
        destroyStackedWidget(page);
    }
    // The tab lives on until its page goes through the event loop: clear its
    // history pointer with the history, so nobody reads freed memory.
    MainViewHistory* history = historyOf(tabWidget->tabData(tab));
    m_histories.remove(history);
    delete history;
    tabWidget->setTabData(tab, QVariant());
    // insertView reads this property and opens a new tab rather than use a page about to be
    // deleted. Once the page is destroyed, the stacks parked for it are deleted as well.
    stack->setProperty("zelClosing", true);
    stack->deleteLater();
}

void MediatorBase::onCentralTabAdded(int)
{
}
