#pragma once

#include <QObject>
#include <QPointer>

// A view's reference to the window-side object that hosts it. When the host
// is also a QObject the reference is guarded: once the host is destroyed it
// reads as null, so a view that outlives its host never calls into freed
// memory. A host that is no QObject is taken as it is.
template <class Host>
class GuardedHost
{
public:
    GuardedHost() = default;
    explicit GuardedHost(Host* host)
        : m_host(host)
        , m_guard(dynamic_cast<QObject*>(host))
        , m_guarded(m_guard != nullptr)
    {
    }

    Host* get() const { return (m_guarded && !m_guard) ? nullptr : m_host; }
    Host* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }

private:
    Host* m_host = nullptr;
    QPointer<QObject> m_guard;
    bool m_guarded = false;
};
