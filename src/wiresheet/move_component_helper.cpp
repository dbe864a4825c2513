#include "move_component_helper.h"

#include "asking.h"
#include "component_loader.h"
#include "composite_component.h"
#include "composite_undo_commands.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "logger.h"
#include "sedona_proxy.h"
#include "wiresheet_view_data.h"

#include <QCoreApplication>
#include <QUndoStack>

MoveComponentHelper::MoveComponentHelper(QObject* proxy, QObject* undoStack, QObject* parent)
    : QObject(parent)
    , m_proxy(proxy)
    , m_undoStack(qobject_cast<QUndoStack*>(undoStack))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &MoveComponentHelper::onTimeout);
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

ISedonaData* MoveComponentHelper::deviceData() const
{
    auto* p = qobject_cast<SedonaProxy*>(m_proxy.data());
    return p ? p->getData() : nullptr;
}


void MoveComponentHelper::moveComponent(quint16 compId, quint16 dstCompId, QPointF pos)
{
    ISedonaData* data = deviceData();
    if (!data || !canMove(data, compId, dstCompId))
        return;
    m_dstCompId = dstCompId;
    m_compId = compId;
    m_pos = pos;
    m_compPath = data->component(compId)->relativePath();
    if (auto* proxy = qobject_cast<SedonaProxy*>(m_proxy.data()))
        m_deviceLabel = proxy->deviceLabel();
    connect(data, &ISedonaData::componentReadFailed, this, &MoveComponentHelper::onReadFailed);
    if (auto* proxy = qobject_cast<SedonaProxy*>(m_proxy.data())) {
        connect(proxy, &SedonaProxy::deviceTimeout, this, [this] { fail(tr("the device stopped answering")); });
        connect(proxy, &SedonaProxy::deviceClosed, this, [this] { fail(tr("the connection to the device closed")); });
        connect(proxy, &QObject::destroyed, this, [this] { fail(tr("the device was closed")); });
    }
    if (ComponentLoader::defaultTimeout() > 0)
        m_timer.start(ComponentLoader::defaultTimeout());
    auto* loader = new ComponentLoader(data, this);
    connect(loader, &IComponentLoader::dataLoaded, this, &MoveComponentHelper::doMove);
    connect(loader, &IComponentLoader::dataLoadFailed, this, [this](IComponentLoader* l) {
        l->deleteLater();
        fail(tr("its data could not be read"));
    });
    loader->load(compId, true, true);
}

void MoveComponentHelper::doMove(IComponent*, IComponentLoader* loader)
{
    if (loader)
        loader->deleteLater();
    m_loaded = true;
    resume();
}

bool MoveComponentHelper::readEverything(IComponent* c)
{
    // Its own values and links: a copy made without them would carry the
    // type's defaults and lose its links. The component marks a section
    // loaded only after its signal: the next step is taken from the event
    // loop.
    const auto queued = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);
    for (int section : {int(Config), int(Runtime)}) {
        if (!c->isDataLoaded(section)) {
            connect(c, &IComponent::componentPropertyLoaded, this, &MoveComponentHelper::resume, queued);
            connect(c, &IComponent::componentPropertyUpdated, this, &MoveComponentHelper::resume, queued);
            deviceData()->loadComponent(c->id(), section, false);
            return false;
        }
    }
    if (!c->isDataLoaded(Links)) {
        connect(c, &IComponent::componentLinksLoaded, this, &MoveComponentHelper::resume, queued);
        connect(c, &IComponent::componentLinksUpdated, this, &MoveComponentHelper::resume, queued);
        deviceData()->loadComponent(c->id(), Links, false);
        return false;
    }
    return c->loadDescendantData(AllSections, &MoveComponentHelper::resume, this);
}

void MoveComponentHelper::resume()
{
    if (m_over || !m_loaded)
        return;
    ISedonaData* data = deviceData();
    IComponent* c = data ? data->component(m_compId) : nullptr;
    if (!c) {
        fail(data ? tr("it is no longer on the device") : tr("the device was closed"));
        return;
    }
    if (!data->component(quint16(m_dstCompId))) {
        fail(tr("its destination is no longer on the device"));
        return;
    }
    if (ComponentLoader::defaultTimeout() > 0)
        m_timer.start(ComponentLoader::defaultTimeout());
    if (!readEverything(c))
        return;
    disconnect(c, nullptr, this, nullptr);
    c->cancelDescendantData(&MoveComponentHelper::resume, this);
    push(c);
}

void MoveComponentHelper::onReadFailed(quint16 compId, int)
{
    ISedonaData* data = deviceData();
    IComponent* c = data ? data->component(m_compId) : nullptr;
    if (!m_over && (compId == m_compId || (c && c->hasDescendant(compId))))
        fail(tr("the device refused to give its data"));
}

void MoveComponentHelper::onTimeout()
{
    if (!m_over)
        fail(tr("the device did not answer while its data was read"));
}

void MoveComponentHelper::push(IComponent* component)
{
    ISedonaData* data = deviceData();
    bool ok = false;
    const quint16 oldParentId = component->parentId(&ok);
    if (!ok || !data) {
        fail(tr("its parent is not known"));
        return;
    }
    CompositeComponentXmlBuilder builder(m_proxy.data(), true);
    const QString xml = builder.build({component}, {});
    if (xml.isEmpty()) {
        fail(tr("not all of its data could be read"));
        return;
    }
    if (!m_undoStack) {
        fail(tr("the workspace was closed"));
        return;
    }
    m_timer.stop();
    auto* target = new CompositeComponent(quint16(m_dstCompId), m_proxy.data());
    if (!m_pos.isNull()) {
        const double g = WiresheetViewData::instance()->gridUnitValue();
        const QPoint base = QPointF(m_pos.x() / g, m_pos.y() / g).toPoint() - component->position();
        target->setData(xml.toUtf8(), &base);
    } else {
        // No place was dropped on (a tree drop): it keeps its position where
        // that is free, or the nearest free one.
        target->setData(xml.toUtf8());
    }
    auto* macro = new QUndoCommand;
    auto* source = new CompositeComponent(oldParentId, m_proxy.data());
    source->setData(xml.toUtf8());
    new RemoveComponentCommand(source, data, macro);
    auto* add = new AddCompositeComponentsCommand(target, data, macro);
    add->setRestoreOnFailure(source);
    // The outside-link question comes before the source is deleted: an
    // abort, or a device that goes meanwhile, leaves the device unchanged.
    QPointer<MoveComponentHelper> self(this);
    target->askExternalLinksFirst([self, macro](bool accepted) {
        if (!self || self->m_over) {
            delete macro;
            return;
        }
        ISedonaData* now = self->deviceData();
        if (!accepted || !self->m_undoStack || !now || !now->component(self->m_compId)
            || !now->component(quint16(self->m_dstCompId))) {
            delete macro;
            if (accepted)
                self->fail(tr("the device or the component went while the question was open"));
            else
                self->fail(QString());
            return;
        }
        self->m_over = true;
        self->m_undoStack->push(macro);
        emit self->finished(true, QString());
        self->deleteLater();
    });
}

void MoveComponentHelper::fail(const QString& why)
{
    if (m_over)
        return;
    m_over = true;
    m_timer.stop();
    if (ISedonaData* data = deviceData()) {
        disconnect(data, nullptr, this, nullptr);
        if (IComponent* c = data->component(m_compId)) {
            disconnect(c, nullptr, this, nullptr);
            c->cancelDescendantData(&MoveComponentHelper::resume, this);
        }
    }
    emit finished(false, why);
    if (why.isEmpty()) {
        // The user said no: nothing to report.
        deleteLater();
        return;
    }
    LOG_WARN() << "move of" << m_compPath << "not made:" << why;
    const QString text = tr("%1 was not moved: %2.\nNothing was changed on device %3.")
                             .arg(m_compPath, why, m_deviceLabel);
    // Said from the event loop, never inside the reply that ended the move,
    // and also when the workspace that asked for the move is gone by then:
    // the box belongs to no window, so that closing the device's dialogs
    // does not take it away.
    QTimer::singleShot(0, qApp, [text] { Ask::warning(nullptr, nullptr, tr("Move Failed"), text); });
    deleteLater();
}
