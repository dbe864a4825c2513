/*
 * Keeps a facet as three texts and renders it by its type; equality compares the texts, so "1" and
 * "1.0" differ.
 */
#include "facet.h"

#include "logger.h"

Facet::Facet(const QString& name, const QString& value, const QString& type)
    : m_name(name)
    , m_value(value)
    , m_type(type)
{
}

Facet::~Facet() = default;

bool Facet::operator==(const Facet& other) const
{
    return m_name == other.m_name && m_value == other.m_value && m_type == other.m_type;
}

QString Facet::toString() const
{
    if (m_type == QLatin1String("bool")) {
        if (m_value == QLatin1String("true"))
            return m_name;
        // Whatever is not exactly "true" ends here, so a caller joining facets must expect empty
        // texts.
        LOG_DEBUG() << "bool facet with false value:" << m_name << m_value;
        return QString();
    }
    if (m_type == QLatin1String("str"))
        return QStringLiteral("%1=\"%2\"").arg(m_name, m_value);
    return QStringLiteral("%1=%2").arg(m_name, m_value);
}
