/*
 * Compares links without regard to direction: 1.2 to 3.4 equals 3.4 to 1.2, so code that needs
 * direction compares the ends itself.
 */
#include "link.h"

Link::Link(quint16 fromComponent, quint8 fromSlot, quint16 toComponent, quint8 toSlot)
    : m_from(fromComponent, fromSlot)
    , m_to(toComponent, toSlot)
{
}

Link::Link(const End& from, const End& to)
    : m_from(from)
    , m_to(to)
{
}

Link::~Link() = default;

bool Link::operator==(const Link& other) const
{
    return (m_from == other.m_from && m_to == other.m_to) || (m_from == other.m_to && m_to == other.m_from);
}
