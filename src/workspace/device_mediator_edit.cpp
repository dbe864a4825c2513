// Edit commands of the view in front, alignment and arrangement, find, the
// link dialog, closing the sheets of deleted components and the date-time
// object picker.

#include "device_mediator.h"

#include "component_item.h"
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
#include "tab_widget.h"
#include "wiresheetscene.h"
#include "wiresheetview.h"

#include <QGraphicsView>
#include <QRegularExpression>

namespace {
DeviceMediator::ComponentPathPicker& componentPathPicker()
{
    static DeviceMediator::ComponentPathPicker picker;
    return picker;
}

IClipboard* clipboardOf(ICustomView* view)
{
    return view ? view->clipboard() : nullptr;
}

QString qualifiedTypeName(const IComponent* component)
{
    const ComponentType* type = component ? component->componentType() : nullptr;
    if (!type || !type->kit())
        return QString();
    return type->kit()->name() + QLatin1String("::") + type->name();
}
} // namespace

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

void DeviceMediator::doArrangeObjects(bool vertical)
{
    if (auto* view = qobject_cast<WireSheet::WireSheetView*>(currentWireSheetView()))
        view->doAutoArrangement(vertical);
}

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
        if (!forward)
            std::reverse(items.begin(), items.end());
        for (WireSheet::ComponentItem* item : std::as_const(items)) {
            if (IComponent* c = item ? item->component() : nullptr)
                candidates << c;
        }
    }
    return doFind(candidates, filter, findBy, caseSensitive);
}

QList<FindResult> DeviceMediator::doFind(const QList<IComponent*>& candidates, const QString& filter,
                                         FindByType findBy, bool caseSensitive) const
{
    QList<FindResult> results;
    for (IComponent* c : candidates) {
        if (!c)
            continue;
        QHash<QString, QString> fields;
        fields.insert(QStringLiteral("id"), QString::number(c->id()));
        fields.insert(QStringLiteral("name"), c->name());
        fields.insert(QStringLiteral("type"), qualifiedTypeName(c));
        fields.insert(QStringLiteral("path"), c->relativePath());
        bool matched = false;
        switch (findBy) {
        case FindById: {
            bool ok = false;
            const qlonglong id = filter.toLongLong(&ok, 10);
            matched = ok && id == qlonglong(c->id());
            break;
        }
        case FindByName:
            matched = isMatched(filter, fields, QStringLiteral("name"), caseSensitive);
            break;
        case FindByPath:
            matched = isMatched(filter, fields, QStringLiteral("path"), caseSensitive);
            break;
        case FindByTypeName:
            matched = isMatched(filter, fields, QStringLiteral("type"), caseSensitive);
            break;
        default:
            LOG_ERROR() << QStringLiteral("invalid FindByType: %1").arg(int(findBy));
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
        if (!hit.path.isEmpty() && !hit.typeQName.isEmpty())
            results << hit;
    }
    return results;
}

bool DeviceMediator::isMatched(const QString& filter, const QHash<QString, QString>& fields, const QString& defaultKey,
                               bool caseSensitive)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QString base = fields.value(defaultKey.isEmpty() ? QStringLiteral("name") : defaultKey);
    if (base.isEmpty())
        return false;
    const Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (const QString& term : filter.split(blanks, Qt::SkipEmptyParts)) {
        const QStringList parts = term.split(QLatin1Char(':'), Qt::KeepEmptyParts);
        if (parts.size() == 1) {
            if (!base.contains(term, cs))
                return false;
            continue;
        }
        const QString key = parts.at(0);
        QString text = key.isEmpty() ? QString() : fields.value(key);
        if (text.isEmpty())
            text = base;
        if (!text.contains(parts.at(1), cs))
            return false;
    }
    return true;
}

void DeviceMediator::doMakeLink(const QString& srcRefPath, const QString& dstRefPath)
{
    WireSheet::WireSheetScene* scene = currentWireSheetScene();
    if (!scene)
        return;
    QString source = srcRefPath;
    if (source.isEmpty()) {
        const QList<IComponent*> selected = scene->components(true);
        IComponent* c = selected.isEmpty() ? scene->composite() : selected.first();
        if (c)
            source = c->relativePath();
    }
    MakeLinkDialog dialog(deviceData(), source, dstRefPath, scene->undoStack(), tabWidget);
    dialog.exec();
}

void DeviceMediator::onDeleteComponent(QList<quint16> compIds)
{
    if (!tabWidget)
        return;
    for (quint16 id : std::as_const(compIds)) {
        const int tab = tabIndexOfView(int(id), QStringLiteral("WireSheet"));
        if (tab < 0)
            continue;
        onCentralTabClosed(tab);
        tabWidget->removeTab(tab);
    }
}

void DeviceMediator::setComponentPathPicker(ComponentPathPicker picker)
{
    componentPathPicker() = std::move(picker);
}

void DeviceMediator::setDateTimeObject()
{
    if (!proxy)
        return;
    if (!componentPathPicker()) {
        LOG_WARN() << "no component path picker is registered";
        return;
    }
    const QString key = proxy->name();
    const QString current = GraphicsNavModel::dateTimeObjectPath(key);
    const QString chosen = componentPathPicker()(
        deviceData(), current, tr("Set DateTime Object Path"),
        {QStringLiteral("tz"), QStringLiteral("utcOffset"), QStringLiteral("osUtcOffset"), QStringLiteral("nanos"),
         QStringLiteral("setSysClock")},
        tabWidget);
    if (!chosen.isEmpty())
        GraphicsNavModel::setDateTimeObjectPath(key, chosen);
}
