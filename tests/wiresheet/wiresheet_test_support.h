/*
 * Stands in for the device window around a wire sheet, so that a view can run without the real
 * workspace. The view asks through the IWireSheetHost overrides, which answer from public members
 * the test fills in beforehand, such as the undo stack and the sheets. Requests that would act on
 * the rest of the window are only recorded in lists, in call order, for the test to read
 * afterwards.
 */
#pragma once

// Test doubles of the wire sheet's host (the device window); the data handle
// the host gives a view is in test_data_handle.h.

#include "kitbox.h"
#include "sedona_proxy.h"
#include "test_data_handle.h"
#include "wiresheet_host.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QTreeWidget>
#include <QUndoStack>

// Set the proxy and the pointers below before a view uses the host: until then the getters return
// null.
class TestHost : public QObject, public IWireSheetHost
{
    Q_OBJECT

public:
    // m_proxy is a QPointer, so this turns null once the proxy is destroyed.
    SedonaProxy* proxy() override { return m_proxy; }
    QUndoStack* currentUndoStack() override { return undoStack; }
    QTreeWidget* slotSheet() override { return slots_; }
    LinkSheet* linkSheet() override { return links; }
    NoteSheet* noteSheet() override { return nullptr; }
    void addComponentObjectMenu(QMenu* menu, int) override { menu->addAction(QStringLiteral("Add Object ...")); }
    QMenu* createLinkedObjectsMenu(QWidget* parent, IComponent*, Slot*) override
    {
        return new QMenu(QStringLiteral("Go to linked object ..."), parent);
    }
    QMenu* createActionsMenu(QWidget*, IComponent*) override { return nullptr; }
    // Components and links that are gone share one list, so a test sees them in the order they
    // were told.
    void tellComponentGone(const QString& what, const ComponentIdentity&) override { gone << what; }
    void tellLinkGone(const QString& what, const QString&) override { gone << what; }
    // An unknown key gives an invalid QVariant.
    QVariant viewState(const QString& key) override { return states.value(key); }
    void removeViewState(const QString& key) override { states.remove(key); }
    void focusComponent(int compId) override { focused << compId; }
    void onActivateLinkedComp(quint16 parentId, quint16 linkedId) override { activated << qMakePair(parentId, linkedId); }
    void doMakeLink(const QString& src, const QString& dst) override { makeLinks << qMakePair(src, dst); }
    // The action is a member of the host: callers must not delete it or keep it longer than the
    // host.
    QList<QAction*> editActions(bool) override { return {&copy}; }
    QList<QAction*> undoRedoActions() override { return {}; }
    QList<QAction*> wireSheetActions() override { return {&makeLink}; }
    bool followThumbViewToggle(QObject* context, std::function<void(bool)> onToggle) override
    {
        // The connection ends with the context object, so the callback is not called after its
        // receiver is gone.
        connect(this, &TestHost::showHideThumbViewRequested, context, onToggle);
        return true;
    }

    void setProxy(SedonaProxy* proxy) { m_proxy = proxy; }

    // The undo stack and the two sheets are borrowed: the host doesn't delete them.
    QUndoStack* undoStack = nullptr;
    QTreeWidget* slots_ = nullptr;
    LinkSheet* links = nullptr;
    QHash<QString, QVariant> states;
    QList<int> focused;
    QStringList gone;
    QList<QPair<quint16, quint16>> activated;
    QList<QPair<QString, QString>> makeLinks;
    QAction copy{QStringLiteral("&Copy")};
    QAction makeLink{QStringLiteral("&Make Link ...")};

signals:
    void showHideThumbViewRequested(bool show);

private:
    QPointer<SedonaProxy> m_proxy;
};

