/*
 * Tests the exchange of two files with a controller: an XML session file with notes and a font,
 * and a configuration text of name and value lines. Nothing is really transferred. A started
 * download ("g") or upload ("p") leaves a FakeFileTransfer in the commander's list, and the test
 * plays the controller by calling finish with the content and a success flag. Session data keeps a
 * strict order: a save is sent only after a download has ended well, so that notes on the
 * controller are not replaced unread.
 */
#include "model2_support.h"

#include "device_config_loader.h"
#include "session_data.h"

#include <QtTest>

using namespace Model2Test;

namespace {

// A device data with the stand-in commander, without schema.
struct Controller
{
    Controller()
        : data(&commander)
    {
    }
    // Declared before data, which takes its address when constructed. Members are destroyed in
    // reverse order, so the commander also outlives the data.
    FakeCommander commander;
    SedonaData data;
};

// Gives an empty string both for a missing attribute and for text that does not parse, so
// comparing with a non-empty value checks the parsing as well.
QString rootAttribute(const QByteArray& xml, const QString& name)
{
    QDomDocument doc;
    doc.setContent(xml);
    return doc.documentElement().attribute(name);
}

// One component has a note of two lines and the other an empty Note element. The session id is
// fixed so that a test can see whether it survives a merge and a save.
const QByteArray StoredSession =
    "<ZelSession version=\"1\" sessionID=\"ZEL_SESSION_AbCd1234\">\n"
    " <Components>\n"
    "  <Component path=\"/play/rampA\">\n"
    "   <Note><![CDATA[first line\nsecond line]]></Note>\n"
    "  </Component>\n"
    "  <Component path=\"/other\">\n"
    "   <Note/>\n"
    "  </Component>\n"
    " </Components>\n"
    "</ZelSession>\n";

} // namespace

class TestControllerFiles : public QObject
{
    Q_OBJECT

private slots:
    // ---- session data

    void downloadAfterTheApplicationComponent()
    {
        Controller c;
        // Fetched before the signal is emitted, so that the session object surely exists by then.
        SessionData* session = c.data.sessionData();
        emit c.data.appComponentLoaded(&c.data);
        QVERIFY(c.commander.transfers.isEmpty()); // queued: starts from the event loop
        QCoreApplication::processEvents();
        QCOMPARE(c.commander.transfers.size(), 1);
        FakeFileTransfer* get = c.commander.lastTransfer();
        QCOMPARE(get->remotePath, QStringLiteral("zel_session.xml"));
        QCOMPARE(get->method, QStringLiteral("g"));
        // Without a local path the content stays in memory and arrives through finish.
        QVERIFY(get->localPath.isEmpty());
        // Downloaded at most once.
        QVERIFY(session->loadData());
        // loadData has just returned true without starting a transfer: a download under way counts
        // as success.
        QCOMPARE(c.commander.transfers.size(), 1);

        // The spy must exist before finish, which reports within the call and not through the
        // event loop.
        QSignalSpy loaded(session, &SessionData::sessionDataLoaded);
        get->finish(StoredSession, true);
        QCOMPARE(loaded.count(), 1);
        QCOMPARE(session->note("/play/rampA"), QStringLiteral("first line\nsecond line"));
        // A listed component with an empty note and an unlisted one read alike, as an empty
        // string.
        QCOMPARE(session->note("/other"), QString());
        QCOMPARE(session->note("/none"), QString());
    }

    void firstSaveOnAControllerWithoutFile()
    {
        Controller c;
        SessionData* session = c.data.sessionData();
        QVERIFY(session->loadData());
        QSignalSpy loaded(session, &SessionData::sessionDataLoaded);
        // Empty content with success stands for a controller that has no file. No loaded signal
        // comes, but the download counts as done, which is what lets the save further down go out.
        c.commander.lastTransfer()->finish(QByteArray(), true); // no file yet
        QCOMPARE(loaded.count(), 0);
        QCOMPARE(session->note("/x"), QString());
        QVERIFY(!session->saveData()); // nothing set, no document

        // Holds what is awkward in XML: both kinds of line end, a tab, and "]]>", which would
        // close a CDATA section early if it were written into it unchanged.
        const QString note = QStringLiteral("line one\nline two\r\n\ttabbed ]]> tricky");
        QVERIFY(session->setNote("/play/adder", note));
        QVERIFY(session->saveData());
        FakeFileTransfer* put = c.commander.lastTransfer();
        QCOMPARE(put->method, QStringLiteral("p"));
        QCOMPARE(put->remotePath, QStringLiteral("zel_session.xml"));
        // Kept as a copy because it is later handed to a second controller as its stored file.
        const QByteArray uploaded = put->buffer;
        QCOMPARE(rootAttribute(uploaded, "version"), QStringLiteral("1"));
        const QString id = rootAttribute(uploaded, "sessionID");
        // The id is generated for a new document and cannot be known here, so its form is checked:
        // the prefix and eight letters or digits.
        QVERIFY2(QRegularExpression("^ZEL_SESSION_[A-Za-z0-9]{8}$").match(id).hasMatch(), qPrintable(id));
        QVERIFY(uploaded.contains("<![CDATA[line one\nline two"));
        QVERIFY(uploaded.contains("<Components>"));

        QSignalSpy saved(session, &SessionData::sessionDataSaved);
        put->finish(QByteArray(), true);
        // The saved signal belongs to the end of the upload; the true from saveData says no more
        // than that it was started.
        QCOMPARE(saved.count(), 1);

        // A second save keeps the session id.
        QVERIFY(session->setNote("/play/adder", "changed"));
        QVERIFY(session->saveData());
        QCOMPARE(rootAttribute(c.commander.lastTransfer()->buffer, "sessionID"), id);

        // Another engineer's tool reads the notes back unchanged (line ends as XML keeps them).
        Controller other;
        SessionData* reader = other.data.sessionData();
        reader->loadData();
        other.commander.lastTransfer()->finish(uploaded, true);
        QString expected = note;
        // An XML parser turns CR LF into LF when it reads, so the line end after "line two" comes
        // back as a plain LF. The tab and the "]]>" have to survive as they are.
        expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QCOMPARE(reader->note("/play/adder"), expected);
    }

    void nothingUploadedAfterAFailedDownload()
    {
        Controller c;
        SessionData* session = c.data.sessionData();
        QVERIFY(session->loadData());
        // The false flag marks the transfer as incomplete, and isDownloaded stays false, which
        // holds back later saves.
        c.commander.lastTransfer()->finish(QByteArray("<ZelSess"), false); // cut off
        QVERIFY(!session->isDownloaded());

        // Notes can be set without a downloaded document; this one waits in memory for the merge
        // below.
        QVERIFY(session->setNote("/play/rampB", "mine"));
        const int before = c.commander.transfers.size();
        // The false tells the caller that nothing was sent. The same call started a new download,
        // and the caller has to save again once that is done.
        QVERIFY(!session->saveData());
        // No upload; the download is tried again instead.
        QCOMPARE(c.commander.transfers.size(), before + 1);
        FakeFileTransfer* retry = c.commander.lastTransfer();
        QCOMPARE(retry->method, QStringLiteral("g"));
        QVERIFY(!session->saveData()); // still reading: no second download, no upload
        QCOMPARE(c.commander.transfers.size(), before + 1);

        // The controller's notes arrive; the local one is kept on top of them.
        retry->finish(StoredSession, true);
        // The merged result holds the file's note for rampA beside the local one for rampB.
        QCOMPARE(session->note("/play/rampA"), QStringLiteral("first line\nsecond line"));
        QCOMPARE(session->note("/play/rampB"), QStringLiteral("mine"));
        QVERIFY(session->saveData());
        const QByteArray uploaded = c.commander.lastTransfer()->buffer;
        QCOMPARE(c.commander.lastTransfer()->method, QStringLiteral("p"));
        QVERIFY(uploaded.contains("first line\nsecond line"));
        QVERIFY(uploaded.contains("mine"));
        // The file's own id has to win over one that the early setNote may have caused to be
        // generated.
        QCOMPARE(rootAttribute(uploaded, "sessionID"), QStringLiteral("ZEL_SESSION_AbCd1234"));
    }

    // A read that fails before it is under way is tried again by the next save.
    void readFailingAtOnceIsRetried()
    {
        Controller c;
        SessionData* session = c.data.sessionData();
        c.commander.failTransfersAtOnce = true;
        // True says that a transfer was started, not that it worked: it is in the list, yet
        // isDownloaded stays false.
        QVERIFY(session->loadData());
        QCOMPARE(c.commander.transfers.size(), 1);
        QVERIFY(!session->isDownloaded());
        c.commander.failTransfersAtOnce = false;
        QVERIFY(session->setNote("/play/rampB", "mine"));
        // False again, since the save only set off the second download; after that has finished,
        // the same call further down uploads.
        QVERIFY(!session->saveData());
        QCOMPARE(c.commander.transfers.size(), 2);
        QCOMPARE(c.commander.lastTransfer()->method, QStringLiteral("g"));
        c.commander.lastTransfer()->finish(StoredSession, true);
        QVERIFY(session->isDownloaded());
        QVERIFY(session->saveData());
        QCOMPARE(c.commander.lastTransfer()->method, QStringLiteral("p"));
    }

    void failedUploadIsReported()
    {
        Controller c;
        SessionData* session = c.data.sessionData();
        session->loadData();
        c.commander.lastTransfer()->finish(StoredSession, true);
        session->setNote("/play/rampA", "edited");
        QVERIFY(session->saveData());
        QSignalSpy saved(session, &SessionData::sessionDataSaved);
        QSignalSpy failed(session, &SessionData::sessionDataSaveFailed);
        // Ends the upload and not the earlier download, because lastTransfer now is the one that
        // saveData started.
        c.commander.lastTransfer()->finish(QByteArray(), false);
        QCOMPARE(saved.count(), 0);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(session->note("/play/rampA"), QStringLiteral("edited")); // kept
    }

    void unreadableFilesAndOddDocuments()
    {
        Controller c;
        SessionData* session = c.data.sessionData();
        session->loadData();
        c.commander.lastTransfer()->finish(StoredSession, true);

        // A file that is not XML leaves what was read before.
        Controller c2;
        SessionData* s2 = c2.data.sessionData();
        s2->loadData();
        QSignalSpy loaded(s2, &SessionData::sessionDataLoaded);
        // Here the success flag is true but the elements are not closed, so it is the parser that
        // rejects the content, without a loaded signal.
        c2.commander.lastTransfer()->finish("<ZelSession><Components>", true);
        QCOMPARE(loaded.count(), 0);
        QCOMPARE(s2->note("/x"), QString());

        // Another root or version: notes read as empty, saving still works.
        for (const QByteArray& doc :
             {QByteArray("<Other version=\"1\"><Components><Component path=\"/a\"><Note><![CDATA[x]]></Note></Component></Components></Other>"),
              QByteArray("<ZelSession version=\"2\"><Components><Component path=\"/a\"><Note><![CDATA[x]]></Note></Component></Components></ZelSession>")}) {
            // A session downloads at most once, so each document needs a controller of its own.
            Controller o;
            SessionData* s = o.data.sessionData();
            s->loadData();
            o.commander.lastTransfer()->finish(doc, true);
            // Both documents do hold a note for this path, so an empty answer shows that the wrong
            // root name or version made the content count for nothing.
            QCOMPARE(s->note("/a"), QString());
            QVERIFY(s->setNote("/b", "y"));
            QVERIFY(s->saveData());
        }
    }

    void fontAndPathChanges()
    {
        Controller c;
        SessionData* session = c.data.sessionData();
        session->loadData();
        c.commander.lastTransfer()->finish(StoredSession, true);
        QFont font(QStringLiteral("Monospace"), 13);
        font.setBold(true);
        // Remembered so that the next check can tell that setting the font alone starts no
        // transfer.
        const int transfers = c.commander.transfers.size();
        session->setFont(font);
        QCOMPARE(session->font(), font);
        QCOMPARE(c.commander.transfers.size(), transfers); // not sent until a save
        QVERIFY(session->saveData());
        // The font travels as the text of QFont::toString in an attribute of the root element.
        QCOMPARE(rootAttribute(c.commander.lastTransfer()->buffer, "font"), font.toString());

        // An unchanged path is the first of two cases that give false; the other is a session
        // without a document, tested at the end.
        QVERIFY(!session->onCompPathChanged("/play/rampA", "/play/rampA"));
        QVERIFY(session->onCompPathChanged("/play/rampA", "/play/ramp1"));
        // The note moves with the component: it is found under the new path and no longer under
        // the old one.
        QCOMPARE(session->note("/play/ramp1"), QStringLiteral("first line\nsecond line"));
        QCOMPARE(session->note("/play/rampA"), QString());
        QVERIFY(session->onCompPathChanged("/nothing", "/else")); // no match: still true

        // A second session object on the same device data. It has loaded nothing and so has no
        // document of its own.
        SessionData empty(&c.data);
        QVERIFY(!empty.onCompPathChanged("/a", "/b"));
        QCOMPARE(empty.font(), QFont());
    }

    void missingPartsRefuse()
    {
        SessionData orphan(nullptr);
        QVERIFY(!orphan.loadData());
        // Setting a note needs no device data, since it only changes memory; loading and saving do
        // need it.
        QVERIFY(orphan.setNote("/a", "b"));
        QVERIFY(!orphan.saveData());

        SedonaData noCommander(nullptr);
        QVERIFY(!noCommander.sessionData()->loadData());

        Controller c;
        // A refused transfer does not even start, unlike one that fails at once, and therefore
        // loadData gives false.
        c.commander.refuseTransfers = true;
        QVERIFY(!c.data.sessionData()->loadData());
        // Had the first refusal been marked as a running download, this second call would give
        // true.
        QVERIFY(!c.data.sessionData()->loadData()); // not marked as started
    }

    // ---- device configuration

    void parseConfiguration_data()
    {
        QTest::addColumn<QString>("text");
        // QVariantHash can be named in QFETCH, where the comma inside QHash<QString, QString>
        // would split the macro's argument.
        QTest::addColumn<QVariantHash>("expected");
        // The blank after the colon is optional, and neither it nor the CR ends up in the value.
        QTest::newRow("CRLF") << "BixSize: 4\r\nName:dev\r\n" << QVariantHash{{"BixSize", "4"}, {"Name", "dev"}};
        // Only the first colon separates name and value; later ones belong to the value.
        QTest::newRow("colon inside the value") << "url: http://h:80/x" << QVariantHash{{"url", "http://h:80/x"}};
        // A line is dropped if it has no colon, or if the colon is its first or last character.
        // The last line survives because blanks follow its colon: name and value are trimmed
        // afterwards, giving "key" with an empty value.
        QTest::newRow("unusable lines")
            << ":lead\ntrail:\nno colon\n\n  key  :   \n" << QVariantHash{{"key", ""}};
        // Names are case-sensitive and the last line for a name wins: "a" goes from 1 to 3, while
        // "A" stays 2.
        QTest::newRow("duplicate names") << "a: 1\nA: 2\na: 3" << QVariantHash{{"a", "3"}, {"A", "2"}};
        QTest::newRow("latin-1") << QString::fromLatin1("Ort: K\xf6ln") << QVariantHash{{"Ort", QString::fromLatin1("K\xf6ln")}};
    }

    void parseConfiguration()
    {
        QFETCH(QString, text);
        QFETCH(QVariantHash, expected);
        const QHash<QString, QString> parsed = DeviceConfigLoader::parseDeviceConfig(text);
        // The sizes come first because the loop walks the expected names only and would miss
        // surplus ones.
        QCOMPARE(parsed.size(), expected.size());
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QCOMPARE(parsed.value(it.key()), it.value().toString());
    }

    void loadConfigurationFromTheController()
    {
        Controller c;
        DeviceConfigLoader loader(&c.data);
        QSignalSpy done(&loader, &DeviceConfigLoader::dataLoaded);
        QVERIFY(loader.start());
        FakeFileTransfer* get = c.commander.lastTransfer();
        QCOMPARE(get->remotePath, QStringLiteral("ondrix.config"));
        QCOMPARE(get->method, QStringLiteral("g"));
        static const char raw[] = "BixSize: 4\r\nModel: X\xe9\r\n\0Junk: 1\n";
        // The length is passed because the text has a NUL in the middle, at which the constructor
        // without a length would stop. The 1 taken off is the terminator that the compiler adds to
        // the literal.
        get->finish(QByteArray(raw, sizeof raw - 1), true);
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.at(0).at(0).toBool(), true);
        QCOMPARE(c.data.deviceConfig().value("BixSize"), QStringLiteral("4"));
        QCOMPARE(c.data.deviceConfig().value("Model"), QString::fromLatin1("X\xe9"));
        QVERIFY(!c.data.deviceConfig().contains("Junk")); // after the NUL byte
        // The size is taken from the configuration just stored, where it is the text "4".
        QCOMPARE(c.data.getBixSize(), 4);

        // An empty or missing file keeps what was there.
        QVERIFY(loader.start());
        // Empty content is still reported as true; it just changes nothing.
        c.commander.lastTransfer()->finish(QByteArray(), true);
        QCOMPARE(done.count(), 2);
        QCOMPARE(done.at(1).at(0).toBool(), true);
        QCOMPARE(c.data.getBixSize(), 4);

        // A later file replaces the whole configuration.
        QVERIFY(loader.start());
        c.commander.lastTransfer()->finish("Other: 1\n", true);
        QVERIFY(!c.data.deviceConfig().contains("BixSize"));

        // An incomplete transfer.
        QVERIFY(loader.start());
        // The line itself is well formed, but the false flag makes the loader discard it and
        // report false.
        c.commander.lastTransfer()->finish("BixSize: 9\n", false);
        QCOMPARE(done.last().at(0).toBool(), false);
        QVERIFY(!c.data.deviceConfig().contains("BixSize"));

        DeviceConfigLoader orphan(nullptr);
        QVERIFY(!orphan.start());
        SedonaData noCommander(nullptr);
        DeviceConfigLoader lonely(&noCommander);
        QVERIFY(!lonely.start());
        c.commander.refuseTransfers = true;
        QVERIFY(!loader.start());
        // One report for each of the four finished transfers; the refused start adds none.
        QCOMPARE(done.count(), 4);
    }
};

// The font test needs a GUI application object, which QTEST_MAIN creates when the program is built
// with Qt's Gui or Widgets module.
QTEST_MAIN(TestControllerFiles)
#include "tst_controller_files.moc"
