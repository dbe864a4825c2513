// The check of an application file before it is sent, against the real
// Sedona compiler of the shared fixtures: each row is the fixture VM's sound
// app.sab with one thing changed. Whatever the compiler refuses to read the
// check refuses too, and so it does with what the controller's loader
// refuses although the compiler reads it (ids above the stated highest id,
// names a controller cannot take). Skips, saying why, without the fixture;
// without Java only the compiler's side is skipped.

#include "arg_warnings.h"
#include "controller_files.h"
#include "sedona_data.h"
#include "sedona_vm_support.h"

#include <QtTest>

namespace {

QByteArray u2(int value) { return QByteArray(1, char(value >> 8)) + char(value & 0xff); }

// Positions in the fixture's app.sab, found by their contents.
struct Sab
{
    QByteArray bytes;

    // Where the components start: after magic, version and the kits.
    int schemaEnd() const
    {
        int pos = 9;
        for (int kit = 0; kit < quint8(bytes.at(8)); ++kit)
            pos = int(bytes.indexOf('\0', pos)) + 1 + 4;
        return pos;
    }
    // The first byte (its id) of the component of that name.
    int component(const QByteArray& name) const
    {
        const int at = int(bytes.indexOf(QByteArray(name).append('\0'), schemaEnd() + 2));
        return at < 0 ? -1 : at - 4;
    }
    // Its parent, first child and next sibling.
    int tree(const QByteArray& name) const { return component(name) + 4 + name.size() + 1; }
    // The last link: from comp u2, from slot u1, to comp u2, to slot u1; then 0xffff and '.'.
    int lastLink() const { return bytes.size() - 3 - 6; }

    QByteArray with(int pos, const QByteArray& replacement) const
    {
        QByteArray copy = bytes;
        copy.replace(pos, replacement.size(), replacement);
        return copy;
    }
    QByteArray renamed(const QByteArray& name, const QByteArray& newName) const
    {
        QByteArray copy = bytes;
        copy.replace(component(name) + 4, name.size(), newName);
        return copy;
    }
    // A Str or Buf value (u2 length + bytes) found by its current bytes.
    QByteArray value(const QByteArray& current, const QByteArray& newBytes) const
    {
        QByteArray copy = bytes;
        const int at = int(bytes.indexOf(u2(current.size()) + current));
        copy.replace(at, 2 + current.size(), u2(newBytes.size()) + newBytes);
        return copy;
    }
};

} // namespace

class TestSabCheck : public QObject
{
    Q_OBJECT

private:
    QString m_skip;
    std::unique_ptr<SedonaData> m_data;
    QList<ControllerFiles::ImageKit> m_imageKits;
    QTemporaryDir m_work;

private slots:
    void initTestCase()
    {
        if (SedonaVm::frameworkDir().isEmpty())
            QSKIP("the sedona-framework fixture is absent");
        m_data = std::make_unique<SedonaData>(nullptr);
        m_data->setSedonaDataDir(QDir(SedonaVm::fixtureHome()));
        const QByteArray scode =
            SedonaVm::readFile(QDir(SedonaVm::fixtureVm()).filePath(QStringLiteral("kits.scode")));
        QCOMPARE(ControllerFiles::checkScode(scode, &m_imageKits), QString());
        QCOMPARE(m_imageKits.size(), 16);
    }
    void init() { failOnArgWarnings(); }

    void damagedFiles_data()
    {
        QTest::addColumn<QByteArray>("app");
        QTest::addColumn<bool>("compilerRefuses");
        QTest::addColumn<QString>("reason"); // empty: the check passes the file

        Sab sab{SedonaVm::readFile(QDir(SedonaVm::fixtureVm()).filePath(QStringLiteral("app.sab")))};
        QVERIFY(sab.component("rampA") > 0 && sab.component("counter") > 0);
        const int cred = int(sab.bytes.indexOf(u2(20), sab.component("admin")));
        const QByteArray adminCred = sab.bytes.mid(cred + 2, 20);
        const int appName = int(sab.bytes.indexOf(u2(5) + QByteArray("peer", 5)));
        const int link = sab.lastLink();
        const int endOfRampA = sab.component("rampB") - 1;

        QTest::newRow("sound") << sab.bytes << false << "";
        QTest::newRow("text at its max with its 0")
            << sab.value(QByteArray("peerSmall", 10), QByteArray("peerSmall123456", 16)) << false << "";
        QTest::newRow("magic") << sab.with(0, "x") << true << "does not start with the mark";
        QTest::newRow("version") << sab.with(7, "\x02") << true << "format version is 2";
        QTest::newRow("kit list cut short") << sab.bytes.left(40) << true << "ends in the middle of its list of kits";
        QTest::newRow("kit checksum") << sab.with(13, QByteArray(1, char(sab.bytes.at(13) ^ 0x5a))) << true
                                      << "it uses the kit sys with checksum";
        QTest::newRow("unknown kit") << QByteArray(sab.bytes).replace(QByteArray("func", 5), QByteArray("fune", 5)) << true
                                     << "it uses the kit fune";
        QTest::newRow("kit index out of range") << sab.with(sab.component("setpt") + 2, "\x0b") << true
                                                << "names kit number 11";
        QTest::newRow("type id out of range") << sab.with(sab.component("setpt") + 3, "\xc8") << true
                                              << "type number 200";
        QTest::newRow("name too long") << sab.renamed("counter", "counterx") << false << "\"counterx\"";
        QTest::newRow("name with a dash") << sab.renamed("rampA", "ramp-") << false << "\"ramp-\"";
        QTest::newRow("name starting with a digit") << sab.renamed("rampA", "1ampA") << false << "\"1ampA\"";
        QTest::newRow("empty name") << sab.renamed("sub", "") << false << "has the name \"\"";
        // A name is told as the file holds it, whatever markers it holds.
        QTest::newRow("name holding %1") << sab.renamed("rampA", "r%1") << false << "has the name \"r%1\", which";
        QTest::newRow("name holding %2") << sab.renamed("rampA", "%2a") << false << "has the name \"%2a\", which";
        QTest::newRow("name holding %3 in other digits")
            << sab.renamed("rampA", "%\xb3") << true << QString::fromUtf8("has the name \"%\u00b3\", which");
        const Sab marked{sab.renamed("rampA", "a%1")};
        QTest::newRow("missing parent of a name holding %1")
            << marked.with(marked.tree("a%1"), u2(99)) << true << "\"a%1\" has the parent 99, which";
        const Sab marked2{sab.renamed("rampA", "%2")};
        QTest::newRow("missing next sibling of a name holding %2")
            << marked2.with(marked2.tree("%2") + 4, u2(99)) << true << "\"%2\" has the next sibling 99, which";
        QTest::newRow("missing parent") << sab.with(sab.tree("rampA"), u2(99)) << true << "has the parent 99";
        QTest::newRow("missing first child") << sab.with(sab.tree("play") + 2, u2(99)) << true
                                             << "has the first child 99";
        QTest::newRow("missing next sibling") << sab.with(sab.tree("rampA") + 4, u2(99)) << true
                                              << "has the next sibling 99";
        QTest::newRow("id used twice") << sab.with(sab.component("both"), u2(19)) << true << "id 19 is used twice";
        QTest::newRow("id above the highest id") << sab.with(sab.schemaEnd(), u2(19)) << false
                                                 << "above the highest id the file gives (19)";
        QTest::newRow("component end mark") << sab.with(endOfRampA, ":") << true << "does not end where the manifest";
        QTest::newRow("components cut short") << sab.bytes.left(endOfRampA - 2) << true << "it ends in the middle of";
        QTest::newRow("value cut short") << sab.bytes.left(appName + 4) << true << "ends in the middle of the value";
        QTest::newRow("text over its max") << sab.value(QByteArray("peerSmall", 10), QByteArray("peerSmall1234567", 17))
                                           << true << "takes 17 bytes with its ending 0; the property holds 16";
        QTest::newRow("text without its 0") << sab.value(QByteArray("peerSmall", 10), "peerSmallX") << true
                                            << "lacks its ending 0";
        QTest::newRow("text not ASCII") << sab.value(QByteArray("peerSmall", 10), QByteArray("peer\xe9mall", 10)) << true
                                        << "is not ASCII";
        QTest::newRow("buffer over its max") << sab.value(adminCred, adminCred + "x") << true
                                             << "has 21 bytes; the property holds 20";
        QTest::newRow("link from a missing component") << sab.with(link, u2(99)) << true << "comes from component 99";
        QTest::newRow("link to a missing component") << sab.with(link + 3, u2(999)) << true << "goes to component 999";
        QTest::newRow("link from a missing slot") << sab.with(link + 2, "\xc8") << true << "comes from slot 200";
        QTest::newRow("link to a missing slot") << sab.with(link + 5, "\xc8") << true << "goes to slot 200";
        QTest::newRow("links cut short") << sab.bytes.left(link + 3) << true << "cut short";
        QTest::newRow("end mark") << sab.with(sab.bytes.size() - 1, ",") << true << "end mark of an application";
    }
    void damagedFiles()
    {
        QFETCH(QByteArray, app);
        QFETCH(bool, compilerRefuses);
        QFETCH(QString, reason);
        bool mismatched = false;
        const QString problem = ControllerFiles::checkSab(app, m_imageKits, QStringLiteral("kits.scode"), m_data.get(),
                                                          nullptr, &mismatched);
        if (reason.isEmpty())
            QCOMPARE(problem, QString());
        else
            QVERIFY2(problem.contains(reason), qPrintable(problem));
        // Other kits than the image's: the files do not belong together.
        QCOMPARE(mismatched, problem.startsWith(QLatin1String("it uses")));

        const QString unavailable = SedonaVm::compilerUnavailable();
        if (!unavailable.isEmpty())
            QSKIP(qPrintable(unavailable));
        const QString dir = m_work.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'));
        const QString path = QDir(dir).filePath(QStringLiteral("app.sab"));
        QVERIFY(SedonaVm::writeFile(path, app));
        const SedonaVm::Run run = SedonaVm::runCompiler(SedonaVm::fixtureHome(), path);
        QVERIFY2(run.exitCode == 0 || run.exitCode == 1, qPrintable(run.output));
        QVERIFY2(run.ok() != compilerRefuses, qPrintable(run.output));
        // Whatever the compiler refuses, the check refuses.
        if (!run.ok())
            QVERIFY(!problem.isEmpty());
    }
};

QTEST_MAIN(TestSabCheck)
#include "tst_sab_check.moc"
