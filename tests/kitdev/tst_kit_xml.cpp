// The kit descriptor: round trip of unknown content, dependency and source
// lists, the template for a new kit, failures.

#include "kit_xml_util.h"
#include "kitdev_test_support.h"

#include <QTemporaryDir>
#include <QtTest>

// Runs KitXmlUtil on XML text held in memory, on real files in temporary folders and on the
// template it builds for a new kit. The usual path is to parse, change the document through the
// attribute and list setters, save, and then check the result twice: as raw text for what must
// survive unchanged, and through a parser for meaning. Each test slot makes its own objects and
// folder, so the slots share no state and can run in any order.
class TestKitXml : public QObject
{
    Q_OBJECT

private slots:
    void roundTripKeepsUnknownContent()
    {
        // The input mixes regular and awkward entries: extra blanks in the inet dependency, one
        // dependency without a constraint, a source without testOnly and one with it in upper
        // case.
        const QByteArray original =
            "<?xml version='1.0' encoding='UTF-8'?>\n"
            "<!-- kept -->\n"
            "<sedonaKit name=\"acmeFoo\" vendor=\"acme\" custom=\"x\">\n"
            " <depend on=\"sys 1.0.45+\"/>\n"
            " <depend on=\"inet   1.0  \"/>\n"
            " <depend on=\"lonely\"/>\n"
            " <native method=\"acmeFoo::Bar.baz\" id=\"100::0\"/>\n"
            " <source dir=\".\"/>\n"
            " <source dir=\"src/native\" testOnly=\"TRUE\"/>\n"
            "</sedonaKit>\n";
        KitXmlUtil xml;
        QVERIFY(xml.setContent(original));
        QCOMPARE(xml.rootAttribute(QStringLiteral("name")), QStringLiteral("acmeFoo"));
        // The second argument is the fallback for an attribute the root lacks. The input has no
        // version, so "none" comes back.
        QCOMPARE(xml.rootAttribute(QStringLiteral("version"), QStringLiteral("none")), QStringLiteral("none"));

        const QList<KitDependency> deps = xml.dependencyList();
        // Three depend elements give two entries: "lonely" has a kit name but no constraint and is
        // left out of the list. The blanks in "inet   1.0  " end up in neither part.
        QCOMPARE(deps.size(), 2);
        QCOMPARE(deps.at(0).kitName, QStringLiteral("sys"));
        QCOMPARE(deps.at(0).constraint, QStringLiteral("1.0.45+"));
        QCOMPARE(deps.at(1).kitName, QStringLiteral("inet"));
        QCOMPARE(deps.at(1).constraint, QStringLiteral("1.0"));

        const QList<KitSource> sources = xml.sourceList();
        QCOMPARE(sources.size(), 2);
        QCOMPARE(sources.at(1).dir, QStringLiteral("src/native"));
        // A source element without testOnly reads as "false", not as an empty string.
        QCOMPARE(sources.at(0).testOnly, QStringLiteral("false"));

        // Written back in list order, where the first old element stood.
        xml.setDependencyList({{true, QStringLiteral("control"), QStringLiteral("1.0+")},
                               {false, QStringLiteral("skipped"), QStringLiteral("1.0")},
                               {true, QStringLiteral("sys"), QStringLiteral("1.0.46+")}});
        // Only a true value leaves a trace in the file: "True" is written as "true", while "false"
        // and "yes" both lead to no testOnly attribute.
        xml.setSourceList({{QStringLiteral("."), QStringLiteral("false")},
                           {QStringLiteral("src/native"), QStringLiteral("True")},
                           {QStringLiteral("test"), QStringLiteral("yes")}});
        xml.setRootAttribute(QStringLiteral("version"), QStringLiteral("1.2.3"));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("kit.xml"));
        QVERIFY(xml.save(path));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString saved = QString::fromUtf8(f.readAll());
        QVERIFY(saved.startsWith(QLatin1String("<?xml version='1.0' encoding='UTF-8'?>")));
        QVERIFY(saved.contains(QLatin1String("<!-- kept -->")));
        QVERIFY(saved.contains(QLatin1String("custom=\"x\"")));
        QVERIFY(saved.contains(QLatin1String("method=\"acmeFoo::Bar.baz\"")));
        QVERIFY(saved.contains(QLatin1String("id=\"100::0\"")));
        const int control = saved.indexOf(QLatin1String("control 1.0+"));
        const int sys = saved.indexOf(QLatin1String("sys 1.0.46+"));
        const int native = saved.indexOf(QLatin1String("<native"));
        // The chained comparison also covers text that was not found, since indexOf then gives -1
        // and one of the conditions fails.
        QVERIFY(control > 0 && control < sys && sys < native);
        QVERIFY(!saved.contains(QLatin1String("skipped")));
        // Setting the list replaces every old depend element, even this one, which
        // dependencyList() had not reported.
        QVERIFY(!saved.contains(QLatin1String("lonely")));
        QDomDocument parsed;
        QVERIFY(parsed.setContent(saved));
        const QDomNodeList written = parsed.elementsByTagName(QStringLiteral("source"));
        QCOMPARE(written.size(), 3);
        QCOMPARE(written.at(0).toElement().attribute(QStringLiteral("dir")), QStringLiteral("."));
        QVERIFY(!written.at(0).toElement().hasAttribute(QStringLiteral("testOnly")));
        QCOMPARE(written.at(1).toElement().attribute(QStringLiteral("testOnly")), QStringLiteral("true"));
        QCOMPARE(written.at(2).toElement().attribute(QStringLiteral("dir")), QStringLiteral("test"));
        QVERIFY(!written.at(2).toElement().hasAttribute(QStringLiteral("testOnly")));

        KitXmlUtil again;
        QVERIFY(again.load(path));
        QCOMPARE(again.dependencyList().size(), 2);
        QCOMPARE(again.dependencyList().at(0).kitName, QStringLiteral("control"));
        QCOMPARE(again.rootAttribute(QStringLiteral("version")), QStringLiteral("1.2.3"));
    }

    void dependenciesAtTheTopWithoutAnchor()
    {
        KitXmlUtil xml;
        // The old dependency is the first child of the root, so no element stands before it to
        // mark the place. The new ones must still come out as control, sys, source.
        QVERIFY(xml.setContent("<sedonaKit><depend on=\"a 1\"/><source dir=\".\"/></sedonaKit>"));
        xml.setDependencyList({{true, QStringLiteral("control"), QStringLiteral("1.0")},
                               {true, QStringLiteral("sys"), QStringLiteral("1.0")}});
        const QDomElement root = xml.document().documentElement();
        QCOMPARE(root.firstChildElement().attribute(QStringLiteral("on")), QStringLiteral("control 1.0"));
        QCOMPARE(root.firstChildElement().nextSiblingElement().attribute(QStringLiteral("on")), QStringLiteral("sys 1.0"));
        QCOMPARE(root.lastChildElement().tagName(), QStringLiteral("source"));
    }

    void refusedAndBrokenFiles()
    {
        KitXmlUtil xml;
        // A wrong root element makes setContent return false, yet the parsed document stays
        // readable: the name "x" is still there afterwards.
        QVERIFY(!xml.setContent("<kit name=\"x\"/>"));
        QCOMPARE(xml.rootAttribute(QStringLiteral("name")), QStringLiteral("x"));
        QVERIFY(!xml.load(QStringLiteral("/nonexistent/kit.xml")));

        // A file that does not parse is never overwritten.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("kit.xml"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<sedonaKit name=\"x\"><depend");
        // Closing flushes the text to disk before it is loaded, and lets the same QFile be opened
        // again for reading below.
        f.close();
        KitXmlUtil broken;
        QVERIFY(!broken.load(path));
        broken.setRootAttribute(QStringLiteral("name"), QStringLiteral("y"));
        // Changing an attribute after the failed load does not make the document writable; the
        // bytes on disk are compared next.
        QVERIFY(!broken.save(path));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("<sedonaKit name=\"x\"><depend"));
        f.close();

        // A folder that cannot take the file reports the failure.
        KitXmlUtil good;
        good.newDocument(QString());
        // The subfolder "missing" was not created, so the file cannot be opened for writing there.
        QVERIFY(!good.save(dir.filePath(QStringLiteral("missing/kit.xml"))));
        QVERIFY(!good.errorString().isEmpty());
    }

    void templateForNewKit()
    {
        TestAppDir app;
        QTemporaryDir dir;
        KitXmlUtil xml;
        xml.newDocument(QString());
        // With an empty data folder path the template has no dependency, just the kit folder
        // itself as a source.
        QVERIFY(xml.dependencyList().isEmpty());
        QCOMPARE(xml.sourceList().size(), 1);
        const QString path = dir.filePath(QStringLiteral("kit.xml"));
        QVERIFY(xml.save(path));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The comparison is byte for byte, so it also fixes the one-blank indent, the closing
        // newline and the absence of an XML declaration.
        QCOMPARE(f.readAll(), QByteArray("<sedonaKit>\n <source dir=\".\"/>\n</sedonaKit>\n"));

        const QString empty = dir.filePath(QStringLiteral("emptyData"));
        // The kits folder exists but holds no kits, so the sys constraint falls back to the fixed
        // "1.0.45+".
        QDir().mkpath(empty + QStringLiteral("/kits"));
        xml.newDocument(empty);
        QCOMPARE(xml.dependencyList().size(), 1);
        QCOMPARE(xml.dependencyList().at(0).constraint, QStringLiteral("1.0.45+"));

        // The oldest local sys kit (an empty file just made is a kit still
        // being written, which the catalogue does not list yet).
        const QString data = dir.filePath(QStringLiteral("data"));
        QDir().mkpath(data + QStringLiteral("/kits/sys"));
        // The older version has the higher middle part in its name and is created last, so neither
        // of these orders gives the expected 1.0.46. Each file is closed at the end of its loop
        // pass, before the folder is read.
        for (const char* name : {"sys-0a1b2c3d-1.0.47.kit", "sys-0a1b2c3e-1.0.46.kit"}) {
            QFile kit(data + QStringLiteral("/kits/sys/") + QLatin1String(name));
            QVERIFY(kit.open(QIODevice::WriteOnly));
            QCOMPARE(kit.write("kit"), qint64(3));
        }
        xml.newDocument(data);
        QCOMPARE(xml.dependencyList().size(), 1);
        QCOMPARE(xml.dependencyList().at(0).kitName, QStringLiteral("sys"));
        QCOMPARE(xml.dependencyList().at(0).constraint, QStringLiteral("1.0.46+"));
    }
};

// The moc file is included because a class with Q_OBJECT is defined in this source file rather
// than in a header.
QTEST_MAIN(TestKitXml)
#include "tst_kit_xml.moc"
