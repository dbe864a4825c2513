#pragma once

// Test helpers of the component model: a data folder with kit manifests, a
// stand-in SOX commander that records requests, file transfers whose outcome
// the test decides, and a small controller that answers component reads the
// way the SOX decoders feed the model.

#include "component.h"
#include "idatagram_listener.h"
#include "isox_commander.h"
#include "link.h"
#include "schema.h"
#include "sedona_data.h"
#include "reference_platform.h"
#include "sedona_reference_support.h"
#include "manifest/kit_part.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>

namespace Model2Test {

using SedonaReference::referenceDir;
using SedonaReference::referenceFile;
using SedonaReference::referenceKits;

// A new tree record; the caller (a new or updated component) owns it.
inline ComponentTreeInfo* info(quint8 kitId, quint8 typeId, const QString& name, quint16 parentId,
                               const QList<quint16>& kids = {})
{
    auto* i = new ComponentTreeInfo;
    i->kitId = kitId;
    i->typeId = typeId;
    i->name = name;
    i->parentId = parentId;
    i->kidIds = kids;
    return i;
}

// A kit of this project's tests: a component type with a "uuid" slot.
constexpr quint32 ZelTestChecksum = 0x0badcafeu;
inline QByteArray zelTestManifest()
{
    return QByteArrayLiteral(
        "<?xml version='1.0'?>\n"
        "<kitManifest name=\"zeltest\" checksum=\"0badcafe\" vendor=\"Zel\" version=\"1.0.0\">\n"
        "<depends>\n  <depend on=\"sys 1.0\"/>\n</depends>\n"
        "<type id=\"0\" name=\"Tagged\" sizeof=\"40\" base=\"sys::Component\">\n"
        "  <slot id=\"0\" name=\"uuid\" type=\"sys::Buf\" flags=\"cs\" default=\"\">\n"
        "    <facets><bool name=\"config\" val=\"true\"/><bool name=\"asStr\" val=\"true\"/></facets>\n"
        "  </slot>\n"
        "</type>\n"
        "</kitManifest>\n");
}

// A temporary Sedona data folder with copies of the reference manifests and
// the test kit; kit ids follow kits().
class DataFolder
{
public:
    DataFolder()
    {
        QDir root(m_dir.path());
        for (const KitPart& part : referenceKits()) {
            const QString rel = QStringLiteral("manifests/%1/%1-%2.xml").arg(part.name(), part.checksumText());
            root.mkpath(QFileInfo(root.filePath(rel)).path());
            QFile::copy(referenceFile(rel), root.filePath(rel));
            // A kit file beside it, so that kit dependencies resolve.
            QFile manifest(root.filePath(rel));
            QString version = QStringLiteral("1.0.0");
            if (manifest.open(QIODevice::ReadOnly)) {
                const QRegularExpressionMatch m =
                    QRegularExpression(QStringLiteral("version=\"([0-9.]+)\"")).match(QString::fromUtf8(manifest.read(600)));
                if (m.hasMatch())
                    version = m.captured(1);
            }
            const QString kit =
                QStringLiteral("kits/%1/%1-%2-%3.kit").arg(part.name(), part.checksumText(), version);
            root.mkpath(QFileInfo(root.filePath(kit)).path());
            QFile kitFile(root.filePath(kit));
            if (kitFile.open(QIODevice::WriteOnly))
                kitFile.write("PK");
        }
        root.mkpath(QStringLiteral("manifests/zeltest"));
        QFile f(root.filePath(QStringLiteral("manifests/zeltest/zeltest-0badcafe.xml")));
        if (f.open(QIODevice::WriteOnly))
            f.write(zelTestManifest());
    }
    QString path() const { return m_dir.path(); }
    QList<KitPart> kits() const
    {
        QList<KitPart> parts = referenceKits();
        parts.append(KitPart(QStringLiteral("zeltest"), ZelTestChecksum, QString()));
        return parts;
    }

private:
    QTemporaryDir m_dir;
};

// Kit ids in DataFolder::kits().
enum KitIds { SysKit = 0, FuncKit = 7, LogicKit = 8, MathKit = 9, TypesKit = 10, ZelTestKit = 11 };
// Type ids in those kits.
enum TypeIds { AppType = 10, FolderType = 11, Add2Type = 0, RampType = 8, TaggedType = 0 };

// A file transfer whose end the test decides.
class FakeFileTransfer : public IFileTransfer
{
    Q_OBJECT

public:
    FakeFileTransfer(const QString& local, const QString& remote, QObject* parent)
        : IFileTransfer(parent)
        , localPath(local)
        , remotePath(remote)
    {
    }
    void put(const QString& content) override
    {
        method = QStringLiteral("p");
        buffer = content.toUtf8();
        started = true;
    }
    void put() override
    {
        method = QStringLiteral("p");
        started = true;
    }
    void get() override
    {
        method = QStringLiteral("g");
        started = true;
        if (failAtOnce)
            finish(QByteArray(), false);
    }
    bool close() override { return true; }

    // Ends the transfer as the commander does: report, then drop every connection.
    void finish(const QByteArray& data, bool completed)
    {
        emit transferDone(data, completed);
        disconnect(this, nullptr, nullptr, nullptr);
        done = true;
    }

    QString localPath;
    QString remotePath;
    QString method;
    QByteArray buffer;
    bool started = false;
    bool done = false;
    // A read that fails before get() returns, as on a closed session.
    bool failAtOnce = false;
};

// Records what the model asks of the controller.
class FakeCommander : public ISoxCommander
{
    Q_OBJECT

public:
    struct Read
    {
        quint16 id;
        char what;
        IDatagramListener* listener;
    };
    struct Subscription
    {
        char cmd;
        quint8 mask;
        QList<quint16> ids;
    };

    ~FakeCommander() override
    {
        for (const Read& r : qAsConst(reads))
            delete r.listener;
        for (const Read& r : qAsConst(answered))
            delete r.listener;
    }

    // Drops the reads not answered yet, with their listeners.
    void forgetReads()
    {
        for (const Read& r : qAsConst(reads))
            delete r.listener;
        reads.clear();
    }

    void readComp(quint16 compId, char what, IDatagramListener* listener) override
    {
        reads.append({compId, what, listener});
        sent.append(QStringLiteral("%1%2").arg(QLatin1Char(what)).arg(compId));
    }
    void readProp(quint16 compId, quint8 propId) override { propReads.append({compId, propId}); }
    void subscribe(const QList<IComponent*>& components, quint8 whatMask) override
    {
        doSubscribe('s', components, whatMask);
    }
    void unsubscribe(const QList<IComponent*>& components, quint8 whatMask) override
    {
        doSubscribe('u', components, whatMask);
    }
    IFileTransfer* createFileTransfer(const QString& localFilePath, const QString& remoteFilePath) override
    {
        if (refuseTransfers)
            return nullptr;
        auto* t = new FakeFileTransfer(localFilePath, remoteFilePath, this);
        t->failAtOnce = failTransfersAtOnce;
        transfers.append(t);
        return t;
    }

    FakeFileTransfer* lastTransfer() const { return transfers.isEmpty() ? nullptr : transfers.last().data(); }

    // Takes the oldest read off the queue; the caller answers it.
    Read takeRead()
    {
        Read r = reads.takeFirst();
        answered.append(r);
        return r;
    }

    QList<Read> reads;
    QList<Read> answered;
    QStringList sent;
    QList<QPair<quint16, quint8>> propReads;
    QList<Subscription> subscriptions;
    QList<QPointer<FakeFileTransfer>> transfers;
    bool refuseTransfers = false;
    bool failTransfersAtOnce = false;

private:
    void doSubscribe(char cmd, const QList<IComponent*>& components, quint8 mask)
    {
        if (components.size() > MaxSubscriptionCount)
            return;
        const QList<quint16> ids = selectForSubscription(components, mask, cmd == 's');
        if (!ids.isEmpty())
            subscriptions.append({cmd, mask, ids});
    }
};

// One component of the stand-in controller's application.
struct DeviceComponent
{
    quint8 kitId = 0;
    quint8 typeId = 0;
    QString name;
    quint16 parentId = NoParentId;
    QList<quint16> kids;
    QList<Link> links;
};

// A controller application that answers the reads of a FakeCommander in
// order, as the SOX decoders hand replies to the model.
class FakeDevice
{
public:
    FakeDevice(SedonaData* data, FakeCommander* commander)
        : m_data(data)
        , m_commander(commander)
    {
    }

    void add(quint16 id, quint8 kitId, quint8 typeId, const QString& name, quint16 parentId)
    {
        DeviceComponent c;
        c.kitId = kitId;
        c.typeId = typeId;
        c.name = name;
        c.parentId = parentId;
        comps.insert(id, c);
        if (parentId != NoParentId && comps.contains(parentId))
            comps[parentId].kids.append(id);
    }
    void link(quint16 fromId, quint8 fromSlot, quint16 toId, quint8 toSlot)
    {
        const Link l(fromId, fromSlot, toId, toSlot);
        comps[fromId].links.append(l);
        if (toId != fromId)
            comps[toId].links.append(l);
    }

    ComponentTreeInfo* treeInfo(quint16 id) const
    {
        const DeviceComponent& c = comps[id];
        return info(c.kitId, c.typeId, c.name, c.parentId, c.kids);
    }

    // Answers one read the way the decoders do; false when nothing is queued.
    bool answerNext()
    {
        if (m_commander->reads.isEmpty())
            return false;
        const FakeCommander::Read r = m_commander->takeRead();
        if (!comps.contains(r.id) || failing.contains(r.id)) {
            if (r.listener)
                r.listener->onDatagramError(0);
            return true;
        }
        IComponent* cached = m_data->component(r.id);
        // A subscribed section's answer is the device's, kept current.
        const auto mark = [cached](int section) {
            for (int mask = 1; mask <= AllSections; ++mask) {
                if ((mask & section) && cached->subscriptionCount(quint8(mask)) > 0) {
                    cached->markDeviceData(section);
                    return;
                }
            }
        };
        switch (r.what) {
        case 't':
            if (cached)
                cached->updateTreeInfo(treeInfo(r.id));
            else
                new Component(r.id, treeInfo(r.id), m_data);
            break;
        case 'c':
        case 'r':
            if (cached) {
                mark(r.what == 'r' ? Runtime : Config);
                cached->onPropertiesLoaded(r.what == 'r');
            }
            break;
        case 'l':
            if (cached) {
                QList<Link*> list;
                for (const Link& l : comps[r.id].links)
                    list.append(new Link(l));
                cached->updateLinks(list);
                mark(Links);
            }
            break;
        default:
            break;
        }
        return true;
    }

    // Answers until nothing is queued (bounded).
    int answerAll(int limit = 10000)
    {
        int n = 0;
        while (n < limit && answerNext())
            ++n;
        return n;
    }

    QMap<quint16, DeviceComponent> comps;
    QList<quint16> failing;

private:
    SedonaData* m_data;
    FakeCommander* m_commander;
};

// A device data store with the schema of DataFolder's kits.
struct Device
{
    Device()
    {
        commander = new FakeCommander;
        data = new SedonaData(commander);
        data->setSedonaDataDir(QDir(folder.path()));
        data->setKits(folder.kits());
        schemaBuilt = data->buildSchema();
        device = std::make_unique<FakeDevice>(data, commander);
    }
    ~Device()
    {
        device.reset();
        delete data;
        delete commander;
    }

    DataFolder folder;
    FakeCommander* commander = nullptr;
    SedonaData* data = nullptr;
    std::unique_ptr<FakeDevice> device;
    bool schemaBuilt = false;
};

} // namespace Model2Test
