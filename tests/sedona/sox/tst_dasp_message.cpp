/*
 * Checks how a message is turned into bytes and back, and what its log texts reveal. The fixed
 * part is five bytes: session id, sequence number, then one byte with the message type in the high
 * half and the header count in the low half. Headers follow, each led by an id whose low two bits
 * normally give the kind of value (0 none, 1 two-byte number, 2 text, 3 counted bytes), and what
 * remains is the payload. Hex strings in the tests are split along these parts.
 */
#include "dasp_message.h"
#include "dasp_test_support.h"

#include <QtTest>

class TestDaspMessage : public QObject
{
    Q_OBJECT
private slots:
    void helloEncoding();
    void roundTripOfEveryKind();
    void ackMoreUnderOldId();
    void longTextHeaderEndsAt512();
    void datagramWithoutHeaders();
    void headerAccess();
    void replacingHeaderWarnsOnce();
    void oversizedMessageIsSentWhole();
    void traceText();
    void traceTextHidesSecrets();
    void payloadTextIsBounded();
    void malformedIsRefused_data();
    void malformedIsRefused();
};

void TestDaspMessage::helloEncoding()
{
    DaspMessage hello(0xFFFF, 0x1234, Dasp::Hello);
    hello.addHeader(Dasp::RemoteId, 0xABCD);
    hello.addHeader(Dasp::Version, 0x0100);
    hello.addHeader(Dasp::AbsMax, 512);
    hello.addHeader(Dasp::IdealMax, 512);
    hello.addHeader(Dasp::ReceiveMax, 31);
    hello.addHeader(Dasp::ReceiveTimeout, 30);
    const QByteArray bytes = hello.encode();
    // Five fixed bytes plus six headers of three bytes each, an id and a two-byte number: 5 + 6 *
    // 3 = 23.
    QCOMPARE(bytes.size(), 23);
    QCOMPARE(hello.size(), 23);
    // The last byte, 0x16, holds type 1 and a count of 6 headers.
    QCOMPARE(bytes.left(5), QByteArray::fromHex("ffff123416"));
    // Looked up anywhere in the bytes, so the test does not tie the headers to an order. Numbers
    // go high byte first: 512 is 0200 and 31 is 001f.
    QVERIFY(bytes.contains(QByteArray::fromHex("09abcd")));
    QVERIFY(bytes.contains(QByteArray::fromHex("050100")));
    QVERIFY(bytes.contains(QByteArray::fromHex("210200")));
    QVERIFY(bytes.contains(QByteArray::fromHex("1d0200")));
    QVERIFY(bytes.contains(QByteArray::fromHex("2d001f")));
    QVERIFY(bytes.contains(QByteArray::fromHex("31001e")));
}

void TestDaspMessage::roundTripOfEveryKind()
{
    DaspMessage msg(513, 7, Dasp::Authenticate);
    msg.addHeader(Dasp::Username, QStringLiteral("admin\u00e9"));
    msg.addHeader(Dasp::Digest, QByteArray::fromHex("00ff10"));
    msg.addHeader(0x40); // kind 0, no value
    msg.addHeader(Dasp::Ack, 0x1FFFF); // only the low 16 bits are kept
    // The length is given explicitly because the payload starts with a zero byte, at which a plain
    // C string would end.
    msg.setPayload(QByteArray("\x00\x01payload", 9));
    const QByteArray bytes = msg.encode();
    QCOMPARE(bytes.size(), msg.size());
    // Type 3 in the high half and four headers in the low half give 0x34; the header without a
    // value counts too.
    QCOMPARE(quint8(bytes.at(4)), quint8(0x34));

    DaspMessage back;
    QVERIFY(back.decode(bytes));
    QCOMPARE(back.sessionId(), quint16(513));
    QCOMPARE(back.seqNum(), quint16(7));
    QCOMPARE(back.msgType(), quint8(Dasp::Authenticate));
    QCOMPARE(back.header(Dasp::Username).toString(), QStringLiteral("admin\u00e9"));
    QCOMPARE(back.header(Dasp::Digest).toByteArray(), QByteArray::fromHex("00ff10"));
    QVERIFY(back.hasHeader(0x40));
    QCOMPARE(back.header(Dasp::Ack).toInt(), 0xFFFF);
    QCOMPARE(back.payload(), msg.payload());
}

void TestDaspMessage::ackMoreUnderOldId()
{
    DaspMessage msg;
    // The low bits of 0x29 would mean a two-byte number, yet a length and that many bytes follow.
    // Decoding must treat this id as an exception and file the value under `AckMore`.
    QVERIFY(msg.decode(QByteArray::fromHex("0001000261" "29" "04" "01020304" "aabb")));
    QVERIFY(msg.hasHeader(Dasp::AckMore));
    QVERIFY(!msg.hasHeader(0x29));
    QCOMPARE(msg.header(Dasp::AckMore).toByteArray(), QByteArray::fromHex("01020304"));
    QCOMPARE(msg.payload(), QByteArray::fromHex("aabb"));
}

void TestDaspMessage::longTextHeaderEndsAt512()
{
    // Two headers announced: a text of 600 non-zero bytes ends after 512;
    // the next 'a' (0x61, a u2 id) starts the second header, the rest is payload.
    QByteArray bytes = QByteArray::fromHex("00010002" "62" "0e");
    bytes += QByteArray(600, 'a');
    DaspMessage msg;
    QVERIFY(msg.decode(bytes));
    QCOMPARE(msg.header(Dasp::DigestAlgorithm).toString(), QString(512, QLatin1Char('a')));
    QVERIFY(msg.hasHeader(0x61));
    QCOMPARE(msg.header(0x61).toInt(), 0x6161);
    // The cut at 512 uses up no end byte, and the second header takes three bytes, so 600 - 512 -
    // 3 = 85 are left as payload.
    QCOMPARE(msg.payload(), QByteArray(600 - 512 - 3, 'a'));
}

void TestDaspMessage::datagramWithoutHeaders()
{
    DaspMessage msg;
    // The fifth byte 0x60 means type 6 with no headers, so the payload starts right after it.
    QVERIFY(msg.decode(QByteArray::fromHex("0102030460") + "sox"));
    QCOMPARE(msg.msgType(), quint8(Dasp::Datagram));
    QCOMPARE(msg.headerCount(), 0);
    QCOMPARE(msg.payload(), QByteArray("sox"));
}

void TestDaspMessage::headerAccess()
{
    DaspMessage msg(1, 2, Dasp::KeepAlive);
    msg.addHeader(0x40);
    QVERIFY(msg.header(Dasp::Ack).isNull());
    // A null value comes back both for a missing header and for one without a value; only
    // `hasHeader` tells them apart.
    QVERIFY(msg.header(0x40).isNull());
    QVERIFY(msg.hasHeader(0x40));
    QVERIFY(!msg.removeHeader(Dasp::Ack));
    QVERIFY(msg.removeHeader(0x40));
    QVERIFY(!msg.hasHeader(0x40));
}

void TestDaspMessage::replacingHeaderWarnsOnce()
{
    DaspTest::LogCapture log(Logging::WarnLevel);
    DaspMessage msg(1, 2, Dasp::KeepAlive);
    QVERIFY(msg.addHeader(Dasp::Ack, 5));
    // Adding an id again succeeds and replaces the old value in place, so the count stays at 1;
    // the warning is the only sign of it.
    QVERIFY(msg.addHeader(Dasp::Ack, 9));
    QCOMPARE(msg.headerCount(), 1);
    QCOMPARE(msg.header(Dasp::Ack).toInt(), 9);
    // The log gives the id in decimal: 37 is 0x25.
    QCOMPARE(log.count(QStringLiteral("!!! header already exists for headerId:  37")), 1);
}

void TestDaspMessage::oversizedMessageIsSentWhole()
{
    DaspTest::LogCapture log(Logging::ErrorLevel);
    DaspMessage msg(1, 2, Dasp::Datagram);
    // 595 bytes of payload and the five fixed bytes make 600. The size is reported as an error,
    // but nothing is cut off.
    msg.setPayload(QByteArray(595, 'x'));
    const QByteArray bytes = msg.encode();
    QCOMPARE(bytes.size(), 600);
    QCOMPARE(log.count(QStringLiteral("message is too large:  600")), 1);
}

void TestDaspMessage::traceText()
{
    DaspMessage msg(513, 0xFFFF, Dasp::KeepAlive);
    msg.addHeader(Dasp::Ack, 7);
    QCOMPARE(msg.toString(), QStringLiteral(" sessionId: 513 seqNum: 65535 msgType: KEEPALIVE || headers[1]: ("
                                            " headerId: ACK U2(7) ) payload: "));
    // Type 9 fits the four bits of the type field but has no name; the text must still show it, as
    // it must the unknown header id.
    DaspMessage other(1, 1, 9);
    other.addHeader(0x42, QStringLiteral("x"));
    other.setPayload(QByteArray::fromHex("0aff"));
    QCOMPARE(other.toString(), QStringLiteral(" sessionId: 1 seqNum: 1 msgType: Unknown msgType 9 || headers[1]: ("
                                              " headerId: Unknown value 0x42 Str(x) ) payload: 0aff"));
}

void TestDaspMessage::traceTextHidesSecrets()
{
    DaspMessage msg(1, 1, Dasp::Authenticate);
    msg.addHeader(Dasp::Digest, QByteArray::fromHex("deadbeefcafe"));
    msg.addHeader(Dasp::Nonce, QByteArray::fromHex("0badf00d"));
    msg.addHeader(Dasp::AckMore, QByteArray::fromHex("0105"));
    const QString text = msg.toString();
    QVERIFY(!text.contains(QLatin1String("deadbeef")));
    QVERIFY(!text.contains(QLatin1String("0badf00d")));
    // Only the length of a secret is shown. `AckMore` is also a bytes header but stays readable,
    // so hiding goes by id and not by kind.
    QVERIFY(text.contains(QLatin1String("DIGEST Bytes(<6 bytes hidden>)")));
    QVERIFY(text.contains(QLatin1String("ACK_MORE Bytes(0105)")));
}

void TestDaspMessage::malformedIsRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("shorter than the fixed part") << QByteArray::fromHex("00010002");
    QTest::newRow("header announced, none there") << QByteArray::fromHex("0001000251");
    QTest::newRow("u2 cut short") << QByteArray::fromHex("000100025125" "00");
    // The length byte promises five bytes and only two follow; decoding must check it against what
    // is left.
    QTest::newRow("bytes longer than the datagram") << QByteArray::fromHex("00010002512b" "05" "0102");
    QTest::newRow("bytes without length") << QByteArray::fromHex("00010002512b");
    QTest::newRow("text without end") << QByteArray::fromHex("0001000231" "16") + "admin";
    // The count says three, but the data ends cleanly after two whole headers, so the count itself
    // has to be checked.
    QTest::newRow("fewer headers than counted") << QByteArray::fromHex("0001000263" "250001" "250002");
}

void TestDaspMessage::malformedIsRefused()
{
    QFETCH(QByteArray, bytes);
    DaspMessage msg;
    QVERIFY(!msg.decode(bytes));
}

void TestDaspMessage::payloadTextIsBounded()
{
    DaspMessage msg(1, 2, Dasp::Datagram);
    msg.setPayload(QByteArray("w\x07") + QByteArray(100, char(0x5A)));
    // The trace text shows only the first 20 bytes, the warning text none.
    QVERIFY(msg.toString().contains(QLatin1String("payload: 7707")));
    // The first 20 bytes are the two leading ones, 77 and 07, and 18 times 5a; the total of 102 is
    // 2 + 100.
    QVERIFY(msg.toString().contains(QStringLiteral("5a").repeated(18) + QLatin1String("... (102 bytes)")));
    QVERIFY(!msg.toString().contains(QStringLiteral("5a").repeated(19)));
    // The summary reads the first two payload bytes as a command letter and a reply number and
    // gives only the size of the rest.
    QVERIFY(msg.summary().endsWith(QLatin1String("payload: 102 bytes (cmd: w, replyNum: 7)")));
    QVERIFY(!msg.summary().contains(QLatin1String("5a")));
    // Once marked sensitive, the trace text must drop even the two leading bytes that it showed
    // before.
    msg.setSensitive(true);
    QVERIFY(!msg.toString().contains(QLatin1String("5a")));
    QVERIFY(!msg.toString().contains(QLatin1String("7707")));
}

// Needs no GUI, so the tests can run without a display.
QTEST_GUILESS_MAIN(TestDaspMessage)
#include "tst_dasp_message.moc"
