// The simulated controller answered through a real DASP session on loopback.

#include "process_signals.h"
#include "arg_warnings.h"
#include "dasp_connection.h"
#include "dasp_session.h"
#include "simvex_app.h"
#include "sox_server.h"
#include "reference_platform.h"
#include "sedona_reference_support.h"
#include "sedona_vm_support.h"
#include "utils.h"
#include "value.h"
#include "component_type.h"
#include "slot.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstring>

namespace {
// Runs a simulated Sedona controller and checks what it answers and what it writes to disk. Most
// tests copy the default application into a temporary folder, load it in a SoxServer, let that
// listen on a free port, log in through a real DASP session and compare answers with expected
// bytes. Others work on SimvexApp alone, pass files to the real compiler and back, or start the
// program as a process. The order is load, listen, open, ask: a session needs the server's port,
// and a question needs a session that is ready. The temporary folder is shared by the tests, and
// only app.sax in it is renewed between them.
QByteArray request(char cmd, quint8 replyNum, const QByteArray& fields = QByteArray())
{
    // The reply number sits at index 1 of the request and of its answer, and ask() pairs the two
    // by that byte. The fields follow as they are, so callers encode them first.
    QByteArray bytes;
    bytes.append(cmd);
    bytes.append(char(replyNum));
    return bytes + fields;
}

// High byte first, the order the protocol uses: 999 is 0x03E7 and becomes 03 E7. Component ids and
// string lengths in the requests go through here.
QByteArray u2(quint16 value)
{
    QByteArray bytes;
    bytes.append(char(value >> 8));
    bytes.append(char(value & 0xFF));
    return bytes;
}

// An application as the tool sees it: each component with its place, type
// and configuration, then the links by path.
QStringList describe(const SimvexApp& app)
{
    QStringList lines;
    // Climbs from a component to the root by parent id, putting names in front. Component 0 ends
    // the climb and adds no name, so the root itself is "/" and a component b inside a is "/a/b".
    // An unknown id also ends it, so a broken parent chain gives a shorter path rather than a
    // crash.
    auto pathOf = [&app](quint16 id) {
        QStringList names;
        for (const SimComponent* c = app.component(id); c && c->id != 0; c = app.component(c->parentId))
            names.prepend(c->name);
        return QLatin1Char('/') + names.join(QLatin1Char('/'));
    };
    // The lines follow the order of componentIds(), and the callers compare whole lists. Two
    // applications therefore match only when the ids, the order and the child order agree as well
    // as the contents.
    for (quint16 id : app.componentIds()) {
        const SimComponent* c = app.component(id);
        QStringList kids;
        for (quint16 kid : c->kids)
            kids << QString::number(kid);
        // The last three texts go in with one arg() call, which fills the markers in a single
        // pass, so a % inside a name is not taken for a marker. A line begins like "12 /a/b
        // sys::Folder [13,14]".
        QString line = QStringLiteral("%1 %2 %3 [%4]").arg(id).arg(pathOf(id), c->type->qualifiedName(), kids.join(QLatin1Char(',')));
        // Values are indexed like the slots, and a slot without a value holds null. Only
        // configuration slots are listed, so run-time values, which may change as the application
        // runs, do not make two descriptions differ.
        for (int i = 0; i < c->values.size(); ++i) {
            if (c->values.at(i) && c->slot(i)->isConfig())
                line += QStringLiteral(" %1=%2").arg(c->slot(i)->name(), c->values.at(i)->encodeString());
        }
        lines << line;
    }
    // Both ends of a link must exist, as their components and slots are looked up without a test
    // for null. A link is written by path and slot name, such as "/a.out -> /b.in".
    for (const SimLink& l : app.links()) {
        lines << QStringLiteral("%1.%2 -> %3.%4")
                     .arg(pathOf(l.fromComp), app.component(l.fromComp)->slot(l.fromSlot)->name(), pathOf(l.toComp),
                          app.component(l.toComp)->slot(l.toSlot)->name());
    }
    return lines;
}
} // namespace

// Qt Test runs the private slots as tests, in the order they are declared, and calls init() before
// each run, so before each data row too. One object serves them all, which is why files left in
// m_dir by one test are still there in the next.
class TestSimvex : public QObject
{
    Q_OBJECT

private:
    // The session is a plain pointer obtained from the connection and must not be used once the
    // connection is gone. Members are destroyed in reverse order, so the spy goes before the
    // connection that its session came from.
    struct Client
    {
        std::unique_ptr<DaspConnection> connection;
        DaspSession* session = nullptr;
        std::unique_ptr<QSignalSpy> received;
    };

    // Gives a server that has loaded m_dir's app.sax with the shipped data folder but does not
    // listen yet, so a test can still change the application first. A failed load is only printed
    // here; the caller gets the server all the same.
    std::unique_ptr<SoxServer> startServer(const SoxServer::Options& options)
    {
        auto server = std::make_unique<SoxServer>(QDir(m_dir.path()), QDir(QStringLiteral(ZEL_APP_DIR "/sedona")));
        server->setOptions(options);
        QString error;
        if (!server->loadApp(m_dir.filePath(QStringLiteral("app.sax")), &error))
            qWarning() << error;
        return server;
    }

    // Logs in over loopback and gives the client back whether or not the login succeeded. Callers
    // must test isReady() before they ask anything. The server has to be listening already, since
    // its port is read here.
    Client open(SoxServer* server, const QString& user, const QString& password)
    {
        Client client;
        client.connection = std::make_unique<DaspConnection>(QHostAddress::LocalHost, server->port());
        client.session = client.connection->session(client.connection->newSession(user, password));
        // The spy is attached before start(), so no datagram can arrive unrecorded.
        client.received = std::make_unique<QSignalSpy>(client.session, &DaspSession::newDatagramReceived);
        client.session->start();
        // Waits in steps of 10 ms, about 2 seconds at most. qWait() keeps the event loop turning,
        // which the session needs to make progress; a plain sleep would stall it.
        for (int i = 0; i < 200 && !client.session->isReady(); ++i)
            QTest::qWait(10);
        return client;
    }

    // Posts a request and waits for the payload that answers it (events skipped).
    QByteArray ask(Client& client, const QByteArray& payload)
    {
        // Only datagrams that arrive after this point are looked at. An earlier answer with the
        // same reply number can then not be taken for the new one.
        const int before = int(client.received->size());
        client.session->postDatagram(payload);
        // The list is searched again from the same start on each turn, up to 100 turns of 20 ms.
        // When nothing fits, the result is an empty array, which fails a startsWith() test in the
        // caller.
        for (int i = 0; i < 100; ++i) {
            for (int n = before; n < client.received->size(); ++n) {
                const QByteArray answer = client.received->at(n).at(0).toByteArray();
                // The size test guards the two index reads. An event carries a byte at index 1
                // too, which may equal the reply number by chance, so payloads starting with 'e'
                // are passed over.
                if (answer.size() >= 2 && answer.at(1) == payload.at(1) && answer.at(0) != 'e')
                    return answer;
            }
            QTest::qWait(20);
        }
        return QByteArray();
    }

    // An error answer is '!', the reply number, the text and a closing zero. Two bytes are dropped
    // in front and one behind, so "!", 4, "bad cmd", 0 gives "bad cmd". A payload of another kind,
    // the empty one of a time-out included, gives an empty string.
    static QString errorText(const QByteArray& answer)
    {
        return answer.startsWith('!') ? QString::fromLatin1(answer.mid(2).chopped(1)) : QString();
    }

    // Lives as long as the test object and is the server's working folder in most tests. Apart
    // from app.sax, which init() replaces, a test has to expect files of earlier ones here.
    QTemporaryDir m_dir;

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        // QFile::copy() does not overwrite, so the old file has to go first; a test may have saved
        // its changes into it.
        QFile::remove(m_dir.filePath(QStringLiteral("app.sax")));
        QVERIFY(QFile::copy(QStringLiteral(ZEL_APP_DIR "/Simvex/app.sax"), m_dir.filePath(QStringLiteral("app.sax"))));
        // The copy takes over the permissions of its source, which may be read-only. The save
        // tests need to write to this file.
        QFile::setPermissions(m_dir.filePath(QStringLiteral("app.sax")), QFile::ReadOwner | QFile::WriteOwner);
    }

    void defaultApplicationLoads()
    {
        SimvexApp app{QDir(QStringLiteral(ZEL_APP_DIR "/sedona"))};
        QString error;
        QVERIFY2(app.load(m_dir.filePath(QStringLiteral("app.sax")), &error), qPrintable(error));
        // These counts describe the shipped app.sax and have to be changed with it. The six links
        // are counted again in saveWritesTheApplication().
        QCOMPARE(app.kits().size(), 8);
        QVERIFY(app.componentCount() > 15);
        QCOMPARE(app.links().size(), 6);
        QVERIFY(app.users().contains(QStringLiteral("admin")));
        QVERIFY(app.users().contains(QStringLiteral("viewer")));
        // Every block of a sheet has a place of its own: none lies on or
        // close over another.
        for (quint16 id : app.componentIds()) {
            QList<QPoint> cells;
            for (quint16 kid : app.component(id)->kids) {
                Value* meta = app.component(kid)->value(QStringLiteral("meta"));
                QVERIFY(meta);
                // The column is in the top byte and the row in the next one: 0x0A140000 is the
                // cell 10,20. The value is made unsigned before the shift, since a column of 128
                // or more would otherwise come out negative.
                const quint32 m = quint32(meta->toVariant().toInt());
                const QPoint cell(int(m >> 24), int((m >> 16) & 0xFF));
                for (const QPoint& other : std::as_const(cells))
                    QVERIFY2(qAbs(cell.x() - other.x()) >= 8 || qAbs(cell.y() - other.y()) >= 4,
                             qPrintable(QStringLiteral("%1 at %2,%3 under %4").arg(app.component(kid)->name)
                                            .arg(cell.x()).arg(cell.y()).arg(app.component(id)->name)));
                cells << cell;
            }
        }
    }

    // A name is refused unless the whole text is a plain name no longer
    // than the name length the simulator reports.
    void renameNeedsAPlainName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error");
        QTest::newRow("plain") << "renamed" << QString();
        // This row and the next stand on either side of the limit: CompNameLen - 1 characters are
        // accepted and CompNameLen are refused.
        QTest::newRow("longest") << QString(SimvexApp::CompNameLen - 1, QLatin1Char('n')) << QString();
        QTest::newRow("too long") << QString(SimvexApp::CompNameLen, QLatin1Char('n')) << "invalid name";
        QTest::newRow("digit first") << "9lives" << "invalid name";
        // In a regular expression, $ also matches just before a final line feed. This row fails if
        // the name is checked by such a pattern.
        QTest::newRow("final line feed") << "renamed\n" << "invalid name";
        QTest::newRow("blank") << "re named" << "invalid name";
    }
    void renameNeedsAPlainName()
    {
        QFETCH(QString, name);
        QFETCH(QString, error);
        SimvexApp app{QDir(QStringLiteral(ZEL_APP_DIR "/sedona"))};
        QString loadError;
        QVERIFY2(app.load(m_dir.filePath(QStringLiteral("app.sax")), &loadError), qPrintable(loadError));
        // Takes whichever component comes first under the root, so the test does not depend on an
        // id in the shipped file.
        const quint16 id = app.component(0)->kids.first();
        const QString before = app.component(id)->name;
        QCOMPARE(app.renameComponent(id, name), error);
        // An empty error text means the rename was done. After a refusal the old name must still
        // be there, not a shortened or half-checked one.
        QCOMPARE(app.component(id)->name, error.isEmpty() ? name : before);
    }

    // Files the simulator refuses to run, each with its reason.
    void unusableApplicationFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << QByteArray() << QStringLiteral("can not read");
        QTest::newRow("not xml") << QByteArray("<sedonaApp><app>") << QStringLiteral("not an application file");
        QTest::newRow("other root") << QByteArray("<other/>") << QStringLiteral("not an application file");
        QTest::newRow("no app") << QByteArray("<sedonaApp><schema/></sedonaApp>") << QStringLiteral("has no application");
        QTest::newRow("unknown kit")
            << QByteArray("<sedonaApp><schema><kit name='nokit'/></schema><app/></sedonaApp>")
            << QStringLiteral("kit nokit is not in the data folder");
        QTest::newRow("unknown type")
            << QByteArray("<sedonaApp><schema><kit name='sys'/></schema><app>"
                          "<comp name='a' id='1' type='sys::Nothing'/></app></sedonaApp>")
            << QStringLiteral("invalid component element");
        // Names as a controller and the Sedona compiler take them.
        QTest::newRow("name too long")
            << QByteArray("<sedonaApp><schema><kit name='sys'/></schema><app>\n"
                          "<comp name='setpoint' id='1' type='sys::Folder'/></app></sedonaApp>")
            << QStringLiteral("bad.sax:2: Invalid name \"setpoint\" (nameTooLong)");
        QTest::newRow("name with a dash")
            << QByteArray("<sedonaApp><schema><kit name='sys'/></schema><app>"
                          "<comp name='set-pt' id='1' type='sys::Folder'/></app></sedonaApp>")
            << QStringLiteral("Invalid name \"set-pt\" (invalidChar)");
    }
    void unusableApplicationFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        const QString path = m_dir.filePath(QStringLiteral("bad.sax"));
        // The previous row's file is removed, because the row with empty content writes none and
        // has to find nothing at this path.
        QFile::remove(path);
        if (!content.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        SimvexApp app{QDir(QStringLiteral(ZEL_APP_DIR "/sedona"))};
        QString error;
        QVERIFY(!app.load(path, &error));
        QVERIFY2(error.contains(reason), qPrintable(error));
    }

    // The refusal names the file and the component as they are, whatever
    // markers their names hold.
    void refusalKeepsGivenNames_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("name");
        // U+00B3 is a superscript three, a digit outside ASCII. Code that recognises place markers
        // by a character's digit value could take this pair for %3.
        const QString other = QStringLiteral("%") + QChar(0x00b3);
        QTest::newRow("file %1") << "b%1.sax" << "set-pt";
        QTest::newRow("file %2, name %1") << "b%2.sax" << "%1";
        QTest::newRow("file and name % and a non-ASCII digit") << "b" + other + ".sax" << "a" + other;
    }
    void refusalKeepsGivenNames()
    {
        QFETCH(QString, file);
        QFETCH(QString, name);
        failOnArgWarnings();
        const QString path = m_dir.filePath(file);
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("<sedonaApp><schema><kit name='sys'/></schema><app>\n<comp name='" + name.toUtf8()
                  + "' id='1' type='sys::Folder'/></app></sedonaApp>");
        // Closing flushes the text to disk; the load below opens the file by its path.
        out.close();
        SimvexApp app{QDir(QStringLiteral(ZEL_APP_DIR "/sedona"))};
        QString error;
        QVERIFY(!app.load(path, &error));
        // The expected text is joined with + and not with arg(), so the markers in the file name
        // and the component name stay as they are here too.
        QVERIFY2(error.contains(file + ":2: Invalid name \"" + name + "\" ("), qPrintable(error));
    }

    // The reference data folder and its application run in the simulator.
    void referenceDataFolder()
    {
        ZEL_REQUIRE_REFERENCE();
        const QString reference = SedonaReference::referenceDir();
        // The braces matter: with parentheses this line would declare a function that takes a QDir
        // named reference.
        SimvexApp app{QDir(reference)};
        QString error;
        QVERIFY2(app.load(reference + QStringLiteral("/app.sax"), &error), qPrintable(error));
        QCOMPARE(app.kits().size(), 11);
        QCOMPARE(app.componentCount(), 18);
        QVERIFY(app.users().contains(QStringLiteral("admin")));
        QVERIFY(!app.links().isEmpty());
        // The copy goes to the temporary folder, so the reference folder stays unchanged. Loading
        // it again shows that a save loses no component and no link.
        const QString saved = m_dir.filePath(QStringLiteral("reference.sax"));
        QVERIFY2(app.save(saved, &error), qPrintable(error));
        SimvexApp again{QDir(reference)};
        QVERIFY2(again.load(saved, &error), qPrintable(error));
        QCOMPARE(again.componentCount(), 18);
        QCOMPARE(again.links().size(), app.links().size());
    }

    // The controller files Simvex keeps are those of a controller: its
    // app.sab is the real compiler's format both ways, and its kits.scode
    // is a whole image for the application's kits.
    void controllerFilesMatchTheRealCompiler()
    {
        // An empty text means the compiler can be run; otherwise the text is the reason shown with
        // the skipped test.
        const QString why = SedonaVm::compilerUnavailable();
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        const QString home = SedonaVm::fixtureHome();
        const QDir dir(m_dir.path());
        // The compiler and the simulator both write files named app.sab and app.sax, so each gets
        // a folder of its own.
        QVERIFY(dir.mkpath(QStringLiteral("real")) && dir.mkpath(QStringLiteral("sim")));
        // The fixture's application as the real compiler writes it.
        const QByteArray realSab = SedonaVm::readFile(QDir(SedonaVm::fixtureVm()).filePath(QStringLiteral("app.sab")));
        QVERIFY(SedonaVm::writeFile(dir.filePath(QStringLiteral("real/app.sab")), realSab));
        // Given an .sab, the compiler writes the .sax beside it; given an .sax, it writes the
        // .sab. This run makes real/app.sax, which the server loads next.
        SedonaVm::Run run = SedonaVm::runCompiler(home, dir.filePath(QStringLiteral("real/app.sab")));
        QVERIFY2(run.ok(), qPrintable(run.output));

        // The application is loaded from real, but the server's working folder is sim. Its own
        // app.sab and kits.scode appear there on loading and are read back below.
        SoxServer server{QDir(dir.filePath(QStringLiteral("sim"))), QDir(home)};
        QString error;
        QVERIFY2(server.loadApp(dir.filePath(QStringLiteral("real/app.sax")), &error), qPrintable(error));
        const QStringList running = describe(*server.app());
        // Without a lower bound, two empty descriptions would compare equal and the checks below
        // would prove nothing.
        QVERIFY(running.size() > 20);
        // Simvex reads the compiler's app.sab as the application it is and
        // writes the same bytes for it.
        SimvexApp fromRealSab{QDir(home)};
        QVERIFY2(fromRealSab.loadSab(realSab, &error), qPrintable(error));
        QCOMPARE(describe(fromRealSab), running);
        // Equal descriptions are not enough, as they leave out run-time values and the layout of
        // the file. The bytes have to agree as well.
        QCOMPARE(fromRealSab.encodeSab(), realSab);

        // The compiler reads Simvex's app.sab as Simvex's application.
        const QString simSab = dir.filePath(QStringLiteral("sim/app.sab"));
        // The file on disk must already match the application in memory right after the load, with
        // no save asked for.
        QCOMPARE(SedonaVm::readFile(simSab), server.app()->encodeSab());
        run = SedonaVm::runCompiler(home, simSab);
        QVERIFY2(run.ok(), qPrintable(run.output));
        SimvexApp converted{QDir(home)};
        QVERIFY2(converted.load(dir.filePath(QStringLiteral("sim/app.sax")), &error), qPrintable(error));
        QCOMPARE(describe(converted), running);

        // kits.scode: the header the restore check reads, its own size, the
        // application's kits.
        const QByteArray scode = SedonaVm::readFile(dir.filePath(QStringLiteral("sim/kits.scode")));
        QCOMPARE(scode.left(6), QByteArray::fromHex("07bad05e0105"));
        QCOMPARE(SimvexApp::scodeKitCount(scode), int(server.app()->kits().size()));
        // The fixture's own image goes through the same counting function, so that function is not
        // tried only on images Simvex has written.
        QCOMPARE(SimvexApp::scodeKitCount(SedonaVm::readFile(QDir(SedonaVm::fixtureVm()).filePath(QStringLiteral("kits.scode")))), 16);
        // The closing zero is part of the search, so that a kit is not found merely as the
        // beginning of a longer name.
        for (const KitPart& kit : server.app()->kits())
            QVERIFY(scode.contains(kit.name().toLatin1() + '\0'));
    }

    // The default application goes through the real compiler both ways:
    // Simvex's app.sab becomes a .sax of the same components, and that .sax
    // compiles back to the same app.sab. The compiler runs on a data folder
    // of the fixture's compiler with the shipped kits.
    void defaultApplicationThroughTheRealCompiler()
    {
        const QString why = SedonaVm::compilerUnavailable();
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        const QDir dir(m_dir.path());
        const QString home = dir.filePath(QStringLiteral("home"));
        const QDir fixture(SedonaVm::fixtureHome());
        const QDir shipped(QStringLiteral(ZEL_APP_DIR "/sedona"));
        // The mixed data folder is put together inside the temporary folder, so neither the
        // fixture nor the shipped folder is written to.
        QVERIFY(SedonaVm::copyTree(fixture.filePath(QStringLiteral("bin")), home + QStringLiteral("/bin")));
        QVERIFY(SedonaVm::copyTree(fixture.filePath(QStringLiteral("lib")), home + QStringLiteral("/lib")));
        QVERIFY(SedonaVm::copyTree(shipped.filePath(QStringLiteral("kits")), home + QStringLiteral("/kits")));
        QVERIFY(SedonaVm::copyTree(shipped.filePath(QStringLiteral("manifests")), home + QStringLiteral("/manifests")));
        QVERIFY(dir.mkpath(QStringLiteral("sim")) && dir.mkpath(QStringLiteral("back")));

        SoxServer server{QDir(dir.filePath(QStringLiteral("sim"))), shipped};
        QString error;
        QVERIFY2(server.loadApp(dir.filePath(QStringLiteral("app.sax")), &error), qPrintable(error));
        const QStringList running = describe(*server.app());
        // Kept in memory as the reference for the whole round trip, which ends with the compiler's
        // own app.sab being compared with it.
        const QByteArray simSab = SedonaVm::readFile(dir.filePath(QStringLiteral("sim/app.sab")));

        SedonaVm::Run run = SedonaVm::runCompiler(home, dir.filePath(QStringLiteral("sim/app.sab")));
        QVERIFY2(run.ok(), qPrintable(run.output));
        SimvexApp converted{shipped};
        QVERIFY2(converted.load(dir.filePath(QStringLiteral("sim/app.sax")), &error), qPrintable(error));
        QCOMPARE(describe(converted), running);

        // The compiler writes its app.sab beside the .sax it is given. Working on a copy in back
        // keeps it from overwriting sim/app.sab.
        QVERIFY(QFile::copy(dir.filePath(QStringLiteral("sim/app.sax")), dir.filePath(QStringLiteral("back/app.sax"))));
        run = SedonaVm::runCompiler(home, dir.filePath(QStringLiteral("back/app.sax")));
        QVERIFY2(run.ok(), qPrintable(run.output));
        const QByteArray compiled = SedonaVm::readFile(dir.filePath(QStringLiteral("back/app.sab")));
        QCOMPARE(compiled, simSab);
        SimvexApp back{shipped};
        QVERIFY2(back.loadSab(compiled, &error), qPrintable(error));
        QCOMPARE(describe(back), running);
    }

    // The app.sax Simvex writes on a save is one the real compiler takes:
    // after edits of a bool (with true and false texts), a float, an enum
    // and a text (with the compiler's escapes), it compiles to the app.sab
    // Simvex keeps, and reads back as the same application. A file of an
    // older Simvex, with the texts shown for values, still reads.
    void savedApplicationCompiles()
    {
        const QString why = SedonaVm::compilerUnavailable();
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        const QString home = SedonaVm::fixtureHome();
        // A folder of its own, not m_dir: another compiler test leaves an app.sax in m_dir's sim
        // folder, and the copy into sim below would fail on an existing file.
        QTemporaryDir files;
        const QDir dir(files.path());
        for (const char* sub : {"real", "sim", "back", "old"})
            QVERIFY(dir.mkpath(QLatin1String(sub)));
        // The fixture's application with an enumerated slot (logLevel) as
        // the compiler writes it, component ids and all.
        QByteArray sax = SedonaVm::readFile(QDir(SedonaVm::fixtureVm()).filePath(QStringLiteral("app.sax")));
        // replace() does nothing when its text is not found, and says nothing about it. A changed
        // fixture would show up later, when the component "log" has no id or the compiler refuses
        // the file.
        sax.replace("<kit name='types'/>", "<kit name='types'/>\n  <kit name='logManager'/>");
        sax.replace("<comp name=\"rampB\" type=\"func::Ramp\"/>",
                    "<comp name=\"rampB\" type=\"func::Ramp\"/>\n<comp name=\"log\" type=\"logManager::LogCfg\"/>");
        QVERIFY(SedonaVm::writeFile(dir.filePath(QStringLiteral("real/app.sax")), sax));
        SedonaVm::Run run = SedonaVm::runCompiler(home, dir.filePath(QStringLiteral("real/app.sax")));
        QVERIFY2(run.ok(), qPrintable(run.output));
        // The edited source is removed so that the app.sax found afterwards is surely the one the
        // compiler wrote from the .sab.
        QVERIFY(QFile::remove(dir.filePath(QStringLiteral("real/app.sax"))));
        run = SedonaVm::runCompiler(home, dir.filePath(QStringLiteral("real/app.sab")));
        QVERIFY2(run.ok(), qPrintable(run.output));
        const QString simSax = dir.filePath(QStringLiteral("sim/app.sax"));
        QVERIFY(QFile::copy(dir.filePath(QStringLiteral("real/app.sax")), simSax));
        QFile::setPermissions(simSax, QFile::ReadOwner | QFile::WriteOwner);

        SoxServer server{QDir(dir.filePath(QStringLiteral("sim"))), QDir(home)};
        QString error;
        QVERIFY2(server.loadApp(simSax, &error), qPrintable(error));
        QVERIFY(server.listen(0));
        SimvexApp* app = server.app();
        // Gives the first component of that name, or 0xFFFF when there is none; the ids come from
        // the compiler and are not known beforehand.
        auto idOf = [app](const QString& name) -> quint16 {
            for (quint16 id : app->componentIds()) {
                if (app->component(id)->name == name)
                    return id;
            }
            return 0xFFFF;
        };
        // The component must exist, as its type is read without a test. 0xFF stands for a slot the
        // type does not have.
        auto slotOf = [app](quint16 id, const char* name) -> quint8 {
            const Slot* slot = app->component(id)->type->lookupSlot(QLatin1String(name));
            return slot ? quint8(slot->id()) : quint8(0xFF);
        };
        const quint16 ramp = idOf(QStringLiteral("rampA"));
        const quint16 log = idOf(QStringLiteral("log"));
        QVERIFY(ramp != 0xFFFF && log != 0xFFFF);
        const float min = 12.345678f;
        const QString deviceName = QStringLiteral("Hall \"A\" \\ $5");
        QByteArray minBytes;
        quint32 minBits = 0;
        // The bits are copied into an integer because QDataStream writes a float as eight bytes by
        // default, while the request needs four. 12.345678 goes out as 41 45 87 E6, high byte
        // first.
        std::memcpy(&minBits, &min, sizeof minBits);
        QDataStream(&minBytes, QIODevice::WriteOnly) << minBits;
        // A text is sent as its length, its characters and a closing zero, and the length counts
        // the zero. These 13 characters are announced as 14, or 00 0E.
        QByteArray nameBytes = u2(quint16(deviceName.size() + 1)) + deviceName.toLatin1() + QByteArray(1, '\0');
        // Each entry is the component id, the slot id and the value in its own width: one byte for
        // the bool, four for the float and for the enum, and a counted text for the name.
        const QList<QByteArray> writes{
            u2(ramp) + QByteArray(1, char(slotOf(ramp, "rampType"))) + QByteArray(1, '\0'),
            u2(ramp) + QByteArray(1, char(slotOf(ramp, "min"))) + minBytes,
            u2(log) + QByteArray(1, char(slotOf(log, "logLevel"))) + QByteArray::fromHex("00000004"),
            u2(0) + QByteArray(1, char(slotOf(0, "deviceName"))) + nameBytes,
        };
        Client client = open(&server, QStringLiteral("admin"), QStringLiteral("pw"));
        QVERIFY(client.session->isReady());
        quint8 reply = 1;
        // Counting the reply number up gives each request its own, so an answer cannot be matched
        // to the wrong write. A write that is refused or not answered ends the test here.
        for (const QByteArray& write : writes)
            QVERIFY(ask(client, request('w', reply++, write)).startsWith('W'));
        // The file is read as soon as this is answered, so the save has to be complete before the
        // answer is sent.
        QVERIFY(ask(client, request('i', reply++, u2(0) + QByteArray(1, char(slotOf(0, "save"))))).startsWith('I'));
        client.session->close();

        // The compiler's forms, not the texts shown for the values.
        const QByteArray saved = SedonaVm::readFile(simSax);
        QVERIFY(saved.contains("<prop name=\"rampType\" val=\"false\"/>"));
        QVERIFY(saved.contains("<prop name=\"min\" val=\"12.345678\"/>"));
        QVERIFY(saved.contains("<prop name=\"logLevel\" val=\"4\"/>"));
        // Two layers of escapes lie on top of each other. The compiler's form puts a backslash
        // before a quote, a backslash and a dollar sign; XML then turns the quote into &quot;. So
        // "A" becomes \"A\" and then \&quot;A\&quot;, while $5 becomes \$5.
        QVERIFY(saved.contains("<prop name=\"deviceName\" val=\"Hall \\&quot;A\\&quot; \\\\ \\$5\"/>"));
        QVERIFY(!saved.contains("val=\"sawtooth\"") && !saved.contains("val=\"triangle\""));

        const QString backSax = dir.filePath(QStringLiteral("back/app.sax"));
        QVERIFY(QFile::copy(simSax, backSax));
        run = SedonaVm::runCompiler(home, backSax);
        QVERIFY2(run.ok(), qPrintable(run.output));
        const QByteArray simSab = SedonaVm::readFile(dir.filePath(QStringLiteral("sim/app.sab")));
        // After the edits, three results must agree: the file Simvex saved, the application in
        // memory and, in the next line, the compiler's output from the saved .sax.
        QCOMPARE(simSab, app->encodeSab());
        QCOMPARE(SedonaVm::readFile(dir.filePath(QStringLiteral("back/app.sab"))), simSab);
        SimvexApp reread{QDir(home)};
        QVERIFY2(reread.load(simSax, &error), qPrintable(error));
        QCOMPARE(reread.encodeSab(), simSab);
        QCOMPARE(describe(reread), describe(*app));
        // Reading has to undo both layers of escapes and give exactly the text that was sent.
        QCOMPARE(reread.component(0)->values.at(slotOf(0, "deviceName"))->toString(), deviceName);

        // An older Simvex wrote the texts shown: range names, a bool's texts.
        QByteArray older = saved;
        older.replace("<prop name=\"rampType\" val=\"false\"/>", "<prop name=\"rampType\" val=\"sawtooth\"/>");
        // The range name trace and the number 4 stand for the same value, so the file with the
        // names must encode to the same bytes as the one with the numbers.
        older.replace("<prop name=\"logLevel\" val=\"4\"/>", "<prop name=\"logLevel\" val=\"trace\"/>");
        // Catches the case that neither text was found and the unchanged file would be tested
        // again.
        QVERIFY(older != saved);
        const QString olderSax = dir.filePath(QStringLiteral("old/app.sax"));
        QVERIFY(SedonaVm::writeFile(olderSax, older));
        SimvexApp fromOlder{QDir(home)};
        QVERIFY2(fromOlder.load(olderSax, &error), qPrintable(error));
        QCOMPARE(fromOlder.encodeSab(), simSab);
    }

    // A restored app.sab is run after the restart, and is the application
    // of the next start; one that does not load leaves the application as
    // it was. Each restart ends every session, as a controller's does: the
    // one that asked for it has its answer first, and a viewer's session
    // subscribed to the tree hears it at once; a session opened afterwards
    // reads the application that runs.
    void restartRunsTheRestoredApplication()
    {
        auto server = startServer({});
        // Taken before the rename, so these bytes hold the original name. They serve later as the
        // application to restore.
        const QByteArray before = server->app()->encodeSab();
        QCOMPARE(SedonaVm::readFile(m_dir.filePath(QStringLiteral("app.sab"))), before);
        const QString original = server->app()->component(10)->name;
        // The rename is made in memory and not saved. After the failed restore, "moved" can
        // therefore only come from the application that was running.
        QVERIFY(server->app()->renameComponent(10, QStringLiteral("moved")).isEmpty());
        QVERIFY(server->listen(0));
        const QByteArray restart = u2(0) + char(server->app()->component(0)->type->lookupSlot(QStringLiteral("restart"))->id());
        // Looks at the last reported state only, so the states passed on the way do not matter.
        // With no signal yet it answers false, which lets it be polled.
        const auto closedByServer = [](const QSignalSpy& states) {
            return !states.isEmpty()
                && states.last().at(0).value<CommunicationSessionState>() == CommunicationSessionState::ClosedByServer;
        };
        // An admin restarts while a viewer watches the tree; gives the tree
        // section of component 10 as a session opened afterwards reads it.
        const auto restartWithTwoSessions = [&]() -> QByteArray {
            Client admin = open(server.get(), QStringLiteral("admin"), QStringLiteral("admin"));
            Client viewer = open(server.get(), QStringLiteral("viewer"), QStringLiteral("viewer"));
            // The lambda returns a value, so it can not use QVERIFY, which returns without one. It
            // gives a marker text instead; none of them holds an expected name, so the check in
            // the caller fails.
            if (!admin.session->isReady() || !viewer.session->isReady())
                return "<not open>";
            const auto stateSignal = qOverload<CommunicationSessionState, const QString&>(&DaspSession::sessionStateChanged);
            // The spies are in place before the restart is asked for, so the closing signal can
            // not slip by.
            QSignalSpy adminStates(admin.session, stateSignal);
            QSignalSpy viewerStates(viewer.session, stateSignal);
            // The restart is sent only after the viewer's subscription has been answered. The
            // length is given because a zero byte in the literal would otherwise end it.
            if (!ask(viewer, request('s', 1, QByteArray("\xff\x00", 2))).startsWith('S')
                || !ask(admin, request('i', 2, restart)).startsWith('I'))
                return "<not answered>";
            if (!QTest::qWaitFor([&] { return closedByServer(adminStates) && closedByServer(viewerStates); }, 10000))
                return "<sessions not ended>";
            Client after = open(server.get(), QStringLiteral("viewer"), QStringLiteral("viewer"));
            const QByteArray tree = ask(after, request('c', 1, u2(10) + "t"));
            after.session->close();
            return tree;
        };

        QVERIFY(SedonaVm::writeFile(m_dir.filePath(QStringLiteral("app.sab.stage")), "not an application"));
        // The staged file is not an application, so the restart has to carry on with the renamed
        // one.
        QVERIFY(restartWithTwoSessions().contains(QByteArray("moved") + '\0'));
        QCOMPARE(server->app()->component(10)->name, QStringLiteral("moved"));

        QVERIFY(SedonaVm::writeFile(m_dir.filePath(QStringLiteral("app.sab.stage")), before));
        QVERIFY(restartWithTwoSessions().contains(original.toLatin1() + '\0'));
        // The staged file must be gone once it has been taken over, or a later restart would find
        // it again.
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("app.sab.stage"))));
        QCOMPARE(server->app()->encodeSab(), before);
        SimvexApp reread{QDir(QStringLiteral(ZEL_APP_DIR "/sedona"))};
        QString error;
        // The .sax is read from disk and compared with the restored bytes: the next start must
        // find this application and not the renamed one.
        QVERIFY2(reread.load(m_dir.filePath(QStringLiteral("app.sax")), &error), qPrintable(error));
        QCOMPARE(reread.encodeSab(), before);
    }

    // The program in the application folder: serves its default application
    // on the port it is given, from its working folder.
    // Starts the program on a free port; gives the port, 0 when it did not start.
    quint16 startProgram(QProcess& program)
    {
        // Qt Test does not run this slot as a test, because it takes an argument and returns a
        // value.
        program.setProgram(QStringLiteral(ZEL_APP_DIR "/Simvex/Simvex"));
        program.setArguments({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--dir"), m_dir.path(),
                              QStringLiteral("en-US")});
        program.start();
        // Simvex says its port once it listens; a loaded machine may take
        // long to start it.
        if (!program.waitForStarted(60000))
            return 0;
        QElapsedTimer clock;
        clock.start();
        // Waits one second at a time and stops on a full line, on the end of the program or after
        // a minute. A program that quits at once is noticed early, and the line read below is then
        // empty or an error text.
        while (!program.canReadLine() && program.state() == QProcess::Running && clock.elapsed() < 60000)
            program.waitForReadyRead(1000);
        const QString line = QString::fromLocal8Bit(program.readLine()).trimmed();
        if (!line.startsWith(QLatin1String("Simvex listening on 127.0.0.1:"))) {
            qWarning() << line;
            return 0;
        }
        return quint16(line.section(QLatin1Char(':'), -1).toUInt());
    }

    void programServesOnLoopback()
    {
        // Should a check below end the test early, the QProcess destructor kills a program that is
        // still running.
        QProcess program;
        const quint16 port = startProgram(program);
        QVERIFY(port != 0);
        DaspConnection connection(QHostAddress::LocalHost, port);
        DaspSession* session = connection.session(connection.newSession(QStringLiteral("admin"), QStringLiteral("admin")));
        session->start();
        for (int i = 0; i < 300 && !session->isReady(); ++i)
            QTest::qWait(10);
        QVERIFY(session->isReady());
        session->close();
        // Asks the program to end first; only when it is still running after 3 seconds is it
        // killed.
        program.terminate();
        if (!program.waitForFinished(3000)) {
            program.kill();
            program.waitForFinished(3000);
        }
    }

    // Stopped by SIGTERM or SIGINT, the program closes its sessions: the
    // tool hears it at once, not after its receive time-out.
    void stopSignalClosesSessions_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void stopSignalClosesSessions()
    {
        QFETCH(int, signal);
        QProcess program;
        const quint16 port = startProgram(program);
        QVERIFY(port != 0);
        DaspConnection connection(QHostAddress::LocalHost, port);
        DaspSession* session = connection.session(connection.newSession(QStringLiteral("admin"), QStringLiteral("admin")));
        QSignalSpy states(session, qOverload<CommunicationSessionState, const QString&>(&DaspSession::sessionStateChanged));
        session->start();
        QVERIFY(QTest::qWaitFor([session] { return session->isReady(); }, 60000));
        // Sent only once the session is ready, so that there is an open session for the program to
        // close.
        QVERIFY(signalProcess(pid_t(program.processId()), signal));
        QVERIFY(QTest::qWaitFor(
            [&states] {
                return !states.isEmpty()
                    && states.last().at(0).value<CommunicationSessionState>() == CommunicationSessionState::ClosedByServer;
            },
            60000));
        // The program may have ended while the session's close was awaited
        // (waitForFinished answers false for a process already finished).
        QVERIFY(program.state() == QProcess::NotRunning || program.waitForFinished(60000));
        // QProcess reports CrashExit for a program that a signal ended. NormalExit with code 0
        // shows that the program caught the signal and left by itself.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }

    // The users and passwords the README gives for the default application
    // log in, and the viewer it calls read-only cannot write.
    void readmeUsersLogIn()
    {
        QFile readme(QStringLiteral(ZEL_SOURCE_DIR "/README.md"));
        QVERIFY(readme.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(readme.readAll());
        // Finds table rows whose first two cells are in backquotes; MultilineOption lets ^ match
        // at the start of each line. Another table of the same form in the README would add rows
        // and break the count below.
        static const QRegularExpression row(QStringLiteral("^\\| `([^`]+)` \\| `([^`]+)` \\|"),
                                            QRegularExpression::MultilineOption);
        QHash<QString, QString> users;
        for (auto it = row.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            users.insert(m.captured(1), m.captured(2));
        }
        QCOMPARE(users.size(), 2);
        QVERIFY(text.contains(QStringLiteral("port `1876`")));
        auto server = startServer({});
        QVERIFY(server->listen(0));
        // A hash has no fixed order, so either user may come first. The outcome is the same, as
        // the viewer's rename is refused and so changes nothing for the admin.
        for (auto it = users.cbegin(); it != users.cend(); ++it) {
            Client client = open(server.get(), it.key(), it.value());
            QVERIFY2(client.session->isReady(), qPrintable(it.key()));
            // Both users send the same request with the same reply number. That works because each
            // has its own session and its own list of received datagrams.
            const QByteArray rename = ask(client, request('n', 9, u2(19) + "renamed" + QByteArray(1, '\0')));
            QCOMPARE(errorText(rename), it.key() == QLatin1String("viewer") ? QStringLiteral("denied") : QString());
            client.session->close();
        }
    }

    void versionAndTree()
    {
        auto server = startServer({});
        QVERIFY(server->listen(0));
        Client client = open(server.get(), QStringLiteral("admin"), QStringLiteral("admin"));
        QVERIFY(client.session->isReady());
        const QByteArray x = ask(client, request('x', 1, "vf"));
        QVERIFY(x.startsWith("X\x01Vf"));
        // Skips the four bytes checked above: the answer's letter, the reply number and the two
        // letters after it. The version text starts right behind them.
        QDataStream in(x.mid(4));
        QCOMPARE(readStringFromDataStream(in, -1), QStringLiteral("zel-simvex-1.0.0"));
        const QByteArray tree = ask(client, request('c', 2, u2(0) + "t"));
        QVERIFY(tree.startsWith("C\x02"));
        // No component has the id 999, and the server must answer that with an error instead of
        // staying silent. The next request does the same for an unknown command letter.
        const QByteArray missing = ask(client, request('c', 3, u2(999) + "t"));
        QVERIFY(missing.startsWith('!'));
        const QByteArray unknown = ask(client, request('q', 4));
        QCOMPARE(errorText(unknown), QStringLiteral("bad cmd"));
    }

    void extendedVersionRefused()
    {
        SoxServer::Options options;
        options.extendedVersion = false;
        auto server = startServer(options);
        QVERIFY(server->listen(0));
        Client client = open(server.get(), QStringLiteral("admin"), QStringLiteral("admin"));
        QVERIFY(client.session->isReady());
        // With the option off, the request gets the same answer as an unknown command. The plain
        // version request must still work; the first 8 in its answer is the reply number.
        QCOMPARE(errorText(ask(client, request('x', 7, "vf"))), QStringLiteral("bad cmd"));
        QVERIFY(ask(client, request('v', 8)).startsWith("V\x08\x08"));
    }

    void readOnlyUserIsDenied()
    {
        auto server = startServer({});
        QVERIFY(server->listen(0));
        Client client = open(server.get(), QStringLiteral("viewer"), QStringLiteral("viewer"));
        QVERIFY(client.session->isReady());
        // The application's save action and a rename are refused; reading works.
        QCOMPARE(errorText(ask(client, request('i', 1, u2(0) + QByteArray(1, '\1')))), QStringLiteral("denied"));
        // The length of 2 is given so that the zero ending the name is sent with it; the literal
        // alone would stop before it.
        QCOMPARE(errorText(ask(client, request('n', 2, u2(10) + QByteArray("x\0", 2)))), QStringLiteral("denied"));
        QVERIFY(ask(client, request('c', 3, u2(10) + "t")).startsWith('C'));
    }

    // A put announcing more than 65536 chunks can carry is refused before
    // anything is set aside for it; one that fits is opened.
    void oversizedPutIsRefused()
    {
        auto server = startServer({});
        QVERIFY(server->listen(0));
        Client client = open(server.get(), QStringLiteral("admin"), QStringLiteral("admin"));
        QVERIFY(client.session->isReady());
        // The method letter and the path are each closed by a zero, which makes 11 bytes: two for
        // "p" and nine for "/app.sab".
        const QByteArray head = QByteArray("p\0/app.sab\0", 11);
        // Announces 0x7FFFFFFF bytes in chunks of 0x0100, that is 256. This would take 8388608
        // chunks, far above the limit of 65536, which at this chunk size is reached at 16 MiB.
        const QByteArray huge = ask(client, request('f', 1, head + QByteArray("\x7f\xff\xff\xff\x01\x00\0", 7)));
        QCOMPARE(errorText(huge), QStringLiteral("invalid request"));
        // Four bytes in chunks of 256 need a single chunk. It uses the same session, so the
        // refusal before it must not have spoiled later requests.
        const QByteArray fits = ask(client, request('f', 2, head + QByteArray("\0\0\0\x04\x01\x00\0", 7)));
        QVERIFY(fits.startsWith('F'));
    }

    // A link into a configuration property changes the configuration: a
    // configuration subscriber hears of every change, as from a controller.
    void linkedConfigurationIsReported()
    {
        auto server = startServer({});
        QVERIFY(server->listen(0));
        Client client = open(server.get(), QStringLiteral("admin"), QStringLiteral("admin"));
        QVERIFY(client.session->isReady());
        SimvexApp* app = server->app();
        // The slot ids are looked up by name, so the test does not depend on the order of slots in
        // the kit.
        const quint8 out = quint8(app->component(11)->type->lookupSlot(QStringLiteral("out"))->id());
        const quint8 in = quint8(app->component(12)->type->lookupSlot(QStringLiteral("in"))->id());
        QVERIFY(ask(client, request('l', 1, QByteArray("a") + u2(11) + char(out) + u2(12) + char(in))).startsWith('L'));
        QVERIFY(ask(client, request('s', 2, QByteArray("\x02\x01", 2) + u2(12))).startsWith('S'));
        // Counts the events for component 12 whose part letter is 'c'. After the 'e' and one more
        // byte come the two bytes of the id and then that letter, hence the three bytes from index
        // 2. Three are waited for because the first may only be the state at subscribing.
        auto configEvents = [&client] {
            int n = 0;
            for (const QList<QVariant>& args : std::as_const(*client.received)) {
                const QByteArray p = args.at(0).toByteArray();
                n += p.startsWith('e') && p.mid(2, 3) == u2(12) + "c" ? 1 : 0;
            }
            return n;
        };
        // The state at subscribing, then the ramp's changes.
        QVERIFY(QTest::qWaitFor([&] { return configEvents() >= 3; }, 10000));
    }

    void saveWritesTheApplication()
    {
        auto server = startServer({});
        QVERIFY(server->listen(0));
        Client client = open(server.get(), QStringLiteral("admin"), QStringLiteral("admin"));
        QVERIFY(client.session->isReady());
        // The five bytes are the name and its closing zero. The change is in memory only until the
        // save action below has run.
        QVERIFY(ask(client, request('n', 1, u2(10) + QByteArray("demo\0", 5))).startsWith("N"));
        QVERIFY(ask(client, request('i', 2, u2(0) + QByteArray(1, '\1'))).startsWith("I"));
        SimvexApp reread{QDir(QStringLiteral(ZEL_APP_DIR "/sedona"))};
        QString error;
        // A second application reads the file from disk, so this checks what was written and not
        // what the server still holds in memory.
        QVERIFY2(reread.load(m_dir.filePath(QStringLiteral("app.sax")), &error), qPrintable(error));
        QCOMPARE(reread.component(10)->name, QStringLiteral("demo"));
        QCOMPARE(reread.links().size(), 6);
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the generated moc
// code has to be included after it.
QTEST_MAIN(TestSimvex)
#include "tst_simvex.moc"
