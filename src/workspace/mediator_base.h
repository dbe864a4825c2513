#pragma once

#include "tab_widget.h"

#include <QHash>
#include <QSet>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>

class ICustomView;
class IWorkspaceWindow;
class QIcon;
class QTabWidget;
class QUndoStack;
class QWidget;
class MainViewHistory;

// The common part of the workspace mediators: the central tab widget, one
// undo stack per page in the window's undo group, the registered main views,
// one view history per tab, and the offers to save a view before it goes.
class MediatorBase : public QObject
{
    Q_OBJECT

public:
    explicit MediatorBase(QObject* parent);
    ~MediatorBase() override;

    QTabWidget* createCentralTabWidget();
    TabWidget* centralTabWidget() const { return tabWidget; }
    ICustomView* currentView() const;
    QWidget* currentWidget() const;
    // Shows the view in a new tab or in place of the current tab's view.
    // The undo history goes with `historyKey` (a view's kind and component):
    // a tab coming back to a key it showed before takes its history up again.
    void insertView(QWidget* view, const QString& title, const QIcon& icon, bool newTab,
                    const QString& historyKey = QString());
    static QString undoHistoryKey(const QString& viewName, quint16 componentId);
    void destroyStackedWidget(QWidget* page);
    int generateViewId();
    bool isAltPressed() const;
    bool isModified() const;
    // The page widgets of the registered views with unsaved edits, each with
    // its view's label, in tab order.
    QList<QPair<QPointer<QWidget>, QString>> unsavedViews() const;
    bool promptSaveCurrentView();
    int tabIndexOfView(const QVariant& key, const QString& viewType) const;
    ICustomView* viewFor(const QVariant& key) const;
    MainViewHistory* viewHistory(int index = -1) const;
    QUndoStack* undoStackOf(QWidget* page) const { return undoStacks.value(page); }
    // Takes every undo history of this workspace out of the window's undo
    // group, the kept ones too: Undo and Redo no longer reach them.
    void releaseUndoStacks();
    QList<ICustomView*> registeredViews() const { return views.values(); }

    // Auto-save writes nothing that a question on screen is about: while a
    // hold lives, this workspace as a whole (no page) or the one page is
    // left alone. A hold outlives its workspace or page harmlessly.
    class QuestionHold
    {
    public:
        explicit QuestionHold(MediatorBase* mediator, QWidget* page = nullptr);
        ~QuestionHold();
        QuestionHold(const QuestionHold&) = delete;
        QuestionHold& operator=(const QuestionHold&) = delete;

    private:
        friend class MediatorBase;
        // A hold the question watcher takes (not one a caller placed).
        struct Watched {};
        QuestionHold(MediatorBase* mediator, Watched);
        QPointer<MediatorBase> m_mediator;
        quintptr m_page;
        bool m_placed = true;
    };
    // Whether a question about the whole workspace is open, or (with a
    // page) one about that page.
    bool isAsked(QWidget* page = nullptr) const;
    // Marks the tab of the page with " *" while it has unsaved edits, as
    // the trees mark the file.
    void showModified(QWidget* page, bool modified);

    virtual IWorkspaceWindow* mainWindow() const = 0;

    // Whether the object is part of this workspace: the workspace itself,
    // its pages and docks and what lives in them.
    virtual bool ownsObject(const QObject* object) const;

    // Tests decide whether Alt counts as held; null restores the keyboard.
    static void setAltPressedForTesting(std::function<bool()> query);
    static bool altKeyHeld();

public slots:
    void newDefaultTab();
    void onCentralTabClosed(int index);
    void onCentralTabAdded(int index);

signals:
    void mainViewChanged();

protected slots:
    virtual void onMainViewChanged() = 0;

protected:
    QWidget* dialogParent() const;
    // Asked before a view that the user chose to save writes its file; false
    // keeps the edits unsaved. A workspace whose views are files checks here
    // whether the file was changed outside meanwhile. May run the event loop.
    virtual bool confirmSave(ICustomView* view);
    // How questions name what the views belong to (a device); empty when
    // the view's own name says enough.
    virtual QString ownerLabel() const { return QString(); }
    // Enters a view under its widget; a view whose widget goes (with its
    // tab) is never called again.
    void registerView(QWidget* widget, ICustomView* view);

    QPointer<TabWidget> tabWidget;
    QString defaultTabIcon;
    QHash<QWidget*, QUndoStack*> undoStacks;
    QHash<QWidget*, ICustomView*> views;

private:
    // The tabs' histories, owned here so that they go with the mediator even
    // when the window has already deleted the tab widget.
    QSet<MainViewHistory*> m_histories;
    // The undo histories of the views a tab went away from, by tab page and
    // history key: a view of the same component in that tab takes its
    // history up again.
    QHash<QWidget*, QHash<QString, QPointer<QUndoStack>>> m_parkedStacks;
    // The history key of each view shown in place.
    QHash<QWidget*, QString> m_historyKeys;
    // The open questions about the whole workspace (key 0) and about pages.
    QHash<quintptr, int> m_asked;
    // The holds its callers placed: a question they hold (perhaps for one
    // page only) is theirs to count.
    int m_placedHolds = 0;
    // Every question run through the asking helpers counts for the
    // workspace whose part asks it (its context or its window).
    static void watchQuestions();
    static QList<MediatorBase*>& all();
};
