/*
 * Tells whether a component noted earlier is still the same one, and disarms menu entries once it
 * is not. An identity is a snapshot with a guarded pointer, which its two lookups compare with
 * what the device data holds now. The menu guard takes such a snapshot and listens for
 * destruction, tree updates and announced deletions, all leading to one disarm step that takes
 * effect once.
 */
#include "component_identity.h"

#include "icomponent.h"
#include "isedona_data.h"

#include <QAction>
#include <QMenu>

#include <memory>

ComponentIdentity::ComponentIdentity(IComponent* component)
    : m_component(component)
{
    if (!component)
        return;
    m_type = component->componentType();
    m_name = component->name();
    m_path = component->relativePath();
    m_id = component->id();
    m_parentId = component->parentId();
    m_valid = true;
}

IComponent* ComponentIdentity::component(const ISedonaData* data) const
{
    IComponent* c = m_component.data();
    // The pointer is cleared when its object dies, so a new object at a reused address cannot
    // match.
    if (!m_valid || !c || !data || data->component(m_id) != c)
        return nullptr;
    // The object of a deleted component may be told the tree of the one
    // that took its id before it is dropped.
    if (c->componentType() != m_type || c->name() != m_name || c->parentId() != m_parentId)
        return nullptr;
    return c;
}

IComponent* ComponentIdentity::renamed(const ISedonaData* data) const
{
    IComponent* c = m_component.data();
    if (!m_valid || !c || !data || data->component(m_id) != c)
        return nullptr;
    // The name has to differ, so component() and renamed() never both accept the same state.
    if (c->componentType() != m_type || c->parentId() != m_parentId || c->name() == m_name)
        return nullptr;
    return c;
}

void guardEntriesOfComponent(QObject* context, const QList<QAction*>& entries, IComponent* component,
                             ISedonaData* data, TellComponentGone tellGone, bool keepOnRename)
{
    if (!context || !component || !data || entries.isEmpty() || !tellGone)
        return;
    const ComponentIdentity identity(component);
    QList<QPointer<QAction>> guarded;
    for (QAction* a : entries)
        guarded << a;
    // Shared by the lambda's copies, one per connection: the first signal disarms, later ones
    // return at once.
    auto disarmed = std::make_shared<bool>(false);
    auto disarm = [guarded, identity, tellGone, disarmed] {
        if (*disarmed)
            return;
        *disarmed = true;
        QList<QAction*> actions;
        for (const QPointer<QAction>& a : guarded) {
            if (a)
                actions << a.data();
        }
        while (!actions.isEmpty()) {
            QAction* a = actions.takeFirst();
            if (a->menu()) {
                // Submenus are expanded at disarm time, so entries added to them since the guard
                // was set are covered too.
                actions << a->menu()->actions();
                continue;
            }
            if (a->isSeparator())
                continue;
            QObject::disconnect(a, &QAction::triggered, nullptr, nullptr);
            // For example, "&Delete ..." becomes "Delete".
            const QString what = a->text().remove(QLatin1Char('&')).remove(QStringLiteral(" ...")).trimmed();
            QObject::connect(a, &QAction::triggered, a, [tellGone, identity, what] { tellGone(what, identity); });
        }
    };
    QPointer<ISedonaData> guardedData(data);
    QObject::connect(component, &QObject::destroyed, context, disarm);
    QObject::connect(component, &IComponent::componentTreeUpdated, context,
                     [guardedData, identity, disarm, keepOnRename] {
        if (!identity.component(guardedData) && !(keepOnRename && identity.renamed(guardedData)))
            disarm();
    });
    const quint16 id = component->id();
    // The component may still match its identity at this point, so the id alone decides.
    QObject::connect(data, &ISedonaData::componentsToBeDeleted, context, [id, disarm](const QList<quint16>& ids) {
        if (ids.contains(id))
            disarm();
    });
}
