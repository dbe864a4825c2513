#pragma once

#include <QPair>
#include <QtGlobal>

// One link between two component slots as the device stores it.
class Link
{
public:
    using End = QPair<quint16, quint8>; // component id, slot id

    Link(quint16 fromComponent, quint8 fromSlot, quint16 toComponent, quint8 toSlot);
    Link(const End& from, const End& to);
    virtual ~Link();

    Link(const Link&) = default;
    Link& operator=(const Link&) = default;

    // A link equals its reverse.
    bool operator==(const Link& other) const;
    bool operator!=(const Link& other) const { return !(*this == other); }

    const End& from() const { return m_from; }
    const End& to() const { return m_to; }

private:
    End m_from;
    End m_to;
};
