#include "move_component_helper.h"

#include "component_loader.h"
#include "composite_component.h"
#include "composite_undo_commands.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "logger.h"
#include "sedona_proxy.h"
#include "wiresheet_view_data.h"

#include <QUndoStack>

namespace {
ISedonaData* dataOf(QObject* proxy)
{
    auto* p = qobject_cast<SedonaProxy*>(proxy);
    return p ? p->getData() : nullptr;
}
} // namespace

MoveComponentHelper::MoveComponentHelper(QObject* proxy, QObject* undoStack, QObject* parent)
    : QObject(parent)
    , m_proxy(proxy)
    , m_undoStack(qobject_cast<QUndoStack*>(undoStack))
{
}

bool MoveComponentHelper::canMove(ISedonaData* data, quint16 compId, quint16 dstCompId)
{
    IComponent* c = data ? data->component(compId) : nullptr;
    return c && dstCompId != compId && !c->hasDescendant(dstCompId);
}

MoveComponentHelper* MoveComponentHelper::create(QObject* proxy, QObject* undoStack, QObject* parent)
{
    return new MoveComponentHelper(proxy, undoStack, parent);
}

void MoveComponentHelper::moveComponent(quint16 compId, quint16 dstCompId, QPointF pos)
{
    ISedonaData* data = dataOf(m_proxy.data());
    if (!data || !canMove(data, compId, dstCompId))
        return;
    auto* loader = new ComponentLoader(data, this);
    m_dstCompId = dstCompId;
    loader->setUserData(QVariant::fromValue(pos));
    connect(loader, &IComponentLoader::dataLoaded, this, &MoveComponentHelper::doMove);
    connect(loader, &IComponentLoader::dataLoaded, this, &QObject::deleteLater);
    connect(loader, &IComponentLoader::dataLoadFailed, loader, &QObject::deleteLater);
    connect(loader, &IComponentLoader::dataLoadFailed, this, &QObject::deleteLater);
    loader->load(compId, true, true);
}

void MoveComponentHelper::doMove(IComponent* component, IComponentLoader* loader)
{
    if (loader)
        loader->deleteLater();
    ISedonaData* data = dataOf(m_proxy.data());
    if (!component || !data)
        return;
    bool ok = false;
    const quint16 oldParentId = component->parentId(&ok);
    if (!ok)
        return;
    CompositeComponentXmlBuilder builder(m_proxy.data(), true);
    const QString xml = builder.build({component}, {});
    if (xml.isEmpty()) {
        LOG_WARN() << "can not create composite xml data: not all data loaded yet";
        return;
    }
    if (!m_undoStack)
        return;
    auto* target = new CompositeComponent(quint16(m_dstCompId), m_proxy.data());
    QPoint base(0, 0);
    const QPointF pos = loader ? loader->userData().toPointF() : QPointF();
    if (!pos.isNull()) {
        const double g = WiresheetViewData::instance()->gridUnitValue();
        base = QPointF(pos.x() / g, pos.y() / g).toPoint() - component->position();
    }
    target->setData(xml.toUtf8(), &base);
    auto* macro = new QUndoCommand;
    auto* source = new CompositeComponent(oldParentId, m_proxy.data());
    source->setData(xml.toUtf8());
    new RemoveComponentCommand(source, data, macro);
    auto* add = new AddCompositeComponentsCommand(target, data, macro);
    add->setRestoreOnFailure(source);
    m_undoStack->push(macro);
}
