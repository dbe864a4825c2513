// Edit commands of the view in front, alignment and arrangement, find, the
// link dialog, closing the sheets of deleted components and the date-time
// object picker.

#include "device_mediator.h"

#include "component_identity.h"

#include "asking.h"

#include "component_item.h"
#include "component_path_dialog.h"
#include "component_type.h"
#include "graphic_scene.h"
#include "graphics_nav_model.h"
#include "i_custom_view.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "kit.h"
#include "logger.h"
#include "make_link_dialog.h"
#include "sedona_proxy.h"
#include "tree_property_browser.h"
#include "variant_property_manager.h"
#include "tab_widget.h"
#include "wiresheetscene.h"
#include "wiresheetview.h"
#include "workspace_window.h"

#include <QGraphicsView>
#include <QLineEdit>
#include <QSet>
#include <QRegularExpression>

namespace {
// Both the view and its clipboard may be missing, so callers test the returned pointer. That test
// is what turns the edit commands below into no-ops when no view is in front.
IClipboard* clipboardOf(ICustomView* view)
{
    return view ? view->clipboard() : nullptr;
}

// Builds the "kit::type" form, such as "sys::Folder". A null component, a missing type or a type
// without a kit gives an empty string, and doFind() later drops a hit whose type name is empty.
QString qualifiedTypeName(const IComponent* component)
{
    const ComponentType* type = component ? component->componentType() : nullptr;
    if (!type || !type->kit())
        return QString();
    return type->kit()->name() + QLatin1String("::") + type->name();
}
// Splits at runs of white space, so "  fan   type:sys " gives "fan" and "type:sys". A blank filter
// gives an empty list, which termsMatch() accepts for any component whose default field is not
// empty.
QStringList filterTerms(const QString& filter)
{
    // Static, so the pattern is compiled once and not on every search.
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return filter.split(blanks, Qt::SkipEmptyParts);
}

// All terms must match, in any order. Terms without a key search the default field, and an empty
// default field fails the whole match, even when every term names another key.
bool termsMatch(const QStringList& terms, const QHash<QString, QString>& fields, const QString& defaultKey,
                bool caseSensitive)
{
    const QString base = fields.value(defaultKey.isEmpty() ? QStringLiteral("name") : defaultKey);
    if (base.isEmpty())
        return false;
    const Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (const QString& term : terms) {
        // "key:text" looks at the field of that key. A double colon belongs
        // to a qualified type name ("sys::Folder") and separates nothing.
        int colon = -1;
        // In "type:sys::Folder" the scan stops at index 4, the first single colon. In
        // "sys::Folder" the colon at index 3 is followed by another, so both are stepped over and
        // the term counts as having no key.
        for (int i = 0; i < term.size() && colon < 0; ++i) {
            if (term.at(i) != QLatin1Char(':'))
                continue;
            if (i + 1 < term.size() && term.at(i + 1) == QLatin1Char(':'))
                ++i;
            else
                colon = i;
        }
        if (colon < 0) {
            if (!base.contains(term, cs))
                return false;
            continue;
        }
        const QString key = term.left(colon);
        // A term with no key before the colon, an unknown key or an empty field falls back to the
        // default field: ":fan" looks for "fan" there. Keys are compared exactly, whatever
        // caseSensitive says, so "Type:x" also falls back.
        QString text = key.isEmpty() ? QString() : fields.value(key);
        if (text.isEmpty())
            text = base;
        // Only the part after the separating colon is searched for: "type:sys::Folder" looks for
        // "sys::Folder". With nothing after the colon the term matches, since every string
        // contains the empty one.
        if (!text.contains(QStringView(term).mid(colon + 1), cs))
            return false;
    }
    return true;
}
} // namespace

// This and the next four commands go to whichever view is in front when they run, so a wire sheet
// and a graphic page share the same entry points.
void DeviceMediator::doCopy()
{
    if (IClipboard* clipboard = clipboardOf(currentView()))
        clipboard->doCopy(true);
}

void DeviceMediator::doCut()
{
    if (IClipboard* clipboard = clipboardOf(currentView()))
        clipboard->doCut();
}

void DeviceMediator::doPaste()
{
    if (IClipboard* clipboard = clipboardOf(currentView()))
        clipboard->doPaste();
}

void DeviceMediator::doDelete()
{
    if (IClipboard* clipboard = clipboardOf(currentView()))
        clipboard->doDelete(true);
}

void DeviceMediator::doSelectAll()
{
    if (IClipboard* clipboard = clipboardOf(currentView()))
        clipboard->doSelectAll();
}

// Like canDelete() and canPaste(), answers false without a view or clipboard, in step with the
// commands, which then do nothing.
bool DeviceMediator::canCopy() const
{
    IClipboard* clipboard = clipboardOf(currentView());
    return clipboard && clipboard->isCopyEnabled();
}

bool DeviceMediator::canDelete() const
{
    IClipboard* clipboard = clipboardOf(currentView());
    return clipboard && clipboard->isDeleteEnabled();
}

bool DeviceMediator::canPaste() const
{
    IClipboard* clipboard = clipboardOf(currentView());
    return clipboard && clipboard->isPasteEnabled();
}

bool DeviceMediator::isGraphicView() const
{
    return currentGraphicView() != nullptr;
}

// A graphic page is tried first and ends the method even when its scene cannot be aligned; the
// warning is logged only when neither kind of view is in front. The alignment value is passed on
// unchanged.
void DeviceMediator::doAlignment(int alignment)
{
    if (ICustomView* page = currentGraphicView()) {
        auto* view = qobject_cast<QGraphicsView*>(page->widget());
        if (auto* scene = view ? qobject_cast<GraphicScene*>(view->scene()) : nullptr)
            scene->doAlignment(alignment);
        return;
    }
    if (WireSheet::WireSheetScene* scene = currentWireSheetScene()) {
        scene->doAlignment(alignment);
        return;
    }
    LOG_WARN() << "alignment only support wiresheet and graphic view";
}

// Works on a wire sheet only: for any other view the cast gives null and nothing happens.
void DeviceMediator::doArrangeObjects(bool vertical)
{
    if (auto* view = qobject_cast<WireSheet::WireSheetView*>(currentWireSheetView()))
        view->doAutoArrangement(vertical);
}

// Gathers the candidates and leaves the matching to doFind(). A global search takes every
// component of the device data and ignores forward; otherwise only the sheet in front is searched.
// With neither source the result is empty.
QList<FindResult> DeviceMediator::findComponents(const QString& filter, FindByType findBy, bool caseSensitive,
                                                 bool globalSearch, bool forward)
{
    QList<IComponent*> candidates;
    if (globalSearch) {
        ISedonaData* data = proxy ? deviceData() : nullptr;
        if (data) {
            for (quint16 id : data->components()) {
                if (IComponent* c = data->component(id))
                    candidates << c;
            }
        }
    } else if (WireSheet::WireSheetScene* scene = currentWireSheetScene()) {
        QList<WireSheet::ComponentItem*> items = scene->componentItems(false, true);
        // doFind() keeps the order of the candidates, so reversing here is enough to search
        // backwards: items A, B, C give hits in the order C, B, A.
        if (!forward)
            std::reverse(items.begin(), items.end());
        for (WireSheet::ComponentItem* item : std::as_const(items)) {
            if (IComponent* c = item ? item->component() : nullptr)
                candidates << c;
        }
    }
    return doFind(candidates, filter, findBy, caseSensitive);
}

// Tests each candidate on its own and returns the hits in candidate order. Null candidates are
// skipped.
QList<FindResult> DeviceMediator::doFind(const QList<IComponent*>& candidates, const QString& filter,
                                         FindByType findBy, bool caseSensitive) const
{
    QList<FindResult> results;
    const QStringList terms = filterTerms(filter);
    for (IComponent* c : candidates) {
        if (!c)
            continue;
        // All four fields are filled whatever findBy is, because a term may name another key: a
        // search by name for "fan type:sys" also needs the type.
        QHash<QString, QString> fields;
        fields.insert(QStringLiteral("id"), QString::number(c->id()));
        fields.insert(QStringLiteral("name"), c->name());
        fields.insert(QStringLiteral("type"), qualifiedTypeName(c));
        fields.insert(QStringLiteral("path"), c->relativePath());
        bool matched = false;
        switch (findBy) {
        case FindById: {
            bool ok = false;
            // Uses the whole filter and not its terms, so "12 13" finds nothing. The comparison is
            // made in 64 bits: 65537 is not cut down to 16 bits, where it would equal id 1.
            const qlonglong id = filter.toLongLong(&ok, 10);
            matched = ok && id == qlonglong(c->id());
            break;
        }
        case FindByName:
            matched = termsMatch(terms, fields, QStringLiteral("name"), caseSensitive);
            break;
        case FindByPath:
            matched = termsMatch(terms, fields, QStringLiteral("path"), caseSensitive);
            break;
        case FindByTypeName:
            matched = termsMatch(terms, fields, QStringLiteral("type"), caseSensitive);
            break;
        default:
            LOG_ERROR() << QStringLiteral("invalid FindByType: %1").arg(int(findBy));
            // Leaves on the first candidate, so an unknown search kind returns an empty list and
            // is logged once, not once per component.
            return results;
        }
        if (!matched)
            continue;
        FindResult hit;
        hit.compId = c->id();
        hit.path = fields.value(QStringLiteral("path"));
        hit.typeQName = fields.value(QStringLiteral("type"));
        if (const ComponentType* type = c->componentType())
            hit.iconPath = type->iconPath();
        // A hit is reported only with both a path and a type name. A component whose type has no
        // kit can match by name and still be left out.
        if (!hit.path.isEmpty() && !hit.typeQName.isEmpty())
            results << hit;
    }
    return results;
}


// Gives other callers the same matching as doFind(), with fields of their own; the keys usable in
// the filter are then those of the hash passed in.
bool DeviceMediator::isMatched(const QString& filter, const QHash<QString, QString>& fields, const QString& defaultKey,
                               bool caseSensitive)
{
    return termsMatch(filterTerms(filter), fields, defaultKey, caseSensitive);
}

// Either end may be empty. An empty source is filled from the sheet, while an empty target is
// passed to the dialog as it is.
void DeviceMediator::doMakeLink(const QString& srcRefPath, const QString& dstRefPath)
{
    WireSheet::WireSheetScene* scene = currentWireSheetScene();
    if (!scene)
        return;
    QString source = srcRefPath;
    // A path named by an earlier menu may name a component that has gone
    // since: the link is not started from anything else.
    ISedonaData* data = deviceData();
    for (const QString& end : {srcRefPath, dstRefPath}) {
        // Cuts off the slot: "/play/Add.in1" becomes "/play/Add", the path that can be looked up
        // as a component.
        const QString path = end.section(QLatin1Char('.'), 0, 0);
        bool notLoaded = false;
        // Only a path known to be missing stops the command. One that is merely not loaded yet
        // passes, and so does any path when there is no device data to ask.
        if (!path.isEmpty() && data && !data->componentByPath(path, &notLoaded) && !notLoaded) {
            if (m_mainWindow)
                m_mainWindow->showStatusMsg(
                    tr("Make Link: %1 is no longer on device %2.").arg(path, deviceLabel()), 0);
            return;
        }
    }
    if (source.isEmpty()) {
        const QList<IComponent*> selected = scene->components(true);
        // The first selected component becomes the source, or the sheet's own composite when
        // nothing is selected. If that is missing too, the dialog opens with an empty source.
        IComponent* c = selected.isEmpty() ? scene->composite() : selected.first();
        if (c)
            source = c->relativePath();
    }
    Ask::Dialog<MakeLinkDialog> dialog(this, deviceData(), source, dstRefPath, scene->undoStack(), tabWidget);
    dialog.exec();
}

// Takes the list by value, so it stays intact while the nested loops below run.
void DeviceMediator::onDeleteComponent(QList<quint16> compIds)
{
    // Must come first: it needs the views still open and the components still in the device data
    // to tell what the user was working on and to read the paths.
    tellDeletedByOthers(compIds);
    if (!tabWidget)
        return;
    // Closing a tab may ask to save its changes (a nested loop): the tabs
    // are looked up again after each.
    for (quint16 id : std::as_const(compIds)) {
        // The tab widget is tested again on each round because it may have gone during the
        // previous close.
        const int tab = tabWidget ? tabIndexOfView(int(id), QStringLiteral("WireSheet")) : -1;
        if (tab < 0)
            continue;
        // Guarded, since closing may delete the page. If the page is still there afterwards it is
        // removed by its present index, as the old one may have shifted.
        QPointer<QWidget> stack(tabWidget->widget(tab));
        onCentralTabClosed(tab);
        if (tabWidget && stack && tabWidget->indexOf(stack) >= 0)
            tabWidget->removeTab(tabWidget->indexOf(stack));
    }
}

// Collects the ids the user has selected or open, then splits the deleted ones. With 5, 7 and 9
// deleted, 7 by this session and only 5 selected, the message names 5, while the set of foreign
// deletes holds 5 and 9.
void DeviceMediator::tellDeletedByOthers(const QList<quint16>& compIds)
{
    if (!proxy)
        return;
    // What the user works on: the sheet's selection (the last one, which
    // the property panel shows) and the open views.
    QSet<quint16> open(m_lastSelectedIds.cbegin(), m_lastSelectedIds.cend());
    if (WireSheet::WireSheetScene* scene = currentWireSheetScene()) {
        for (quint16 id : scene->componentIds(true))
            open.insert(id);
    }
    for (ICustomView* view : std::as_const(views)) {
        if (IComponent* c = view ? view->component() : nullptr)
            open.insert(c->id());
    }
    ISedonaData* data = deviceData();
    QStringList gone;
    QSet<quint16> othersDeleted;
    for (quint16 id : compIds) {
        IComponent* c = data ? data->component(id) : nullptr;
        // A component already out of the device data has no path left to show, and one deleted
        // from here is no news to the user.
        if (!c || proxy->isOwnDelete(id))
            continue;
        othersDeleted.insert(id);
        if (open.contains(id))
            gone << c->relativePath();
    }
    // Placed after the loop, which still asks isOwnDelete(), and before the return below, so that
    // the marks are dropped even when there is nothing to tell.
    proxy->forgetOwnDeletes(compIds);
    if (gone.isEmpty() || !m_mainWindow)
        return;
    const QStringList unsent = typedButNotSent(othersDeleted);
    QString text =
        tr("%1 was deleted on device %2 by another session.").arg(gone.join(QStringLiteral(", ")), deviceLabel());
    if (!unsent.isEmpty())
        text += QLatin1Char(' ') + unsent.join(QLatin1Char(' '));
    if (!m_greyedInMenu.isEmpty())
        text += QLatin1Char(' ')
            + tr("%1 of the open menu no longer apply.").arg(m_greyedInMenu.join(QStringLiteral(", ")));
    // After the selection that the delete empties has been told.
    QMetaObject::invokeMethod(
        this, [this, text] { m_mainWindow->showStatusMsg(text, 0); }, Qt::QueuedConnection);
}

// The identity decides between two messages: renamed() finds the component under its new name, and
// null means it was deleted or its id now belongs to another. This method only informs; the caller
// must give up its command itself.
void DeviceMediator::tellComponentGone(const QString& what, const ComponentIdentity& identity)
{
    // Still there under another name: said so, with the name it has now.
    if (IComponent* renamed = identity.renamed(deviceData())) {
        const QString now = renamed->relativePath();
        LOG_INFO() << what << "not done:" << identity.path() << "was renamed to" << now;
        Ask::information(this, dialogParent(), tr("Component Renamed"),
                         tr("%1 was not done: %2, the component it was chosen for, was renamed to %3 on device %4 "
                            "meanwhile. Nothing was sent; choose it again under its new name.")
                             .arg(what, identity.path(), now, deviceLabel()));
        return;
    }
    LOG_INFO() << what << "not done:" << identity.path() << "is gone";
    Ask::information(this, dialogParent(), tr("Component Gone"),
                     tr("%1 was not done: %2, the component it was chosen for, is no longer on device %3 (it was "
                        "deleted, or its id went to another component). Nothing was sent.")
                         .arg(what, identity.path(), deviceLabel()));
}

void DeviceMediator::tellLinkGone(const QString& what, const QString& link)
{
    LOG_INFO() << what << "not done: the link" << link << "is gone";
    Ask::information(this, dialogParent(), tr("Link Gone"),
                     tr("%1 was not done: the link %2, which it was chosen for, is no longer on device %3. Nothing "
                        "was sent.")
                         .arg(what, link, deviceLabel()));
}

// Gives at most one sentence. It is empty unless one of compIds is in the last selection, since
// only then can the typed value belong to a deleted component.
QStringList DeviceMediator::typedButNotSent(const QSet<quint16>& compIds) const
{
    // The property panel shows the last selection.
    const bool panelShowsOne = std::any_of(m_lastSelectedIds.cbegin(), m_lastSelectedIds.cend(),
                                           [&compIds](quint16 id) { return compIds.contains(id); });
    if (!panelShowsOne)
        return {};
    // The editor is still open, or its row went already.
    QVariant typed;
    // An editor that is still open wins over m_droppedEdit, the text kept from a row that has
    // already gone.
    if (Property* property = browser() ? browser()->changedEditorValue(&typed) : nullptr)
        return {typedValueText(property, typed)};
    if (!m_droppedEdit.isEmpty())
        return {m_droppedEdit};
    return {};
}

QString DeviceMediator::typedValueText(Property* property, const QVariant& value)
{
    VariantPropertyManager* manager = property->propertyManager();
    // A property without this attribute gives an invalid value and counts as plain text. Any echo
    // mode other than Normal is hidden, behind four stars whatever the length.
    const QVariant echo = manager ? manager->attributeValue(property, QStringLiteral("echoMode")) : QVariant();
    // A password's value is never shown.
    const bool hidden = echo.isValid() && echo.toInt() != int(QLineEdit::Normal);
    // Both texts go into one arg() call, which fills the places in a single pass: a typed value
    // that itself contains "%2" is not mistaken for a place to fill.
    return tr("The value %1 typed for %2 was not sent.")
        .arg(hidden ? QStringLiteral("****") : VariantPropertyManager::textForValue(value), property->propertyName());
}

void DeviceMediator::setDateTimeObject()
{
    if (!proxy)
        return;
    // Copied before the dialog opens, so the path is stored under the same key it was read from,
    // whatever happens to the proxy meanwhile.
    const QString key = proxy->name();
    Ask::Dialog<ComponentPathDialog> dialog(this, GraphicsNavModel::dateTimeObjectPath(key), deviceData(), QString(),
                                            tabWidget);
    dialog->setWindowTitle(tr("Set DateTime Object Path"));
    dialog->requiredSlots = QStringList{QStringLiteral("tz"), QStringLiteral("utcOffset"), QStringLiteral("osUtcOffset"),
                                        QStringLiteral("nanos"), QStringLiteral("setSysClock")};
    if (!dialog.accepted())
        return;
    // Accepting without a component leaves the stored path as it was.
    if (IComponent* chosen = dialog->selectedComponent())
        GraphicsNavModel::setDateTimeObjectPath(key, chosen->relativePath());
}
