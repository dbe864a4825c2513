/*
 * Sends log statements through the one shared logger and reads the finished lines back from its
 * destinations. Before each test init() sets the level to Info and adds an empty memory
 * destination, which cleanup() removes again. The logger is handed plain pointers, so a test that
 * adds a destination of its own removes it before that object goes out of scope. The issue log and
 * the plugin proxy are tested the same way, the issue log partly by direct writes.
 */
#include "issue_log_destination.h"
#include "logger.h"
#include "logger_proxy.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

namespace {

struct Line
{
    QString text;
    int level;
};

class MemoryDestination : public Logging::Destination
{
public:
    void write(const QString& line, Logging::Level level) override
    {
        // The lock is for the test with several threads. The tests read the lines without it, once
        // no thread writes any more.
        QMutexLocker lock(&mutex);
        lines.append({line, level});
    }
    QList<Line> lines;
    QMutex mutex;
};

// Counts the calls of countedItem(), to show whether a log statement evaluated its items.
int evaluations = 0;
int countedItem()
{
    ++evaluations;
    return 42;
}

} // namespace

class TestLogger : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Set anew each time because levelNamesAndPadding() lowers the level of the shared logger.
        Logging::Logger::instance().setLoggingLevel(Logging::InfoLevel);
        Logging::Logger::instance().addDestination(&m_dest);
        m_dest.lines.clear();
    }
    void cleanup() { Logging::Logger::instance().removeDestination(&m_dest); }

private:
    MemoryDestination m_dest;

private slots:

    void lineFormat()
    {
        // Must stay directly above the log statement: the line number in the output is compared
        // with this one plus one.
        const int line = __LINE__ + 1;
        // A QString is written with quotes and a literal without, and one blank follows each item,
        // the last one too.
        LOG_WARN() << QString("abc") << "plain" << 7 << true;
        QCOMPARE(m_dest.lines.size(), 1);
        const QString text = m_dest.lines[0].text;
        // " WARN 2026-12-14T13:12:35.123 <file> | 0x<tid> | lineFormat @ <n> "abc" plain 7 true "
        const QRegularExpression re(QStringLiteral(
            "^ WARN \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3} (\\S+) \\| 0x[0-9a-f]+ \\| "
            "lineFormat @ (\\d+) \"abc\" plain 7 true $"));
        const auto m = re.match(text);
        QVERIFY2(m.hasMatch(), qPrintable(text));
        QVERIFY(m.captured(1).endsWith(QLatin1String("tst_logger.cpp")));
        QCOMPARE(m.captured(2).toInt(), line);
        QCOMPARE(m_dest.lines[0].level, int(Logging::WarnLevel));
    }

    void levelNamesAndPadding_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("trace") << 0 << "TRACE ";
        QTest::newRow("debug") << 1 << "DEBUG ";
        QTest::newRow("info") << 2 << " INFO ";
        QTest::newRow("warn") << 3 << " WARN ";
        QTest::newRow("error") << 4 << "ERROR ";
        QTest::newRow("fatal") << 5 << "FATAL ";
        // Level names fill five characters, so INFO and WARN get a blank in front. A number
        // without a name is shown as INFO.
        QTest::newRow("unknown") << 9 << " INFO ";
    }
    void levelNamesAndPadding()
    {
        QFETCH(int, level);
        QFETCH(QString, prefix);
        Logging::Logger::instance().setLoggingLevel(Logging::TraceLevel);
        ZEL_LOG_AT(level) << "x";
        QCOMPARE(m_dest.lines.size(), 1);
        QVERIFY2(m_dest.lines[0].text.startsWith(prefix), qPrintable(m_dest.lines[0].text));
    }

    void filteredStatementsEvaluateNothing()
    {
        evaluations = 0;
        LOG_DEBUG() << countedItem();
        LOG_TRACE() << countedItem();
        // Below the set level the items are not even evaluated, so an item with a side effect must
        // not be relied on in a log statement.
        QCOMPARE(evaluations, 0);
        QVERIFY(m_dest.lines.isEmpty());
        LOG_INFO() << countedItem();
        LOG_FATAL() << countedItem();
        QCOMPARE(evaluations, 2);
        QCOMPARE(m_dest.lines.size(), 2);
    }

    void markersInMessageStayAsTheyAre()
    {
        // The markers would be replaced if the message took part in a later QString::arg() call.
        LOG_INFO() << "100% %1 %2 %3";
        QVERIFY(m_dest.lines[0].text.endsWith(QLatin1String("100% %1 %2 %3 ")));
    }

    void trailingBlankItemGivesTwoBlanks()
    {
        // The blank that ends the text and the one after each item both stay.
        LOG_INFO() << "Clean old file: " << QString("f");
        QVERIFY(m_dest.lines[0].text.endsWith(QLatin1String("Clean old file:  \"f\" ")));
    }

    void destinationsInOrderAndRemoval()
    {
        MemoryDestination second;
        MemoryDestination notAdded;
        Logging::Logger::instance().addDestination(&second);
        Logging::Logger::instance().removeDestination(&notAdded); // no-op
        LOG_ERROR() << "one";
        Logging::Logger::instance().removeDestination(&second);
        LOG_ERROR() << "two";
        QCOMPARE(m_dest.lines.size(), 2);
        QCOMPARE(second.lines.size(), 1);
        // Equal down to the time stamp, so both destinations got the same finished line.
        QCOMPARE(second.lines[0].text, m_dest.lines[0].text);
    }

    void fileDestinationTruncatesAndFlushes()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("log.txt");
        {
            // The inner block closes the file, so the old content is on disk before the
            // destination opens it.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("old content\n");
        }
        auto file = Logging::makeFileDestination(path);
        Logging::Logger::instance().addDestination(file.get());
        LOG_INFO() << "first";
        // Flushed at once: readable before the destination goes.
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly | QIODevice::Text));
        const QByteArray content = f.readAll();
        Logging::Logger::instance().removeDestination(file.get());
        QVERIFY(!content.contains("old content"));
        QVERIFY(content.startsWith(" INFO "));
        QVERIFY(content.endsWith("first \n"));
        QCOMPARE(content.count('\n'), 1);
    }

    void unopenableFileStaysSilent()
    {
        // The folder does not exist, so the file cannot be opened. The statement must still reach
        // the other destination.
        auto file = Logging::makeFileDestination("/nonexistent-dir/x/log.txt");
        Logging::Logger::instance().addDestination(file.get());
        LOG_INFO() << "nothing happens";
        Logging::Logger::instance().removeDestination(file.get());
        QCOMPARE(m_dest.lines.size(), 1);
    }

    void concurrentWritersNeverInterleave()
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([t] {
                for (int i = 0; i < 200; ++i)
                    LOG_INFO() << "thread" << t << "line" << i;
            });
        }
        for (auto& th : threads)
            th.join();
        // 4 threads with 200 lines each. Reading without the lock is fine here because the threads
        // have been joined.
        QCOMPARE(m_dest.lines.size(), 800);
        for (const Line& l : m_dest.lines)
            QVERIFY(l.text.contains(QRegularExpression("thread \\d line \\d+ $")));
    }

    void issueLogKeepsNewestWarnings()
    {
        // 150 warnings into 100 places push out w 0 to w 49, so w 50 is the oldest left. The 50
        // info lines in between are not kept and take no place.
        IssueLogDestination issues(100);
        Logging::Logger::instance().addDestination(&issues);
        for (int i = 0; i < 150; ++i) {
            LOG_WARN() << "w" << i;
            if (i % 3 == 0)
                LOG_INFO() << "i" << i;
        }
        Logging::Logger::instance().removeDestination(&issues);
        const QStringList lines = issues.text().split('\n');
        QCOMPARE(lines.size(), 100);
        QVERIFY(lines.first().endsWith(QLatin1String("w 50 ")));
        QVERIFY(lines.last().endsWith(QLatin1String("w 149 ")));
        for (const QString& l : lines)
            QVERIFY(l.startsWith(QLatin1String(" WARN ")));
        issues.clear();
        QCOMPARE(issues.text(), QString());

        // With room for nothing even a fatal line is dropped.
        IssueLogDestination none(0);
        none.write("x", Logging::FatalLevel);
        QCOMPARE(none.text(), QString());
        // Stays below its limit of five: the info line is left out and the other two are joined
        // without a line break at the end.
        IssueLogDestination two(5);
        two.write("a", Logging::ErrorLevel);
        two.write("b", Logging::WarnLevel);
        two.write("c", Logging::InfoLevel);
        QCOMPARE(two.text(), QString("a\nb"));
    }

    void loggerProxyFormat()
    {
        LoggerProxy proxy("plug");
        proxy.warn("100% %1", "view.cpp", 12);
        // The proxy obeys the logger's level too: at Info this line is not written.
        proxy.debug("hidden", "view.cpp", 13);
        QCOMPARE(m_dest.lines.size(), 1);
        const QString text = m_dest.lines[0].text;
        QCOMPARE(m_dest.lines[0].level, int(Logging::WarnLevel));
        QVERIFY2(text.startsWith(" WARN "), qPrintable(text));
        QVERIFY2(text.endsWith(QLatin1String(" \"view.cpp\" @ 12 \"[plug] 100% %1\" ")), qPrintable(text));
        // The usual "file | thread | function" part is absent; the proxy gives the file and line
        // it was told, not its own.
        QVERIFY(!text.contains('|'));
    }
};

QTEST_GUILESS_MAIN(TestLogger)
#include "tst_logger.moc"
