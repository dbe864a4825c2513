// Property editing of the graphics view: the editor that suits a property
// row (action chooser, Edit Actions, event configuration, link, JavaScript
// code editor, user properties) and the property context menu.

#include "graphic_view.h"
#include "asking.h"

#include "browser_item.h"
#include "code_editor_window.h"
#include "edit_action_dialog.h"
#include "edit_actions_dialog.h"
#include "edit_link_dialog.h"
#include "graphic_scene.h"
#include "graphic_tree_view.h"
#include "gx_object.h"
#include "gx_property_visitor.h"
#include "gx_widget.h"
#include "i_graphics_host.h"
#include "isedona_data.h"
#include "logger.h"
#include "property.h"
#include "tree_property_browser.h"
#include "user_property_dialog.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>

namespace {

// A function-local static is built on its first use, so a setter called during static
// initialisation already finds it ready. It is one object shared by all views and stays empty
// until setEventEditor() fills it, which editValueEvent() tests before calling.
GraphicView::EventEditor& eventEditor()
{
    static GraphicView::EventEditor editor;
    return editor;
}

// Needed only when no window for the property exists yet, so editJsCode() can show a kept window
// even while this is empty.
GraphicView::CodeEditorFactory& codeEditorFactory()
{
    static GraphicView::CodeEditorFactory factory;
    return factory;
}

// Optional: when this is empty, editJsCode() skips the call and just shows the window it already
// has.
GraphicView::CodeEditorRefresher& codeEditorRefresher()
{
    static GraphicView::CodeEditorRefresher refresher;
    return refresher;
}

// Crosses from the ISedonaData interface to QObject. The dynamic_cast gives null when the
// implementing class is not a QObject, so null means no host, no device data or no QObject behind
// it.
QObject* dataObject(IGraphicsHost* host)
{
    ISedonaData* data = host ? host->deviceData() : nullptr;
    return data ? dynamic_cast<QObject*>(data) : nullptr;
}

} // namespace

void GraphicView::setEventEditor(EventEditor editor)
{
    eventEditor() = std::move(editor);
}

// Replaces both callbacks together for all views. An empty factory turns off the making of new
// editor windows, which editJsCode() then logs.
void GraphicView::setCodeEditor(CodeEditorFactory factory, CodeEditorRefresher refresher)
{
    codeEditorFactory() = std::move(factory);
    codeEditorRefresher() = std::move(refresher);
}

// Resolves the name in the current scene on each call, which is why menu entries and editors hand
// names around. Gives null when there is no scene, no such object, or an object without a widget.
GxWidget* GraphicView::widgetNamed(const QString& name) const
{
    GraphicScene* s = graphicScene();
    GxObject* object = s ? s->getGxObject(name) : nullptr;
    return object ? object->widget() : nullptr;
}

// Finds what a context menu entry was made for, from the string list stored in its QAction: widget
// name first, then property name. It relies on sender(), so it gives null unless it runs inside a
// slot triggered by a QAction.
GxWidget* GraphicView::actionTarget(QString* propName, bool needProperty) const
{
    auto* action = qobject_cast<QAction*>(sender());
    if (!action)
        return nullptr;
    const QStringList data = action->data().toStringList();
    // With needProperty the list must hold exactly two strings; otherwise one is enough. For
    // example, {"Text1"} will do for addUserProperty() but is refused for editEvent(), which needs
    // something like {"Text1", "text"}.
    if (needProperty ? data.size() != 2 : data.isEmpty())
        return nullptr;
    if (propName)
        *propName = data.size() > 1 ? data.at(1) : QString();
    return widgetNamed(data.at(0));
}

// Routes a row to its editor. A bound event takes precedence over everything else; otherwise
// "actions" and "link" get their own dialogs by name, and editProperty() then runs for whatever
// editor class the widget reports. Rows without a widget are ignored.
void GraphicView::onPropertyStartEdit(BrowserItem* item)
{
    Property* row = item ? item->property() : nullptr;
    GxWidget* widget = row && m_visitor ? m_visitor->propertyWidget(row) : nullptr;
    if (!widget)
        return;
    if (m_browser)
        m_browser->setCurrentItem(item);
    const QString name = row->propertyName();
    // Each editor below runs a dialog: the widget, and this view, are looked
    // up again by name after it.
    const QString widgetName = widget->name();
    if (widget->valueEvent(name).isBound()) {
        editValueEvent(widgetName, name);
        return;
    }
    // A dialog runs its own event loop, in which this view can be destroyed. The guarded pointer
    // is null then, and the call to editProperty() is skipped.
    QPointer<GraphicView> self(this);
    if (name == QLatin1String("actions"))
        editActions(widgetName);
    else if (name == QLatin1String("link"))
        editLink(widgetName);
    if (self)
        editProperty(widgetName, name);
}

// Chooses by the editor class the widget gives for the property. An empty class is a quiet no-op,
// while an unknown one is logged.
void GraphicView::editProperty(const QString& widgetName, const QString& propName)
{
    GxWidget* widget = widgetNamed(widgetName);
    if (!widget)
        return;
    const QString editor = widget->editorClass(propName);
    if (editor.isEmpty())
        return;
    if (editor == QLatin1String("actionEditor"))
        editAction(widget, propName);
    else if (editor == QLatin1String("eventEditor"))
        editValueEvent(widgetName, propName);
    else if (editor == QLatin1String("JsCodeEditor"))
        editJsCode(widget, propName);
    else
        LOG_ERROR() << "unsupported editorClass value:" << editor;
}

// Starts the dialog from the stored action or, when none is stored, from a default taken out of
// the widget's menu actions. This method writes nothing unless the dialog is accepted.
void GraphicView::editAction(GxWidget* widget, const QString& propName)
{
    if (!widget)
        return;
    QString current = widget->propertyValue(propName).toString();
    if (current.isEmpty()) {
        const QList<GxMenuAction>& actions = widget->menuActions();
        const GxMenuAction* chosen = nullptr;
        // The loop does not stop at a match, so the last action with show set wins. With three
        // actions of which the second and third are shown, the third becomes the default; with
        // none shown, the first in the list does.
        for (const GxMenuAction& action : actions) {
            if (action.show)
                chosen = &action;
        }
        if (!chosen && !actions.isEmpty())
            chosen = &actions.first();
        // Joins path and slot with a dot: compPath "/play/ramp" and slotName "set" give
        // "/play/ramp.set".
        if (chosen)
            current = QStringLiteral("%1.%2").arg(chosen->compPath, chosen->slotName);
    }
    // The widget may be deleted while the dialog is open, so the raw pointer is used again only
    // once target is found non-null.
    QPointer<GxWidget> target(widget);
    Ask::Dialog<EditActionDialog> dialog(this, widget, dataObject(m_host.get()), this);
    dialog->setAction(current);
    if (!dialog.accepted() || !target)
        return;
    // The widget's Qt property and the record both: a dynamic web widget's
    // panel and page writer read the property (as clearing does). The
    // property goes first, so that its row shows the new value.
    const QString action = dialog->action().toString();
    const QByteArray qtName = propName.toUtf8();
    // QObject::setProperty() with an undeclared name would create a new dynamic property, so it is
    // called only when the widget already has a declared or dynamic property of that name.
    if (widget->metaObject()->indexOfProperty(qtName.constData()) >= 0 || widget->dynamicPropertyNames().contains(qtName))
        widget->setProperty(qtName.constData(), action);
    widget->setPropertyValue(propName, action);
    widget->setMetaValue(propName, QStringLiteral("actionDataType"), dialog->actionDataType());
    updatePropertyBrowser(false);
}

void GraphicView::editActions(const QString& widgetName)
{
    GxWidget* widget = widgetNamed(widgetName);
    if (!widget)
        return;
    // With no actions to edit, the message depends on the bindings: one bound event is enough to
    // say that the bound components have no action slot, and with none the user is told to bind
    // something first.
    if (widget->menuActions().isEmpty()) {
        bool bound = false;
        const QMap<QString, GxValueEvent> events = widget->valueEvents();
        for (const GxValueEvent& event : events)
            bound = bound || event.isBound();
        Ask::information(this, this, tr("Information"),
                         bound ? tr("There is no action slot on bound component objects")
                               : tr("To edit actions, add some event binding first."));
        return;
    }
    QPointer<GxWidget> target(widget);
    Ask::Dialog<EditActionsDialog> dialog(this, widget, nullptr);
    if (!dialog.accepted() || !target)
        return;
    // The dialog's model replaces the whole action list of the widget; entries are not merged.
    widget->setMenuActions(dialog->model()->actions());
    if (GraphicScene* s = graphicScene())
        s->setChanged(true);
    updatePropertyBrowser(false);
}

// Runs the installed event dialog on a copy of the property's binding. The separate result is
// stored only when the dialog reports success, so a cancelled edit leaves the binding alone.
void GraphicView::editValueEvent(const QString& widgetName, const QString& propName)
{
    GxWidget* widget = widgetNamed(widgetName);
    if (!widget)
        return;
    if (!eventEditor()) {
        LOG_ERROR() << "no event configuration dialog available";
        return;
    }
    GxValueEvent event = widget->valueEvent(propName);
    // An event that carries no property name gets it here, so that the dialog is told which
    // property it configures.
    if (event.propName.isEmpty())
        event.propName = propName;
    GxValueEvent result;
    if (!eventEditor()(dataObject(m_host.get()), widget, event, this, &result))
        return;
    widget->setValueEvent(propName, result);
    updatePropertyBrowser(true);
}

// Looks for a kept window by its object name, such as "Text1.onClick", and asks the factory for a
// new one only when there is none. The factory has to make the window a direct child of this view,
// or the next search will not find it.
void GraphicView::editJsCode(GxWidget* widget, const QString& propName)
{
    if (!widget)
        return;
    const QString objectName = QStringLiteral("%1.%2").arg(widget->name(), propName);
    // The code property of an adapter widget is a dynamic one (it comes
    // from the library definition), which propertyValue does not read.
    const QString code = widget->property(propName.toLatin1().constData()).toString();
    // The editor's code goes to the widget it was opened for now: a kept
    // editor may have been made for a widget that was since deleted and
    // created again (cut and paste, undo) under the same name.
    auto connectEditor = [widget](CodeEditorWindow* editor) {
        // The null receiver and slot drop all connections of this signal, which keeps a reused
        // window from reporting twice. With the widget as receiver, Qt removes the new connection
        // when the widget is destroyed.
        QObject::disconnect(editor, &CodeEditorWindow::codeChanged, nullptr, nullptr);
        QObject::connect(editor, &CodeEditorWindow::codeChanged, widget, &GxWidget::onPropertyModified);
    };
    // The body returns on its first pass, so the loop only serves to take the first match, if
    // there is one.
    for (CodeEditorWindow* child : findChildren<CodeEditorWindow*>(objectName, Qt::FindDirectChildrenOnly)) {
        // A visible window may hold text still being typed, so it gets null in place of the stored
        // code; a hidden one gets the current code. The pointer refers to a local variable and is
        // valid only during the call.
        if (codeEditorRefresher())
            codeEditorRefresher()(child, widget, child->isVisible() ? nullptr : &code);
        connectEditor(child);
        child->show();
        child->raise();
        child->activateWindow();
        return;
    }
    if (!codeEditorFactory()) {
        LOG_ERROR() << "no JavaScript code editor available";
        return;
    }
    CodeEditorWindow* editor = codeEditorFactory()(objectName, code, propName, widget, this);
    if (!editor)
        return;
    editor->setObjectName(objectName);
    connectEditor(editor);
    editor->show();
}

void GraphicView::editLink(const QString& widgetName)
{
    GxWidget* widget = widgetNamed(widgetName);
    if (!widget)
        return;
    // Declared before the dialog, which holds a pointer to it, so that it is destroyed after the
    // dialog. Without a host the folder path is empty.
    GraphicFolderModel pages(m_host ? m_host->graphicsFolder() : QString());
    QPointer<GxWidget> target(widget);
    Ask::Dialog<EditLinkDialog> dialog(this, widget, &pages, nullptr);
    if (!dialog.accepted() || !target)
        return;
    widget->setLink(dialog->link());
    widget->setMetaValue(QStringLiteral("link"), QStringLiteral("label"), dialog->label());
    widget->setMetaValue(QStringLiteral("link"), QStringLiteral("target"), dialog->linkTarget());
    if (GraphicScene* s = graphicScene())
        s->setChanged(true);
    updatePropertyBrowser(false);
}

// ---- property context menu

QMenu* GraphicView::createPropertyContextMenu(BrowserItem* item)
{
    // The result is a menu parented to the view, or null when no entry applies to the row.
    if (!item || !m_visitor)
        return nullptr;
    auto* menu = new QMenu(this);
    Property* row = item->property();
    const QString propName = row ? row->propertyName() : QString();
    GxWidget* widget = row ? m_visitor->propertyWidget(row) : nullptr;
    // Entries carry names, which actionTarget() resolves when one is triggered, so a widget made
    // again under the same name is still found. Without a widget the name is empty, but then no
    // entry that uses this list is added.
    const QStringList target{widget ? widget->name() : QString(), propName};

    if (widget && widget->isBindable(propName)) {
        QAction* edit = menu->addAction(QIcon(QStringLiteral("images/icons/x16/event_edit.png")), tr("&Edit Event..."),
                                        this, &GraphicView::editEvent);
        edit->setStatusTip(tr("Edit Event ..."));
        edit->setData(target);
        if (widget->valueEvent(propName).isBound()) {
            QAction* remove = menu->addAction(QIcon(QStringLiteral("images/icons/x16/event_delete.png")),
                                              tr("&Delete Event ..."), this, &GraphicView::deleteEvent);
            remove->setStatusTip(tr("Delete Event ..."));
            remove->setData(target);
        }
    }
    if (widget && widget->editorClass(propName) == QLatin1String("actionEditor")) {
        if (!menu->isEmpty())
            menu->addSeparator();
        QAction* clear = menu->addAction(QIcon(QStringLiteral("images/icons/x16/action.png")), tr("Clear Action..."),
                                         this, &GraphicView::clearPropertyAction);
        clear->setData(target);
    }

    // User properties belong to the widget as a whole, so the search climbs to the top-level row
    // to find their owner, whichever row was clicked.
    BrowserItem* group = item;
    while (group->parent())
        group = group->parent();
    GxWidget* owner = group->property() ? m_visitor->propertyWidget(group->property()) : nullptr;
    // When the visitor has no widget for the top-level row, the owner is the scene object whose
    // group name equals that row's property name.
    if (!owner && group->property()) {
        GraphicScene* s = graphicScene();
        for (GxObject* object : s ? s->getGxObjects(false) : QList<GxObject*>()) {
            if (object->widget() && m_visitor->groupName(object->widget()) == group->property()->propertyName())
                owner = object->widget();
        }
    }
    if (owner && owner->userPropertyEnabled()) {
        if (!menu->isEmpty())
            menu->addSeparator();
        QAction* add = menu->addAction(QIcon(QStringLiteral("images/icons/x16/add.png")), tr("New User Property..."),
                                       this, &GraphicView::addUserProperty);
        add->setData(QStringList{owner->name()});
        // A row below the group whose name begins with '@' counts as an existing user property.
        // For "@limit" in the group of "Text1", both entries carry {"Text1", "@limit"}.
        if (group != item && propName.startsWith(QLatin1Char('@'))) {
            const QStringList ownTarget{owner->name(), propName};
            QAction* edit = menu->addAction(QIcon(QStringLiteral("images/icons/x16/pencil.png")),
                                            tr("Edit '%1'").arg(propName), this, &GraphicView::editUserProperty);
            edit->setData(ownTarget);
            QAction* remove = menu->addAction(QIcon(QStringLiteral("images/icons/x16/minus.png")),
                                              tr("Delete '%1'").arg(propName), this, &GraphicView::removeUserProperty);
            remove->setData(ownTarget);
        }
    }
    // An unused menu would otherwise remain a child of the view for as long as the view lives.
    if (menu->isEmpty()) {
        delete menu;
        return nullptr;
    }
    return menu;
}

void GraphicView::showPropertyContextMenu(BrowserItem* item, const QPoint& globalPos)
{
    if (QMenu* menu = createPropertyContextMenu(item))
        Ask::menu(this, menu, globalPos);
}

// ---- slots behind the menu entries

void GraphicView::editEvent()
{
    QString propName;
    GxWidget* widget = actionTarget(&propName, true);
    if (widget)
        editValueEvent(widget->name(), propName);
}

void GraphicView::deleteEvent()
{
    QString propName;
    GxWidget* widget = actionTarget(&propName, true);
    if (!widget)
        return;
    QPointer<GxWidget> target(widget);
    // The operands are evaluated left to right, so target is tested after the question has closed
    // and shows whether the widget outlived it.
    if (Ask::question(this, this, tr("Delete Event"), tr("Are you sure to delete event for '%1'?").arg(propName),
                      QMessageBox::Yes | QMessageBox::No)
            != QMessageBox::Yes
        || !target)
        return;
    widget->deleteEvent(propName);
    updatePropertyBrowser(true);
}

// Clears without asking, and writes the empty string to both places that editAction() fills: the
// record and the Qt property.
void GraphicView::clearPropertyAction()
{
    QString propName;
    GxWidget* widget = actionTarget(&propName, true);
    if (!widget)
        return;
    widget->setPropertyValue(propName, QString());
    widget->setProperty(propName.toUtf8().constData(), QString());
    updatePropertyBrowser(true);
}

void GraphicView::addUserProperty()
{
    GxWidget* widget = actionTarget(nullptr, false);
    if (!widget)
        return;
    // The empty name stands for a property still to be made. The dialog receives the widget
    // itself, so after acceptance this slot only marks the scene changed and refreshes the
    // browser.
    Ask::Dialog<UserPropertyManagementDlg> dialog(this, widget, QString(), nullptr);
    if (!dialog.accepted())
        return;
    if (GraphicScene* s = graphicScene())
        s->setChanged(true);
    updatePropertyBrowser(true);
}

void GraphicView::editUserProperty()
{
    QString propName;
    GxWidget* widget = actionTarget(&propName, true);
    if (!widget)
        return;
    // Uses the same dialog as addUserProperty(), but opened on the name carried by the menu entry.
    Ask::Dialog<UserPropertyManagementDlg> dialog(this, widget, propName, nullptr);
    if (!dialog.accepted())
        return;
    if (GraphicScene* s = graphicScene())
        s->setChanged(true);
    updatePropertyBrowser(true);
}

void GraphicView::removeUserProperty()
{
    QString propName;
    GxWidget* widget = actionTarget(&propName, true);
    if (!widget)
        return;
    QPointer<GxWidget> target(widget);
    // No is the default button, so pressing Enter straight away keeps the property.
    if (Ask::warning(this, this, tr("Warning"), tr("Are you sure to delete user property '%1'?").arg(propName),
                     QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            != QMessageBox::Yes
        || !target)
        return;
    widget->removeUserProperty(propName);
    if (GraphicScene* s = graphicScene())
        s->setChanged(true);
    updatePropertyBrowser(true);
}
