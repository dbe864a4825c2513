#pragma once

#include <QPointer>
#include <QString>

class ComponentType;
class IComponent;
class ISedonaData;

// What tells one component of a device from another that later takes its
// id. A controller gives a deleted component's id to the next one added, so
// a menu, dialog or panel opened for a component keeps this, not the id
// alone: the very object of the device data, with its type, name and parent
// as they were when it was opened.
class ComponentIdentity
{
public:
    ComponentIdentity() = default;
    explicit ComponentIdentity(IComponent* component);

    // The component, when it is still there as it was: the same object under
    // the same id, of the same type, name and parent; null otherwise.
    IComponent* component(const ISedonaData* data) const;
    bool isValid() const { return m_valid; }
    quint16 id() const { return m_id; }
    // Its path as it was when this was taken.
    QString path() const { return m_path; }

private:
    QPointer<IComponent> m_component;
    ComponentType* m_type = nullptr;
    QString m_name;
    QString m_path;
    quint16 m_id = 0;
    quint16 m_parentId = 0;
    bool m_valid = false;
};
