#pragma once

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

class ComponentType;
class IComponent;
class ISedonaData;
class QAction;
class QObject;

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
    // The component under a new name: the same object under the same id, of
    // the same type and parent, whose name changed since; null otherwise.
    IComponent* renamed(const ISedonaData* data) const;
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

// Makes menu entries chosen for a component act only on that component.
// Entries carry ids; another session may delete the component while the
// menu is open and the controller give its id to the next one added. From
// then on, choosing one of `entries` (or of their submenus) runs `tellGone`
// with the entry's text (without its "&" and " ...") in place of what the
// entry does. A rename does the same, unless `keepOnRename` is set (entries
// that only go to or select things by id, which still name the same
// component). The entries must be the menu's own, never actions shared with
// a window. The guard lasts as long as `context` (the menu).
using TellComponentGone = std::function<void(const QString& what, const ComponentIdentity& identity)>;
void guardEntriesOfComponent(QObject* context, const QList<QAction*>& entries, IComponent* component,
                             ISedonaData* data, TellComponentGone tellGone, bool keepOnRename = false);
