/*
 * Exercises the two halves of a sliding-window protocol without a network or a real session. A
 * SendWindow writes into a FakeLink, which records the raw datagrams and the acknowledged sequence
 * numbers, so a test can post messages, feed in an acknowledgement and compare both lists. A
 * ReceiveWindow is driven directly with messages built on the stack, and its base, bitmap, pending
 * flag and released payloads are checked. Sequence numbers are 16 bits wide and wrap, so several
 * cases straddle 0xFFFF and 0. A SendWindow must be reset() before it accepts messages, and a
 * ReceiveWindow needs init() with the first expected number.
 */
#include "dasp_test_support.h"
#include "dasp_window.h"

#include <QtTest>

namespace {

// Stands in for the session behind a SendWindow. With receiveWindow left null, attachAck() returns
// false and outgoing messages carry no acknowledgement, which keeps the send tests independent of
// the receiving side. The acked list keeps the order of the reports, so tests can check order as
// well as content.
class FakeLink : public DaspLink
{
public:
    ReceiveWindow* receiveWindow = nullptr;
    QList<QByteArray> writes;
    QList<quint16> acked;
    void writeDatagram(const QByteArray& bytes) override { writes.append(bytes); }
    bool attachAck(DaspMessage* message) override { return receiveWindow ? receiveWindow->attachAck(message) : false; }
    void reportAcknowledged(const DaspMessage& message) override { acked.append(message.seqNum()); }
};

DaspMessage* datagram(quint16 seq, int replyNum = 0)
{
    auto* m = new DaspMessage(1, seq, Dasp::Datagram);
    m->setPayload(QByteArray("c") + char(replyNum));
    return m;
}

// Decodes the recorded bytes again, so the numbers compared are those that were really encoded for
// the wire, in writing order.
QList<quint16> seqs(const QList<QByteArray>& writes)
{
    QList<quint16> out;
    for (const QByteArray& w : writes)
        out.append(DaspTest::decoded(w)->seqNum());
    return out;
}

} // namespace

class TestDaspWindows : public QObject
{
    Q_OBJECT
private slots:
    void fortyPostsThroughWindowOf31();
    void ackCoversAllButTheNext10001();
    void ackAcrossWrap();
    void ackMoreByteWise();
    void ackMoreBitmap32();
    void receiveWindow_data();
    void receiveWindow();
    void receiveAcrossWrapFillsGap();
    void payloadsHandedOnInOrder();
    void ackWaitsForRoom();
    void ackMoreSentAsBigEndianBitmap();
    void retriesThenGivesUp();
    void longQueueWarningIsPaced();
    void closedWindowSendsNothing();
};

void TestDaspWindows::fortyPostsThroughWindowOf31()
{
    FakeLink link;
    SendWindow w(&link);
    w.reset();
    w.setWindowSize(31);
    for (int i = 0; i < 40; ++i)
        w.postMessage(datagram(quint16(100 + i), i));
    // Numbers 100 to 130 fill the window and 131 to 139 wait. pendingCount() covers both groups,
    // 31 + 9 = 40, while queuedCount() covers only those not yet written.
    QCOMPARE(link.writes.size(), 31);
    QCOMPARE(w.queuedCount(), 9);
    QCOMPARE(w.pendingCount(), 40);

    // An acknowledgement is cumulative: 104 settles 100 to 104 and frees five places, so the
    // following send may go up to 104 + 31 = 135.
    w.ackMessage(104, QByteArray());
    QCOMPARE(link.acked, (QList<quint16>{100, 101, 102, 103, 104}));
    w.trySendMessage();
    QCOMPARE(link.writes.size(), 36);
    QCOMPARE(seqs(link.writes.mid(31)), (QList<quint16>{131, 132, 133, 134, 135}));
    QCOMPARE(w.queuedCount(), 4);
    QCOMPARE(w.sentCount(), quint64(36));
    QCOMPARE(w.resentCount(), quint64(0));

    // Acknowledging again reports nothing twice.
    w.ackMessage(104, QByteArray());
    QCOMPARE(link.acked.size(), 5);
}

void TestDaspWindows::ackCoversAllButTheNext10001()
{
    FakeLink link;
    SendWindow w(&link);
    w.reset();
    // With 5 acknowledged, the 10001 numbers from 6 to 10006 count as still ahead, and every other
    // number counts as already covered. So 7 and 10006 stay pending, while 0xFFF0 (before the
    // wrap) and 10007 are reported.
    w.postMessage(datagram(0xFFF0));
    w.postMessage(datagram(7));
    w.postMessage(datagram(6 + 10000));
    w.postMessage(datagram(6 + 10001));
    w.ackMessage(5, QByteArray());
    QCOMPARE(link.acked, (QList<quint16>{0xFFF0, 6 + 10001}));
    QCOMPARE(w.pendingCount(), 2);
}

void TestDaspWindows::ackAcrossWrap()
{
    FakeLink link;
    SendWindow w(&link);
    w.reset();
    for (quint16 s : {quint16(0xFFFE), quint16(0xFFFF), quint16(0), quint16(1), quint16(2)})
        w.postMessage(datagram(s));
    w.ackMessage(0xFFFF, QByteArray::fromHex("04")); // bit 2: sequence number 1
    QCOMPARE(link.acked, (QList<quint16>{0xFFFE, 0xFFFF, 1}));
    // The second acknowledgement covers 0, 1 and 2, but 1 was already settled through the bitmap,
    // so only 0 and 2 are added to the reports.
    w.ackMessage(2, QByteArray());
    QCOMPARE(link.acked, (QList<quint16>{0xFFFE, 0xFFFF, 1, 0, 2}));
    QCOMPARE(w.pendingCount(), 0);
}

void TestDaspWindows::ackMoreByteWise()
{
    FakeLink link;
    SendWindow w(&link, AckMoreForm::ByteWise);
    w.reset();
    for (quint16 s = 10; s <= 13; ++s)
        w.postMessage(datagram(s));
    w.postMessage(datagram(9 + 8 + 1)); // bit 1 of the second byte
    // Bit n of byte k stands for the acknowledged number + 8k + n, with the lowest bit first. The
    // second byte, 02, therefore gives 9 + 8 + 1 = 18.
    w.ackMessage(9, QByteArray::fromHex("0a02")); // bits 1 and 3: 10 and 12; then 18
    QCOMPARE(link.acked, (QList<quint16>{10, 12, 18}));

    FakeLink link2;
    SendWindow w2(&link2, AckMoreForm::ByteWise);
    w2.reset();
    for (quint16 s = 10; s <= 13; ++s)
        w2.postMessage(datagram(s));
    // Bit 0 stands for the acknowledged number itself, here 10, so 05 adds only bit 2, which is
    // 12. Numbers 11 and 13 stay pending.
    w2.ackMessage(10, QByteArray::fromHex("05"));
    QCOMPARE(link2.acked, (QList<quint16>{10, 12}));
}

void TestDaspWindows::ackMoreBitmap32()
{
    FakeLink link;
    SendWindow w(&link, AckMoreForm::Bitmap32);
    w.reset();
    for (quint16 s = 10; s <= 13; ++s)
        w.postMessage(datagram(s));
    w.postMessage(datagram(9 + 25));
    // The four bytes are one big-endian number, 0x0200000a, so the high bits come first: bit 25
    // sits in the first byte and gives 9 + 25 = 34.
    w.ackMessage(9, QByteArray::fromHex("0200000a")); // bits 1, 3 and 25
    QCOMPARE(link.acked, (QList<quint16>{10, 12, 34}));
}

// The base is the last number received without a gap, so init(10) starts it at 9. The window
// reaches from there to base + 31: 40 is accepted but leaves the base at 9 because 10 is missing,
// and 50 is refused. An acknowledgement is pending in every row, even where the message was
// refused.
void TestDaspWindows::receiveWindow_data()
{
    QTest::addColumn<int>("first");        // -1: never initialised
    QTest::addColumn<QList<int>>("seqs");  // received in this order
    QTest::addColumn<QList<bool>>("accepted");
    QTest::addColumn<int>("base");
    QTest::addColumn<bool>("ackPendingAfter");

    QTest::newRow("before init") << -1 << QList<int>{0} << QList<bool>{false} << 0xFFFF << true;
    QTest::newRow("welcome 0, datagram 0") << 0 << QList<int>{0} << QList<bool>{true} << 0 << true;
    QTest::newRow("welcome 0xffff, in order across the wrap")
        << 0xFFFF << QList<int>{0xFFFF, 0} << QList<bool>{true, true} << 0 << true;
    QTest::newRow("gap then fill") << 10 << QList<int>{12, 11, 10} << QList<bool>{true, true, true} << 12 << true;
    QTest::newRow("re-sent at or below the base") << 10 << QList<int>{10, 10, 9} << QList<bool>{true, false, false}
                                                  << 10 << true;
    QTest::newRow("40 beyond the base") << 10 << QList<int>{10 + 40} << QList<bool>{false} << 9 << true;
    QTest::newRow("last in the window") << 10 << QList<int>{9 + 31} << QList<bool>{true} << 9 << true;
}

void TestDaspWindows::receiveWindow()
{
    QFETCH(int, first);
    QFETCH(QList<int>, seqs);
    QFETCH(QList<bool>, accepted);
    QFETCH(int, base);
    QFETCH(bool, ackPendingAfter);
    ReceiveWindow r;
    // The row with -1 skips init(), which checks that an uninitialised window refuses everything
    // and reports base 0xFFFF.
    if (first >= 0)
        r.init(quint16(first), 512, 31);
    for (int i = 0; i < seqs.size(); ++i) {
        DaspMessage m(1, quint16(seqs.at(i)), Dasp::Datagram);
        QCOMPARE(r.receive(&m), accepted.at(i));
    }
    QCOMPARE(int(r.base()), base);
    QCOMPARE(r.isAckPending(), ackPendingAfter);
}

void TestDaspWindows::receiveAcrossWrapFillsGap()
{
    ReceiveWindow r;
    r.init(0xFFFF, 512, 31); // base 0xFFFE
    DaspMessage one(1, 1, Dasp::Datagram);
    QVERIFY(r.receive(&one));
    // Bit 0 is set for the base itself, and number 1 lies three past 0xFFFE across the wrap, which
    // sets bit 3.
    QCOMPARE(r.bitmap(), quint32(1 | 8));
    // A duplicate within the window leaves the acknowledgement state alone.
    DaspMessage probe(1, 0xFFFF, Dasp::KeepAlive);
    // Attaching clears the pending flag; without this step the check after the duplicate could not
    // tell whether the duplicate had set it.
    r.attachAck(&probe);
    QVERIFY(!r.isAckPending());
    QVERIFY(!r.receive(&one));
    QVERIFY(!r.isAckPending());

    DaspMessage ffff(1, 0xFFFF, Dasp::Datagram), zero(1, 0, Dasp::Datagram);
    QVERIFY(r.receive(&ffff));
    QVERIFY(r.receive(&zero));
    // Filling 0xFFFF and 0 joins them to the 1 received earlier, so the base moves by three at
    // once and only its own bit remains.
    QCOMPARE(r.base(), quint16(1));
    QCOMPARE(r.bitmap(), quint32(1));
}

void TestDaspWindows::payloadsHandedOnInOrder()
{
    ReceiveWindow r;
    r.init(0xFFFE, 512, 31);
    // The message is destroyed when put() returns, so payloads taken later must be held by the
    // window itself, independent of the message.
    auto put = [&r](quint16 seq, const char* payload) {
        DaspMessage m(1, seq, Dasp::Datagram);
        m.setPayload(payload);
        return r.receive(&m);
    };
    QVERIFY(put(0, "c"));
    QVERIFY(put(0xFFFF, "b"));
    QVERIFY(!put(0, "c again"));
    // Nothing is released while 0xFFFE is missing. Its arrival releases all three payloads
    // together, and the refused duplicate has not replaced the first "c".
    QVERIFY(r.takeInOrder().isEmpty());
    QVERIFY(put(0xFFFE, "a"));
    QCOMPARE(r.takeInOrder(), (QList<QByteArray>{"a", "b", "c"}));
    QVERIFY(r.takeInOrder().isEmpty());
    QVERIFY(put(1, "d"));
    QCOMPARE(r.takeInOrder(), (QList<QByteArray>{"d"}));
}

void TestDaspWindows::ackWaitsForRoom()
{
    ReceiveWindow r;
    r.init(5, 512, 31);
    DaspMessage big(1, 1, Dasp::Datagram);
    // 505 payload bytes make a message of 510, which leaves 2 of the 512 bytes given to init().
    // That is too little for the ACK header, so the acknowledgement must stay pending for a later,
    // smaller message.
    big.setPayload(QByteArray(505, 'x'));
    QCOMPARE(big.size(), 510);
    QVERIFY(!r.attachAck(&big));
    QVERIFY(!big.hasHeader(Dasp::Ack));
    QVERIFY(r.isAckPending());
    DaspMessage small(1, 2, Dasp::Datagram);
    QVERIFY(r.attachAck(&small));
    QCOMPARE(small.header(Dasp::Ack).toInt(), 4);
    QVERIFY(!r.isAckPending());
    // Nothing pending: an old ACK header is removed and none added.
    QVERIFY(!r.attachAck(&small));
    QVERIFY(!small.hasHeader(Dasp::Ack));
}

void TestDaspWindows::ackMoreSentAsBigEndianBitmap()
{
    ReceiveWindow client(AckMoreForm::Bitmap32), server(AckMoreForm::ByteWise);
    for (ReceiveWindow* r : {&client, &server}) {
        r->init(10, 512, 31);
        // Above base 9, number 12 is bit 3 and number 20 is bit 11. With bit 0 for the base this
        // makes 0x00000809, sent high byte first in the Bitmap32 form and low byte first in the
        // ByteWise form.
        DaspMessage a(1, 12, Dasp::Datagram), b(1, 20, Dasp::Datagram);
        QVERIFY(r->receive(&a));
        QVERIFY(r->receive(&b));
    }
    DaspMessage k1(1, 0xFFFF, Dasp::KeepAlive), k2(1, 0xFFFF, Dasp::KeepAlive);
    QVERIFY(client.attachAck(&k1));
    QVERIFY(server.attachAck(&k2));
    QCOMPARE(k1.header(Dasp::Ack).toInt(), 9);
    // bits 0, 3 and 11 of the bitmap
    QCOMPARE(k1.header(Dasp::AckMore).toByteArray(), QByteArray::fromHex("00000809"));
    QCOMPARE(k2.header(Dasp::AckMore).toByteArray(), QByteArray::fromHex("09080000"));

    // Each form is read back by the send window of the other side.
    FakeLink link;
    SendWindow w(&link, AckMoreForm::ByteWise);
    w.reset();
    for (quint16 s = 10; s <= 20; ++s)
        w.postMessage(datagram(s));
    w.ackMessage(9, k2.header(Dasp::AckMore).toByteArray());
    QCOMPARE(link.acked, (QList<quint16>{12, 20}));
}

void TestDaspWindows::retriesThenGivesUp()
{
    FakeLink link;
    SendWindow w(&link);
    w.reset();
    w.setRetryInterval(50);
    w.setMaxRetries(3);
    w.postMessage(datagram(1));
    // The 50 ms interval has not passed yet, so this call sends nothing and still returns true.
    // The 60 ms sleeps below make each later call find the message overdue.
    QVERIFY(w.retryTimedoutMessage());
    QCOMPARE(link.writes.size(), 1);
    QTest::qSleep(60);
    QVERIFY(w.retryTimedoutMessage());
    QCOMPARE(link.writes.size(), 2);
    QTest::qSleep(60);
    QVERIFY(w.retryTimedoutMessage());
    QCOMPARE(link.writes.size(), 3);
    QTest::qSleep(60);
    // The limit of 3 includes the first sending: after one original and two repeats, the next
    // overdue check returns false and writes nothing more.
    QVERIFY(!w.retryTimedoutMessage());
    QCOMPARE(link.writes.size(), 3);
    // Counted apart: the first sending and each sending again.
    QCOMPARE(w.sentCount(), quint64(1));
    QCOMPARE(w.resentCount(), quint64(2));
}

void TestDaspWindows::longQueueWarningIsPaced()
{
    DaspTest::LogCapture log(Logging::WarnLevel);
    const QString warning = QStringLiteral("THERE ARE TOO MANY MESSAGE QUEUED");
    FakeLink link;
    SendWindow w(&link);
    w.reset();
    w.setWindowSize(1);
    for (int i = 0; i < 101; ++i)
        w.postMessage(datagram(quint16(i)));
    // With a window of 1, the first message goes out and 100 wait, which does not warn yet. The
    // next nine posts exceed that length but give a single warning between them.
    QCOMPARE(w.queuedCount(), 100);
    QCOMPARE(log.count(warning), 0);
    for (int i = 101; i < 110; ++i)
        w.postMessage(datagram(quint16(i)));
    QCOMPARE(log.count(warning), 1);
    // The pause outlasts the spacing between warnings, so one more appears, but two posts in quick
    // succession still add only one.
    QTest::qSleep(510);
    w.postMessage(datagram(200));
    w.postMessage(datagram(201));
    QCOMPARE(log.count(warning), 2);
}

void TestDaspWindows::closedWindowSendsNothing()
{
    FakeLink link;
    SendWindow w(&link);
    // Before reset() the window is closed: a posted message is neither written nor kept,
    // sendMessageOut() writes nothing, and the retry check returns false.
    w.postMessage(datagram(1));
    DaspMessage m(1, 2, Dasp::KeepAlive);
    w.sendMessageOut(&m);
    QVERIFY(link.writes.isEmpty());
    QCOMPARE(w.pendingCount(), 0);
    QVERIFY(!w.retryTimedoutMessage());
    w.reset();
    w.postMessage(datagram(1));
    w.close();
    w.postMessage(datagram(2));
    QCOMPARE(link.writes.size(), 1);
    // Closing does not drop what was already sent: message 1 still counts as pending, and only
    // message 2 is turned away.
    QCOMPARE(w.pendingCount(), 1);
}

QTEST_GUILESS_MAIN(TestDaspWindows)
#include "tst_dasp_windows.moc"
