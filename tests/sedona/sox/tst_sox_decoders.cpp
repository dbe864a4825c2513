// The SOX response decoders, the reply-listener registry and the file
// transfer's own bookkeeping, fed with payloads built here.

#include "dasp_test_support.h"

#include "datagram_listeners.h"
#include "file_transfer.h"
#include "sox_commander.h"
#include "sox_response.h"

#include "component.h"
#include "component_type.h"
#include "kit.h"
#include "link.h"
#include "schema.h"
#include "sedona_data.h"
#include "simvex_app.h"
#include "slot.h"
#include "value.h"

#include <QDataStream>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

using DaspTest::waitUntil;

namespace {
const QString DataDir = QStringLiteral(ZEL_APP_DIR "/sedona");

// Builds a payload field by field, big-endian as on the wire.
class Payload
{
public:
    Payload(char cmd, quint8 replyNum) { m_bytes.append(cmd).append(char(replyNum)); }
    Payload& u1(quint8 v) { m_bytes.append(char(v)); return *this; }
    Payload& u2(quint16 v) { m_bytes.append(char(v >> 8)).append(char(v & 0xFF)); return *this; }
    Payload& u4(quint32 v) { return u2(quint16(v >> 16)).u2(quint16(v & 0xFFFF)); }
    Payload& str(const QByteArray& text) { m_bytes.append(text).append('\0'); return *this; }
    Payload& f4(float f)
    {
        quint32 bits = 0;
        std::memcpy(&bits, &f, 4);
        return u4(bits);
    }
    QByteArray bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

int destroyedListeners = 0;

class CountingListener : public IDatagramListener
{
public:
    explicit CountingListener(std::function<void()> onResponse = {})
        : m_onResponse(std::move(onResponse))
    {
    }
    ~CountingListener() override { ++destroyedListeners; }
    void onDatagramResponded(quint8, char, const QByteArray&) override
    {
        ++responses;
        if (m_onResponse)
            m_onResponse();
    }
    void onDatagramError(quint8) override { ++errors; }
    int responses = 0;
    int errors = 0;

private:
    std::function<void()> m_onResponse;
};
} // namespace

class TestSoxDecoders : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SedonaData> m_data;
    quint8 m_typesKit = 0;
    quint8 m_writeFloat = 0;

    // A component of type types::WriteFloat under the application.
    QByteArray treePayload(quint16 compId, const QByteArray& name) const
    {
        return Payload('C', 1).u2(compId).u1('t').u1(m_typesKit).u1(m_writeFloat).str(name).u2(0).u1(0xFF).u1(2)
            .u2(40).u2(41).bytes();
    }
    // Config of a WriteFloat: meta, then in.
    static QByteArray configPayload(quint16 compId, quint32 meta, float in)
    {
        return Payload('C', 2).u2(compId).u1('c').u4(meta).f4(in).bytes();
    }
    static QByteArray linksPayload(quint16 compId)
    {
        return Payload('C', 3).u2(compId).u1('l').u2(30).u1(2).u2(compId).u1(1).u2(compId).u1(2).u2(50).u1(1)
            .u2(0xFFFF).bytes();
    }

    IComponent* ensureComponent(quint16 id)
    {
        if (!m_data->component(id)) {
            SoxReadCompResponse response(m_data.get());
            response.decode(treePayload(id, "point"));
        }
        return m_data->component(id);
    }

    static QList<QByteArray> cuts(const QByteArray& payload, int from)
    {
        QList<QByteArray> list;
        for (int n = from; n < payload.size(); ++n)
            list.append(payload.left(n));
        return list;
    }

private slots:
    void initTestCase()
    {
        m_data = std::make_unique<SedonaData>(nullptr);
        m_data->setSedonaDataDir(QDir(DataDir));
        QSignalSpy ready(m_data.get(), &ISedonaData::manifestDBReady);
        m_data->loadManifestDB();
        QVERIFY(ready.wait(10000));
        SimvexApp app{QDir(DataDir)};
        QString error;
        QVERIFY2(app.load(QStringLiteral(ZEL_APP_DIR "/Simvex/app.sax"), &error), qPrintable(error));
        m_data->setKits(app.kits());
        QVERIFY(m_data->buildSchema());
        Kit* types = m_data->schema()->kitByName(QStringLiteral("types"));
        QVERIFY(types);
        m_typesKit = quint8(types->id());
        m_writeFloat = quint8(types->type(QStringLiteral("WriteFloat"))->id());
    }

    // A tree reply cut anywhere fails and creates or changes nothing.
    void truncatedTreeChangesNothing()
    {
        const QByteArray full = treePayload(20, "alpha");
        for (const QByteArray& cut : cuts(full, 2)) {
            SoxReadCompResponse response(m_data.get());
            QVERIFY2(!response.decode(cut), cut.toHex().constData());
            QVERIFY(!m_data->component(20));
        }
        SoxReadCompResponse response(m_data.get());
        QVERIFY(response.decode(full));
        IComponent* c = m_data->component(20);
        QVERIFY(c);
        QCOMPARE(c->name(), QStringLiteral("alpha"));
        QCOMPARE(c->kidIds(), (QList<quint16>{40, 41}));
        QCOMPARE(c->componentType()->name(), QStringLiteral("WriteFloat"));
        // A later, cut tree event leaves the known component as it was.
        const QByteArray renamed = treePayload(20, "beta");
        for (const QByteArray& cut : cuts(renamed, 6)) {
            SoxReadCompResponse again(m_data.get());
            QVERIFY(!again.decode(cut));
            QCOMPARE(c->name(), QStringLiteral("alpha"));
            QCOMPARE(c->kidIds(), (QList<quint16>{40, 41}));
        }
    }

    // Only the device's own replies and events to a subscribed component
    // mark a section as the device's; values put in by other means (an
    // application file) do not, nor does a reply cut short or one that no
    // subscription keeps current; the mark goes with the last subscription
    // of the section.
    void deviceDataComesOnlyFromTheDevice()
    {
        IComponent* c = ensureComponent(22);
        QVERIFY(c);
        QSignalSpy told(c, &IComponent::deviceDataRead);
        c->lookupValue(QStringLiteral("in"))->setVariant(75.0);
        c->onPropertiesLoaded(false);
        QVERIFY(!c->hasDeviceData(Config));
        SoxReadCompResponse unsubscribed(m_data.get());
        QVERIFY(unsubscribed.decode(configPayload(22, 0x03040001, 12.5f)));
        QVERIFY(!c->hasDeviceData(Config));
        c->addSubscription(AllSections);
        SoxReadCompResponse cut(m_data.get());
        QVERIFY(!cut.decode(configPayload(22, 0x03040001, 12.5f).left(8)));
        QVERIFY(!c->hasDeviceData(Config));
        QCOMPARE(told.count(), 0);
        SoxReadCompResponse config(m_data.get());
        QVERIFY(config.decode(configPayload(22, 0x03040001, 12.5f)));
        QVERIFY(c->hasDeviceData(Config));
        QVERIFY(!c->hasDeviceData(Runtime));
        QVERIFY(!c->hasDeviceData(Props));
        QCOMPARE(told.count(), 1);
        QCOMPARE(told.last().at(1).toInt(), int(Config));
        SoxReadCompResponse links(m_data.get());
        QVERIFY(links.decode(linksPayload(22)));
        QVERIFY(c->hasDeviceData(Links));
        // Subscribed twice, released once: still kept current.
        c->addSubscription(AllSections);
        c->removeSubscription(AllSections);
        QVERIFY(c->hasDeviceData(Config | Links));
        c->removeSubscription(AllSections);
        QVERIFY(!c->hasDeviceData(Config));
        QVERIFY(!c->hasDeviceData(Links));
    }

    // A value cut in the middle fails the reply; the cache keeps its values.
    void truncatedPropertiesChangeNothing()
    {
        IComponent* c = ensureComponent(21);
        QVERIFY(c);
        SoxReadCompResponse first(m_data.get());
        QVERIFY(first.decode(configPayload(21, 0x03040001, 12.5f)));
        QCOMPARE(c->lookupValue(QStringLiteral("in"))->toVariant().toDouble(), 12.5);
        QCOMPARE(ISoxCommander::parseMeta(c->lookupValue(QStringLiteral("meta"))), QPoint(3, 4));
        const QByteArray next = configPayload(21, 0x07080001, 99.0f);
        // Cuts inside the meta value and inside the in value.
        for (int n : {6, 7, 8, 10, 11, 12}) {
            SoxReadCompResponse response(m_data.get());
            QVERIFY2(!response.decode(next.left(n)), qPrintable(QString::number(n)));
            QCOMPARE(c->lookupValue(QStringLiteral("in"))->toVariant().toDouble(), 12.5);
            QCOMPARE(ISoxCommander::parseMeta(c->lookupValue(QStringLiteral("meta"))), QPoint(3, 4));
        }
        SoxReadCompResponse whole(m_data.get());
        QVERIFY(whole.decode(next));
        QCOMPARE(c->lookupValue(QStringLiteral("in"))->toVariant().toDouble(), 99.0);
        // A single property reply cut short changes nothing either.
        const quint8 inId = quint8(c->lookupSlot(QStringLiteral("in"))->id());
        const QByteArray prop = Payload('R', 4).u2(21).u1(inId).u1('f').f4(5.0f).bytes();
        for (const QByteArray& cut : cuts(prop, 2)) {
            SoxReadPropResponse response(m_data.get());
            QVERIFY(!response.decode(cut));
            QCOMPARE(c->lookupValue(QStringLiteral("in"))->toVariant().toDouble(), 99.0);
        }
        SoxReadPropResponse response(m_data.get());
        QVERIFY(response.decode(prop));
        QCOMPARE(c->lookupValue(QStringLiteral("in"))->toVariant().toDouble(), 5.0);
    }

    // A links reply that ends before its end marker keeps the previous links.
    void truncatedLinksKeepThePreviousLinks()
    {
        IComponent* c = ensureComponent(22);
        QVERIFY(c);
        const QByteArray full = linksPayload(22);
        SoxReadCompResponse first(m_data.get());
        QVERIFY(first.decode(full));
        QCOMPARE(c->links().size(), 2);
        const QByteArray other = Payload('C', 5).u2(22).u1('l').u2(0xFFFF).bytes();
        for (const QByteArray& cut : cuts(linksPayload(22), 6)) {
            SoxReadCompResponse response(m_data.get());
            QVERIFY(!response.decode(cut));
            QCOMPARE(c->links().size(), 2);
        }
        SoxReadCompResponse empty(m_data.get());
        QVERIFY(empty.decode(other));
        QCOMPARE(c->links().size(), 0);
    }

    // Tree replies that would make a component its own ancestor, or another
    // impossible tree, are dropped; the last reply of each row is the bad one.
    // The components made on the way are then deleted, which must end.
    void impossibleTreesAreDropped_data()
    {
        // Each reply: component id, parent id, kid ids.
        using Reply = QList<quint16>;
        QTest::addColumn<QList<Reply>>("replies");
        QTest::newRow("own parent") << QList<Reply>{{100, 100}};
        QTest::newRow("own child") << QList<Reply>{{100, NoParentId, 100}};
        QTest::newRow("application as a child") << QList<Reply>{{100, NoParentId, 0}};
        QTest::newRow("child listed twice") << QList<Reply>{{100, NoParentId, 101, 101}};
        QTest::newRow("parent as a child") << QList<Reply>{{100, NoParentId, 101}, {101, 100, 100}};
        QTest::newRow("cycle through parent ids")
            << QList<Reply>{{100, 102}, {101, 100}, {102, 101}};
        QTest::newRow("cycle through kid lists")
            << QList<Reply>{{100, 5, 101}, {101, 6, 102}, {102, 7, 100}};
        QTest::newRow("kid is an ancestor") << QList<Reply>{{100, NoParentId, 101}, {101, 100, 102}, {102, 101, 100}};
    }
    void impossibleTreesAreDropped()
    {
        using Reply = QList<quint16>;
        QFETCH(QList<Reply>, replies);
        auto payload = [this](const Reply& r) {
            Payload p('C', 1);
            p.u2(r.at(0)).u1('t').u1(m_typesKit).u1(m_writeFloat).str("c" + QByteArray::number(r.at(0)))
                .u2(r.at(1)).u1(0xFF).u1(quint8(r.size() - 2));
            for (int i = 2; i < r.size(); ++i)
                p.u2(r.at(i));
            return p.bytes();
        };
        QList<quint16> made;
        for (int i = 0; i < replies.size(); ++i) {
            const Reply& r = replies.at(i);
            SoxReadCompResponse response(m_data.get());
            QVERIFY(response.decode(payload(r)));
            if (i + 1 < replies.size()) {
                QVERIFY(m_data->component(r.at(0)));
                made.append(r.at(0));
            } else {
                QVERIFY2(!m_data->component(r.at(0)) || made.contains(r.at(0)), "the bad reply made a component");
            }
        }
        // The components made before keep what they had.
        for (int i = 0; i + 1 < replies.size(); ++i)
            QCOMPARE(m_data->component(replies.at(i).at(0))->kidIds(), replies.at(i).mid(2));
        m_data->removeComponents(made);
        for (quint16 id : made)
            QVERIFY(!m_data->component(id));
    }

    // The controller gives a deleted component's id to the next one added,
    // here under another parent (a block moved into a folder), and the add's
    // reply and the tree events of the two changes reach the session in any
    // order: the cache ends as the controller is, the new component cached
    // under its new parent and the old parent without it.
    void reusedIdFollowsTheController_data()
    {
        QTest::addColumn<QByteArray>("order");
        // A: the add's reply; P: the old parent's tree without the id; Q: the
        // new parent's tree with it.
        QByteArray order("APQ");
        do
            QTest::newRow(order.constData()) << order;
        while (std::next_permutation(order.begin(), order.end()));
    }
    void reusedIdFollowsTheController()
    {
        QFETCH(QByteArray, order);
        constexpr quint16 P = 160;
        constexpr quint16 Q = 161;
        constexpr quint16 X = 162;
        constexpr quint16 Kid = 163;
        auto tree = [this](quint16 id, const QByteArray& name, quint16 parent, const QList<quint16>& kids) {
            Payload p('e', 0xFF);
            p.u2(id).u1('t').u1(m_typesKit).u1(m_writeFloat).str(name).u2(parent).u1(0xFF).u1(quint8(kids.size()));
            for (quint16 kid : kids)
                p.u2(kid);
            SoxReadCompResponse response(m_data.get());
            return response.decode(p.bytes());
        };
        QVERIFY(tree(P, "p", NoParentId, {X}));
        QVERIFY(tree(Q, "q", NoParentId, {}));
        QVERIFY(tree(X, "old", P, {Kid}));
        QVERIFY(tree(Kid, "kid", X, {}));
        QPointer<IComponent> old = m_data->component(X);
        for (char step : order) {
            switch (step) {
            case 'A': {
                AddComponentListener listener(0, 0, m_typesKit, m_writeFloat, Q, QStringLiteral("fresh"), m_data.get());
                listener.onDatagramResponded(7, 'A', Payload('A', 7).u2(X).bytes());
                break;
            }
            case 'P':
                QVERIFY(tree(P, "p", NoParentId, {}));
                break;
            case 'Q':
                QVERIFY(tree(Q, "q", NoParentId, {X}));
                break;
            }
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        IComponent* fresh = m_data->component(X);
        QVERIFY2(fresh, "the new component is not cached");
        QCOMPARE(fresh->name(), QStringLiteral("fresh"));
        QCOMPARE(fresh->parentId(), Q);
        QVERIFY(fresh->kidIds().isEmpty());
        QVERIFY(!old);
        QVERIFY2(!m_data->component(Kid), "the deleted component's kid stays cached");
        QVERIFY(m_data->component(P)->childComponents().isEmpty());
        QCOMPARE(m_data->component(Q)->childComponents(), QList<IComponent*>{fresh});
        m_data->removeComponents({P, Q});
        QVERIFY(!m_data->component(X));
    }

    // Version replies cut short store nothing.
    void truncatedVersionRepliesStoreNothing_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<char>("kind");
        QTest::newRow("V") << Payload('V', 1).u1(2).str("sys").u4(0x11).str("func").u4(0x22).bytes() << 'V';
        QTest::newRow("Y") << Payload('Y', 1).str("plat-x").u1(3).str("1.0").str("2.0").u1(1).str("k").str("v").bytes()
                           << 'Y';
        QTest::newRow("X f") << Payload('X', 1).u1('V').u1('f').str("plat-x").u1(3).u1(1).str("k").str("v").u1(2)
                                    .u1(0).u1(2).str("sys").u4(0x11).str("1.0").str("func").u4(0x22).str("2.0")
                                    .bytes()
                             << 'X';
    }
    void truncatedVersionRepliesStoreNothing()
    {
        QFETCH(QByteArray, payload);
        QFETCH(char, kind);
        const QList<KitPart> kits{KitPart(QStringLiteral("sys"), 0x11, QString()),
                                  KitPart(QStringLiteral("func"), 0x22, QString())};
        SedonaData data(nullptr);
        data.setKits(kits);
        data.setPlatformId(QStringLiteral("before"));
        const QString versionBefore = data.kits().at(0).version().toString();
        auto decodeWith = [&data, kind](const QByteArray& bytes) {
            if (kind == 'V')
                return SoxVersionResponse(&data).decode(bytes);
            if (kind == 'Y')
                return SoxVersionMoreResponse(&data).decode(bytes);
            return SoxXResponse(&data).decode(bytes);
        };
        for (const QByteArray& cut : cuts(payload, 2)) {
            QVERIFY2(!decodeWith(cut), cut.toHex().constData());
            QCOMPARE(data.platformId(), QStringLiteral("before"));
            QCOMPARE(data.kits().size(), 2);
            QCOMPARE(data.kits().at(0).version().toString(), versionBefore);
            QVERIFY(data.dataPairs().isEmpty());
        }
        QVERIFY(decodeWith(payload));
        if (kind != 'V') {
            QCOMPARE(data.platformId(), QStringLiteral("plat-x"));
            QCOMPARE(data.dataPairs().value(QStringLiteral("k")), QStringLiteral("v"));
        }
        QCOMPARE(data.kits().size(), 2);
        QCOMPARE(data.kits().at(1).name(), QStringLiteral("func"));
    }

    // A kit list part outside the list, or one that does not advance, fails
    // the version sequence instead of writing past the list or asking forever.
    void kitListPartsAreBounded_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("complete");
        auto part = [](quint8 total, quint8 start, quint8 count) {
            Payload p('X', 1);
            p.u1('V').u1('v').u1(total).u1(start).u1(count);
            for (int i = 0; i < count; ++i)
                p.str("kit" + QByteArray::number(start + i)).u4(quint32(i)).str("1.0");
            return p.bytes();
        };
        QTest::newRow("whole list") << part(2, 0, 2) << true << true;
        QTest::newRow("first part") << part(3, 0, 2) << true << false;
        QTest::newRow("beyond the list") << part(2, 1, 2) << false << true;
        QTest::newRow("no progress") << part(3, 0, 0) << false << true;
        QTest::newRow("start past the end") << part(2, 3, 0) << false << true;
    }
    void kitListPartsAreBounded()
    {
        QFETCH(QByteArray, payload);
        QFETCH(bool, ok);
        QFETCH(bool, complete);
        SedonaData data(nullptr);
        SoxXResponse response(&data);
        QCOMPARE(response.decode(payload), ok);
        QCOMPARE(response.kitListFailed, !ok);
        if (ok)
            QCOMPARE(response.complete, complete);
        else
            QVERIFY(data.kits().isEmpty() || data.kits().size() == int(quint8(payload.at(4))));
    }

    // Device errors are recognised by their text.
    void errorReplies()
    {
        SoxResponse notFound(nullptr);
        QVERIFY(!notFound.decode(QByteArray("!\x05not found\0", 12)));
        QVERIFY(notFound.notFound);
        SoxResponse badCmd(nullptr);
        QVERIFY(!badCmd.decode(QByteArray("!\x06" "bad cmd\0", 10)));
        QVERIFY(badCmd.badCmd);
        SoxResponse cut(nullptr);
        QVERIFY(!cut.decode(QByteArray("!")));
    }

    // The registry deletes a listener once its reply has been handled, and
    // only after its callback has returned; one it cannot hold is deleted.
    void listenersAreFreed()
    {
        DatagramListeners* registry = DatagramListeners::instance();
        destroyedListeners = 0;
        auto* listener = new CountingListener();
        registry->registerListener(900, 3, listener);
        registry->ackListener(900, 3);
        QCOMPARE(destroyedListeners, 0);
        QCOMPARE(registry->pendingCount(900, 3), 1);
        registry->runListener(900, 3, 'C', QByteArray("C\x03"));
        QCOMPARE(destroyedListeners, 1);
        QCOMPARE(registry->pendingCount(900, 3), 0);

        // Reply number 255 is never used: the listener is not kept.
        registry->registerListener(900, 255, new CountingListener());
        QCOMPARE(destroyedListeners, 2);

        // A callback that ends its own session still runs to its end.
        bool finished = false;
        CountingListener* self = nullptr;
        self = new CountingListener([&] {
            registry->removeSession(901);
            QCOMPARE(self->responses, 1);
            finished = true;
        });
        registry->registerListener(901, 7, self);
        registry->registerListener(901, 8, new CountingListener());
        registry->runListener(901, 7, 'W', QByteArray("W\x07"));
        QVERIFY(finished);
        QCOMPARE(destroyedListeners, 4);
        QCOMPARE(registry->pendingCount(901, 8), 0);

        // Errors go to onDatagramError; replies are matched first in, first out.
        int firstErrors = 0;
        int secondResponses = 0;
        class Recorder : public CountingListener
        {
        public:
            Recorder(int* errors, int* responses)
                : m_errors(errors)
                , m_responses(responses)
            {
            }
            void onDatagramError(quint8) override { ++*m_errors; }
            void onDatagramResponded(quint8, char, const QByteArray&) override { ++*m_responses; }

        private:
            int* m_errors;
            int* m_responses;
        };
        int unused = 0;
        registry->registerListener(902, 1, new Recorder(&firstErrors, &unused));
        registry->registerListener(902, 1, new Recorder(&unused, &secondResponses));
        registry->runListener(902, 1, '!', QByteArray("!\x01x\0", 4));
        QCOMPARE(firstErrors, 1);
        QCOMPARE(secondResponses, 0);
        QCOMPARE(registry->pendingCount(902, 1), 1);
        registry->runListener(902, 1, 'W', QByteArray("W\x01"));
        QCOMPARE(secondResponses, 1);
        QCOMPARE(unused, 0);
        QCOMPARE(destroyedListeners, 6);
    }

    // Requests carry the next reply number, 0..254, and the documented fields.
    void requestNumbersWrap()
    {
        SoxCommander commander(nullptr);
        for (int i = 0; i < 254; ++i)
            commander.prepareRequest('c');
        QCOMPARE(commander.prepareRequest('c'), QByteArray("c\xFE"));
        QCOMPARE(commander.prepareRequest('r'), QByteArray("r\x00", 2));
        QCOMPARE(commander.nextReplyNum(), quint8(1));
        QCOMPARE(ISoxCommander::buildMeta(3, 4), quint32(0x03040001));
        QCOMPARE(ISoxCommander::buildMeta(300, -2), quint32(0xFF000001));
        QCOMPARE(ISoxCommander::parseMeta(0x03040001u), QPoint(3, 4));
        QCOMPARE(SoxCommander::maskToString(0x0F), QStringLiteral("Tree,Config,Runtime,Links"));
        QCOMPARE(SoxCommander::maskToString(0xFF), QStringLiteral("AllTree"));
    }

    // The get side of a transfer: chunks are counted by number, and chunks of
    // the wrong length, with missing bytes or out of range are refused.
    void chunksAreCountedByNumber()
    {
        QTemporaryDir dir;
        const QString local = dir.filePath(QStringLiteral("copy.bin"));
        FileTransfer transfer(local, QStringLiteral("/app.sab"), nullptr);
        QSignalSpy done(&transfer, &IFileTransfer::transferDone);
        transfer.get();
        QByteArray open = Payload('F', 1).u4(10).u2(4).u1(0).bytes().mid(2);
        QDataStream openStream(open);
        QVERIFY(transfer.handleFileOpenResponse(openStream));
        QCOMPARE(transfer.numOfChunks(), 3u);
        auto chunk = [&transfer](quint16 num, quint16 length, const QByteArray& bytes) {
            QByteArray payload = Payload('k', 0xFF).u2(num).u2(length).bytes().mid(2) + bytes;
            QDataStream in(payload);
            return transfer.handleFileChunkResponse(in);
        };
        QVERIFY(chunk(0, 4, "abcd"));
        QVERIFY(chunk(0, 4, "abcd"));
        QCOMPARE(transfer.transferedChunks(), 1u);
        QVERIFY(!chunk(1, 5, "efghi"));  // longer than a chunk
        QVERIFY(!chunk(1, 4, "ef"));     // bytes missing
        QVERIFY(!chunk(2, 4, "ijkl"));   // the last chunk holds the remaining 2
        QVERIFY(chunk(2, 2, "ij"));
        QCOMPARE(transfer.transferedChunks(), 2u);
        // A repeated chunk did not complete the file: it still has a hole.
        transfer.onFileClosed();
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.at(0).at(1).toBool(), false);
        QVERIFY(!QFile::exists(local));
    }

    void completeGetWritesTheLocalFile()
    {
        QTemporaryDir dir;
        const QString local = dir.filePath(QStringLiteral("copy.bin"));
        FileTransfer transfer(local, QStringLiteral("/app.sab"), nullptr);
        QSignalSpy done(&transfer, &IFileTransfer::transferDone);
        QSignalSpy progress(&transfer, &IFileTransfer::transferProgress);
        transfer.get();
        QByteArray open = Payload('F', 1).u4(6).u2(4).u1(0).bytes().mid(2);
        QDataStream openStream(open);
        QVERIFY(transfer.handleFileOpenResponse(openStream));
        for (const QByteArray& payload : {Payload('k', 0xFF).u2(1).u2(2).bytes().mid(2) + "ef",
                                          Payload('k', 0xFF).u2(0).u2(4).bytes().mid(2) + "abcd"}) {
            QDataStream in(payload);
            QVERIFY(transfer.handleFileChunkResponse(in));
        }
        QCOMPARE(progress.size(), 2);
        QCOMPARE(progress.last().at(0).toInt(), 100);
        transfer.onFileClosed();
        QCOMPARE(done.at(0).at(1).toBool(), true);
        QCOMPARE(done.at(0).at(0).toByteArray(), QByteArray("abcdef"));
        QFile file(local);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("abcdef"));
    }

    // An open reply that is cut short, gives a negative size, or a local file
    // that cannot be written: the transfer reports failure.
    void failuresAreReported_data()
    {
        QTest::addColumn<QByteArray>("open");
        QTest::addColumn<bool>("unwritable");
        QTest::newRow("cut short") << Payload('F', 1).u2(0).bytes().mid(2) << false;
        QTest::newRow("negative size") << Payload('F', 1).u4(0xFFFFFFF0u).u2(4).u1(0).bytes().mid(2) << false;
        QTest::newRow("local file unwritable") << Payload('F', 1).u4(2).u2(4).u1(0).bytes().mid(2) << true;
        // More bytes than 65536 chunks carry: refused before anything is set aside.
        QTest::newRow("size beyond the chunks") << Payload('F', 1).u4(0x40001u).u2(4).u1(0).bytes().mid(2) << false;
        QTest::newRow("2 GB announced") << QByteArray("\x7f\xff\xff\xff\x00\x00\x65", 7) << false;
    }
    void failuresAreReported()
    {
        QFETCH(QByteArray, open);
        QFETCH(bool, unwritable);
        QTemporaryDir dir;
        const QString local = unwritable ? dir.filePath(QStringLiteral("missing/dir/copy.bin"))
                                         : dir.filePath(QStringLiteral("copy.bin"));
        FileTransfer transfer(local, QStringLiteral("/app.sab"), nullptr);
        QSignalSpy done(&transfer, &IFileTransfer::transferDone);
        transfer.get();
        QDataStream openStream(open);
        const bool opened = transfer.handleFileOpenResponse(openStream);
        QCOMPARE(opened, unwritable);
        QVERIFY(transfer.buffer().capacity() < (1 << 20));
        QVERIFY(transfer.numOfChunks() <= 0x10000u);
        if (opened) {
            QByteArray payload = Payload('k', 0xFF).u2(0).u2(2).bytes().mid(2) + "ab";
            QDataStream in(payload);
            QVERIFY(transfer.handleFileChunkResponse(in));
        }
        transfer.onFileClosed();
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.at(0).at(1).toBool(), false);
    }
};

QTEST_MAIN(TestSoxDecoders)
#include "tst_sox_decoders.moc"
