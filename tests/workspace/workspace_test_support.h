#pragma once

// Test doubles of the device workspace: a host window, a main view that
// records what the mediator asks of it, and an answerer for modal boxes.

#include "data_handle.h"
#include "device_mediator.h"
#include "device_info.h"
#include "i_custom_view.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "main_window_base.h"
#include "workspace_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDockWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHostAddress>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QUndoGroup>
#include <QUndoStack>

#include <functional>
#include <memory>

// A host window with an undo group, two docks and a status record.
class TestWindow : public MainWindowBase, public IWorkspaceWindow
{
    Q_OBJECT

public:
    TestWindow()
        : undoGroup(new QUndoGroup(this))
    {
        // The base class member points to the same group, so code working through either one sees
        // the same stacks.
        m_undoGroup = undoGroup;
        for (const char* name : {"navigationDock", "propertiesDock"}) {
            auto* dock = new QDockWidget(QString::fromLatin1(name), this);
            dock->setObjectName(QString::fromLatin1(name));
            addDockWidget(Qt::LeftDockWidgetArea, dock);
            // Docks start hidden, so a test can tell whether showDockWindows() ran.
            dock->hide();
        }
    }

    QMainWindow* hostWindow() override { return this; }
    // A QUndoGroup does not own its stacks; whoever created a stack still has to delete it.
    void addUndoStack(QUndoStack* stack) override { undoGroup->addStack(stack); }
    void setActiveUndoStack(QUndoStack* stack) override { undoGroup->setActiveStack(stack); }
    void removeUndoStack(QUndoStack* stack) override { undoGroup->removeStack(stack); }
    void showDockWindows() override
    {
        ++dockShows;
        for (QDockWidget* d : findChildren<QDockWidget*>())
            d->show();
    }
    void requestReconnect(DeviceMediator* mediator, const DeviceInfo* info, int delayMs) override
    {
        // The description is copied out, so a record does not depend on how long the info lives. A
        // null info is recorded as an empty description.
        reconnects.append({mediator, info ? info->desc : QString(), delayMs});
    }
    QList<QAction*> editActions(bool) override { return edits; }
    QList<QAction*> undoRedoActions() override { return {undoAction, redoAction}; }
    QList<QAction*> wireSheetActions() override { return sheetActions; }
    QList<QAction*> graphicWidgetActions() override { return {}; }
    void loadComposites() override { ++compositeLoads; }
    void loadGraphicUserLibs() override { ++graphicUserLibLoads; }

    struct Reconnect
    {
        DeviceMediator* mediator;
        QString desc;
        int delayMs;
    };

    // Must stay declared before the two actions: members are initialised in declaration order, and
    // their initialisers call into this group.
    QUndoGroup* undoGroup;
    QAction* undoAction = undoGroup->createUndoAction(this);
    QAction* redoAction = undoGroup->createRedoAction(this);
    QStringList statusTexts;
    QList<int> statusTimeouts;
    // The window's edit and wire-sheet actions, as a test sets them.
    QList<QAction*> edits;
    QList<QAction*> sheetActions;
    QList<Reconnect> reconnects;
    int actionUpdates = 0;
    int dockShows = 0;
    int compositeLoads = 0;
    int graphicUserLibLoads = 0;

public slots:
    void updateActions() override { ++actionUpdates; }
    void showStatusMsg(const QString& text, int timeoutMs) override
    {
        statusTexts << text;
        statusTimeouts << timeoutMs;
    }
};

// A main view: a graphics view (so zoom applies) that shows one key.
class TestView : public QGraphicsView, public ICustomView
{
    Q_OBJECT
    Q_INTERFACES(ICustomView)

public:
    TestView(const QString& type, const QVariant& key, QWidget* parent = nullptr, IComponent* component = nullptr)
        : QGraphicsView(parent)
        , type(type)
        , key(key)
        , comp(component)
    {
        setScene(new QGraphicsScene(this));
        // Counts live views across all tests in the program; the destructor takes the view off
        // again, so compare against an earlier value if other views may exist.
        ++alive();
    }
    ~TestView() override { --alive(); }

    static int& alive()
    {
        static int n = 0;
        return n;
    }

    bool init(IDataHandle* h, int id) override
    {
        // Takes ownership of the handle; a second init() would delete the previous one.
        handle.reset(h);
        m_viewId = id;
        return true;
    }
    int viewId() override { return m_viewId; }
    QString label() override { return key.toString(); }
    QString name() override { return type; }
    QWidget* widget() override { return this; }
    bool isViewFor(const QVariant& k) override { return k == key; }
    IComponent* component() override { return comp; }
    bool isModified() override { return modified; }
    // Returns the error text, empty on success. With saveError preset, the view stays modified, as
    // after a failed save, yet the attempt is still counted.
    QString save() override
    {
        ++saves;
        if (saveError.isEmpty())
            modified = false;
        return saveError;
    }
    void cancelChanges() override
    {
        ++cancels;
        modified = false;
    }
    void unselectAll() override { ++unselects; }
    IClipboard* clipboard() override { return nullptr; }
    IPropertyEditorDelegate* propertyEditorDelegate() override { return nullptr; }
    void deinit() override
    {
        // The flag is set at once, but the object lives until its deferred delete is processed, so
        // alive() drops only after that.
        deinited = true;
        deleteLater();
    }
    void setViewData(const QVariant&, int) override {}
    QVariant viewData(int) override { return key; }

    QString type;
    QVariant key;
    // Turns null when the component is destroyed, so component() then returns null and not a
    // dangling pointer.
    QPointer<IComponent> comp;
    std::unique_ptr<IDataHandle> handle;
    // Stays -1 until init() assigns an id.
    int m_viewId = -1;
    bool modified = false;
    QString saveError;
    int saves = 0;
    int cancels = 0;
    int unselects = 0;
    bool deinited = false;
};

// Answers the next modal message box with the given button (once), noting
// its title and text.
class BoxAnswerer : public QObject
{
public:
    explicit BoxAnswerer(QMessageBox::StandardButton answer)
        : m_answer(answer)
    {
        m_timer.setInterval(10);
        // A modal box blocks its caller but still runs an event loop, which is how this timer gets
        // to fire. It polls every 10 ms and goes on after an answer, so later boxes are answered
        // as well.
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Nothing modal is open, or it is a dialog of another kind, which is left alone.
            if (!box)
                return;
            // Noted before the click, because the click closes the box.
            titles << box->windowTitle();
            texts << box->text();
            // button() gives null when the box lacks the chosen button; rejecting it then keeps
            // the test from hanging.
            if (QAbstractButton* b = box->button(m_answer))
                b->click();
            else
                box->reject();
        });
        m_timer.start();
    }
    void setAnswer(QMessageBox::StandardButton answer) { m_answer = answer; }

    QStringList titles;
    QStringList texts;

private:
    QMessageBox::StandardButton m_answer;
    QTimer m_timer;
};

// The simulator on loopback, logged in as its administrator.
inline DeviceInfo simulatorDeviceInfo(quint16 port, const QString& dataDir,
                                      const QString& settingGroup = QStringLiteral("Projects/Recent"))
{
    DeviceInfo info;
    info.address = QHostAddress::LocalHost;
    info.host = QStringLiteral("127.0.0.1");
    info.port = port;
    info.user = QStringLiteral("admin");
    info.password = QStringLiteral("admin");
    info.dataDir = dataDir;
    info.desc = QStringLiteral("sim");
    info.settingGroup = settingGroup;
    return info;
}

// Opens the device, waits for its application and makes every dock page;
// false when the application did not come within 10 s.
inline bool openWithDockPages(DeviceMediator* mediator, const DeviceInfo& info)
{
    mediator->openDevice(info);
    // Waiting this way keeps events running, so the load can progress. deviceData() is tested
    // first because it may still be null. On a timeout no page is created.
    if (!QTest::qWaitFor([mediator] { return mediator->deviceData() && mediator->deviceData()->appComponent(); },
                         10000))
        return false;
    mediator->createCentralTabWidget();
    mediator->createNavTree();
    mediator->createPaletteStack();
    mediator->createPropertyBrowser();
    mediator->createLinkSheet();
    mediator->createSlotSheet();
    mediator->createNoteSheet();
    return true;
}
