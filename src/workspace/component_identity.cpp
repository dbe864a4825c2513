#include "component_identity.h"

#include "icomponent.h"
#include "isedona_data.h"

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
    if (!m_valid || !c || !data || data->component(m_id) != c)
        return nullptr;
    // The object of a deleted component may be told the tree of the one
    // that took its id before it is dropped.
    if (c->componentType() != m_type || c->name() != m_name || c->parentId() != m_parentId)
        return nullptr;
    return c;
}
