// The shipped web application serving pages as the page writer writes them:
// PHP's web server over a controller's folder, asked with curl.

#include "graphics_test_support.h"

#include "gx_page_writer.h"
#include "widgets/gx_widget.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace GxTest;

namespace {

const QString kShippedApp = QStringLiteral(ZEL_SOURCE_DIR "/app/grweb/public/app");

// php -S over a web root whose "sdcard/zel/app" is the shipped application.
class ControllerWeb
{
public:
    ControllerWeb()
    {
        const QString app = appDir();
        QDir().mkpath(app + "/grdata");
        for (const QString& name : QDir(kShippedApp).entryList(QDir::Files))
            QFile::copy(kShippedApp + "/" + name, app + "/" + name);
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        m_port = probe.serverPort();
        probe.close();
        m_php.setProcessChannelMode(QProcess::MergedChannels);
        m_php.start("php", {"-S", QStringLiteral("127.0.0.1:%1").arg(m_port), "-t", m_root.path()});
        for (int i = 0; i < 100; ++i) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, m_port);
            if (socket.waitForConnected(100))
                return;
            QTest::qWait(50);
        }
        m_port = 0;
    }
    ~ControllerWeb()
    {
        m_php.terminate();
        if (!m_php.waitForFinished(3000))
            m_php.kill();
        m_php.waitForFinished(3000);
    }
    bool isRunning() const { return m_port != 0; }
    QString appDir() const { return m_root.filePath("sdcard/zel/app"); }

    // The status line, headers and body of a GET below "sdcard/zel/app".
    QByteArray get(const QString& path)
    {
        QProcess curl;
        curl.start("curl", {"-s", "-i", "--max-time", "20",
                            QStringLiteral("http://127.0.0.1:%1/sdcard/zel/app/%2").arg(m_port).arg(path)});
        curl.waitForFinished(30000);
        return curl.readAllStandardOutput();
    }

private:
    QTemporaryDir m_root;
    QProcess m_php;
    quint16 m_port = 0;
};

// A page of one label, as the editor writes it; with boundTo, its text is
// bound to that component's "out" and written with a format.
QByteArray labelPage(const QString& text, const QString& boundTo = QString())
{
    GxWidgetData d = definition(QStringLiteral("GrLabel"), QStringLiteral("Label_1"));
    d.label = QStringLiteral("Label_1");
    addProperty(d, "text", text);
    addProperty(d, "rect", "10,20,100,40");
    if (!boundTo.isEmpty()) {
        GxValueEvent event;
        event.propName = QStringLiteral("text");
        event.dataSource.insert(QStringLiteral("compPath"), boundTo);
        event.dataSource.insert(QStringLiteral("slotName"), QStringLiteral("out"));
        event.processor.insert(QStringLiteral("value"), QStringLiteral("ConvertToString"));
        event.processor.insert(QStringLiteral("formatString"), text);
        d.valueEvents.insert(event.propName, event);
    }
    std::unique_ptr<GxWidget> widget(GxWidget::create(&d, nullptr));
    return GxPageWriter::pageText({widget.get()}, {{"x", "0"}, {"y", "0"}, {"width", "800"}, {"height", "600"}})
        .toUtf8();
}

QByteArray htmlEscaped(const QString& text)
{
    return text.toHtmlEscaped().replace("'", "&#039;").toUtf8();
}

} // namespace

class TestWebApp : public QObject
{
    Q_OBJECT

private slots:
    void labelTextShownWhole_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("greater than") << QStringLiteral("T > 20");
        QTest::newRow("markup and non-ASCII") << QStringLiteral("Gr\u00f6\u00dfe \u00b0C <b>&");
        QTest::newRow("quotes") << QStringLiteral("say \"hi\" it's");
        QTest::newRow("closing marks") << QStringLiteral("a/> ]]> />b");
    }

    // Every text the writer can write is shown as it was typed, not the
    // widget's name.
    void labelTextShownWhole()
    {
        QFETCH(QString, text);
        ControllerWeb web;
        QVERIFY(web.isRunning());
        QVERIFY(writeText(web.appDir() + "/grdata/p.gr", labelPage(text)));
        const QByteArray reply = web.get("graphic.php?grname=p.gr");
        QVERIFY2(reply.startsWith("HTTP/1.1 200"), reply.constData());
        QVERIFY2(reply.contains(">" + htmlEscaped(text) + "</div>"), reply.constData());
        QVERIFY(!reply.contains(">Label_1</div>"));
        QVERIFY(reply.contains("left: 10px; top: 20px; width: 100px; height: 40px;"));
    }

    // The page view has no live values: a text bound to a component shows a
    // placeholder, not the format it is written with.
    void boundTextShowsAPlaceholder()
    {
        ControllerWeb web;
        QVERIFY(web.isRunning());
        QVERIFY(writeText(web.appDir() + "/grdata/p.gr", labelPage(QStringLiteral("%.1f"), QStringLiteral("/play/rampA"))));
        const QByteArray reply = web.get("graphic.php?grname=p.gr");
        QVERIFY2(reply.startsWith("HTTP/1.1 200"), reply.constData());
        QVERIFY2(reply.contains(">--</div>"), reply.constData());
        QVERIFY(!reply.contains("%.1f"));
        QVERIFY(!reply.contains(">Label_1</div>"));
    }

    // index.html leads to the landing page: it opens the navigation file's
    // home page, or lists the deployed pages when there is none to open.
    void landingPage()
    {
        ControllerWeb web;
        QVERIFY(web.isRunning());
        const QString grdata = web.appDir() + "/grdata";
        QVERIFY(writeText(grdata + "/plant room/Boiler & <pump>.gr", labelPage("b")));
        QVERIFY(writeText(grdata + "/main.gr", labelPage("m")));
        QVERIFY(writeText(grdata + "/_outdated_old.gr", labelPage("o")));

        QByteArray reply = web.get("landing_page.php");
        QVERIFY2(reply.startsWith("HTTP/1.1 200"), reply.constData());
        QVERIFY(reply.contains("<a href='graphic.php?grname=main.gr'>main</a>"));
        QVERIFY2(reply.contains("<a href='graphic.php?grname=plant%20room/Boiler%20%26%20%3Cpump%3E.gr'>"
                                "plant room/Boiler &amp; &lt;pump&gt;</a>"),
                 reply.constData());
        QVERIFY(!reply.contains("_outdated_"));
        // The listed address serves the page.
        QVERIFY(web.get("graphic.php?grname=plant%20room/Boiler%20%26%20%3Cpump%3E.gr").startsWith("HTTP/1.1 200"));

        // The home page of the navigation file, as its writer marks it.
        QVERIFY(writeText(grdata + "/grNav.xml",
                          "<grNav>\n <grGroup name=\"Boiler\" path=\"\">\n"
                          "  <grItem name=\"main\" path=\"main.gr\"/>\n"
                          "  <grItem name=\"Boiler &amp; &lt;pump>\" path=\"plant room/Boiler &amp; &lt;pump>.gr\" "
                          "home=\"1\"/>\n </grGroup>\n</grNav>\n"));
        reply = web.get("landing_page.php");
        QVERIFY2(reply.startsWith("HTTP/1.1 302"), reply.constData());
        QVERIFY2(reply.contains("Location: graphic.php?grname=plant%20room/Boiler%20%26%20%3Cpump%3E.gr\r\n"),
                 reply.constData());

        // A home page that is not deployed, or leads out of the pages, is
        // not opened: the list is shown.
        for (const QByteArray& home : {QByteArray("gone.gr"), QByteArray("../config.php")}) {
            QVERIFY(writeText(grdata + "/grNav.xml",
                              "<grNav><grGroup name=\"B\" path=\"\"><grItem name=\"x\" path=\"" + home
                                  + "\" home=\"1\"/></grGroup></grNav>"));
            reply = web.get("landing_page.php");
            QVERIFY2(reply.startsWith("HTTP/1.1 200") && reply.contains("grname=main.gr"), home.constData());
        }
    }
};

QTEST_MAIN(TestWebApp)
#include "tst_web_app.moc"
