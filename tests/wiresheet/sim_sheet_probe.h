/*
 * Gives a device test the same questions for two sides: the simulated controller, reached through
 * server(), and the tool's cached components, reached through data(). The test class derives from
 * it and supplies both. A component or slot that is not there yields a fallback value, so a test
 * can keep asking until the two sides agree.
 */
#pragma once

// Reading the simulated controller and the tool's cache side by side in the
// wire sheet's device tests: values, positions and links of both.

#include "icomponent.h"
#include "isedona_data.h"
#include "link.h"
#include "simvex_app.h"
#include "slot.h"
#include "sox_server.h"
#include "value.h"

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QStringList>

#include <algorithm>

class SimSheetProbe
{
public:
    virtual ~SimSheetProbe() = default;

protected:
    virtual SoxServer* server() const = 0;
    virtual ISedonaData* data() const = 0;

    SimComponent* simComp(quint16 id) const { return server()->app()->component(id); }
    QString simValue(quint16 id, const char* slot) const
    {
        SimComponent* c = simComp(id);
        Value* v = c ? c->value(QLatin1String(slot)) : nullptr;
        return v ? v->toString() : QString();
    }
    // The fallback is -1.0, which a slot really holding -1 would also give.
    double simDouble(quint16 id, const char* slot) const
    {
        SimComponent* c = simComp(id);
        Value* v = c ? c->value(QLatin1String(slot)) : nullptr;
        return v ? v->toVariant().toDouble() : -1.0;
    }
    QPoint simCell(quint16 id) const
    {
        SimComponent* c = simComp(id);
        Value* v = c ? c->value(QStringLiteral("meta")) : nullptr;
        // The cell sits in the upper half of meta: 0x04070001 gives x = 4 and y = 7, and the low
        // 16 bits are ignored. The value goes through quint32 so that an x of 128 or more,
        // negative as an int, still shifts down to a positive number. Without a meta slot the cell
        // reads (0, 0).
        const quint32 meta = v ? quint32(v->toVariant().toInt()) : 0;
        return QPoint(int(meta >> 24), int((meta >> 16) & 0xFF));
    }
    bool simLinked(quint16 fromComp, quint8 fromSlot, quint16 toComp, quint8 toSlot) const
    {
        SimLink l;
        l.fromComp = fromComp;
        l.fromSlot = fromSlot;
        l.toComp = toComp;
        l.toSlot = toSlot;
        return server()->app()->links().contains(l);
    }
    // Both ends' cached links hold the link (the commands decide by them).
    bool cachedLinked(quint16 fromComp, quint8 fromSlot, quint16 toComp, quint8 toSlot) const
    {
        const Link wanted(fromComp, fromSlot, toComp, toSlot);
        // A link known at one end only is not enough, and neither is a link whose component is not
        // cached.
        for (quint16 id : {fromComp, toComp}) {
            IComponent* c = data()->component(id);
            if (!c)
                return false;
            const QList<Link*> links = c->links();
            if (std::none_of(links.begin(), links.end(), [&](Link* l) { return *l == wanted; }))
                return false;
        }
        return true;
    }
    // The cached links of the components, for failure messages.
    QByteArray describeLinks(const QList<quint16>& ids) const
    {
        // A link from 5.2 to 6.3 known only at its source reads "5: [5.2->6.3]; 6: []". An
        // uncached component also shows empty brackets.
        QStringList parts;
        for (quint16 id : ids) {
            QStringList t;
            if (IComponent* c = data()->component(id)) {
                for (Link* l : c->links())
                    t << QStringLiteral("%1.%2->%3.%4").arg(l->from().first).arg(l->from().second).arg(l->to().first).arg(l->to().second);
            }
            parts << QStringLiteral("%1: [%2]").arg(id).arg(t.join(QLatin1Char(' ')));
        }
        return parts.join(QStringLiteral("; ")).toUtf8();
    }
    quint8 slotId(quint16 compId, const char* name) const
    {
        IComponent* c = data()->component(compId);
        Slot* s = c ? c->lookupSlot(QLatin1String(name)) : nullptr;
        // 0xFF stands for a missing component or slot.
        return s ? quint8(s->id()) : 0xFF;
    }
    quint16 simIdByName(const QString& name) const
    {
        // Names need not be unique across folders; the first match in the order of componentIds()
        // wins. A result of 0 means no match, or a match whose id is 0.
        for (quint16 id : server()->app()->componentIds()) {
            if (simComp(id)->name == name)
                return id;
        }
        return 0;
    }
};
