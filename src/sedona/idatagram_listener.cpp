/*
 * Gives the listener events empty bodies, so that a subclass overrides just those it needs, and
 * keeps properties in a hash where an unset key reads as an invalid QVariant.
 */
#include "idatagram_listener.h"

IDatagramListener::~IDatagramListener() = default;

void IDatagramListener::onDatagramAcked(quint8) {}

void IDatagramListener::onDatagramResponded(quint8, char, const QByteArray&) {}

void IDatagramListener::onDatagramError(quint8) {}

bool IDatagramListener::isComposite() const
{
    return false;
}

QVariant IDatagramListener::property(int key) const
{
    return m_properties.value(key);
}

void IDatagramListener::setProperty(int key, const QVariant& value)
{
    m_properties.insert(key, value);
}
