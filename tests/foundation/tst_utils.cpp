/*
 * Checks a set of free helper functions: string streaming, host addresses, text formatting, name
 * and platform rules, icons, widget lookup and finding a Java runtime. Functions with many cases
 * run from tables, where a _data slot lists inputs with expected results and the slot of the same
 * base name fetches one row at a time. The others build what they need in place, often inside a
 * temporary folder. Tests that change the working folder or environment variables put them back,
 * because these belong to the whole process and later tests would see them.
 */
#include "utils.h"
#include "found_test_support.h"
#include "reference_platform.h"

#include <QBuffer>
#include <QDomDocument>
#include <QFileIconProvider>
#include <QPainter>
#include <QWidget>
#include <QtTest>

#include <cstdlib>

// Several slots share their name with the function they test. Inside the class the slot hides that
// function, so such calls need the leading "::".
class TestUtils : public QObject
{
    Q_OBJECT
private slots:
    void writeString_data();
    void writeString();
    void readString_data();
    void readString();
    void readStringPositionAfterTerminator();
    void lookupHostLiterals();
    void preferredHostAddress();
    void nodeAttributes();
    void formatting();
    void humanReadableSize_data();
    void humanReadableSize();
    void uniqueName_data();
    void uniqueName();
    void isValidName_data();
    void isValidName();
    void platformFamilies_data();
    void platformFamilies();
    void pixmaps();
    void iconsReadOnUse();
    void findTopLevelWidget();
    void javaRuntimeVersion();
};

void TestUtils::writeString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    // The lengths are given because a QByteArray made from a plain literal stops at the first zero
    // byte and would lose the terminator under test.
    QTest::newRow("abc") << "abc" << QByteArray("abc\0", 4);
    QTest::newRow("latin-1") << QString(QChar(0xe9)) << QByteArray("\xe9\0", 2);
    QTest::newRow("outside latin-1") << QString(QChar(0x20ac)) << QByteArray("?\0", 2);
    // Each UTF-16 unit is converted alone, so one character outside the basic plane becomes two
    // question marks.
    QTest::newRow("surrogate pair") << QString::fromUcs4(U"\U0001F600") << QByteArray("??\0", 3);
    // A null string still writes its terminator, so the reader finds an end.
    QTest::newRow("empty") << QString() << QByteArray("\0", 1);
}

void TestUtils::writeString()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s.setByteOrder(QDataStream::LittleEndian); // plays no part
    writeStringToDataStream(s, text);
    QCOMPARE(out, bytes);
}

void TestUtils::readString_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("errors"); // "string is not null-terminated" lines
    QTest::addColumn<int>("consumed");
    // A length of 0 reads nothing and leaves the position alone, even with data waiting.
    QTest::newRow("length 0") << QByteArray("AB\0", 3) << 0 << "" << true << 0 << 0;
    QTest::newRow("-1 terminated") << QByteArray("AB\0C", 4) << -1 << "AB" << true << 0 << 3;
    QTest::newRow("-1 latin-1") << QByteArray("\xe9\0", 2) << -1 << QString(QChar(0xe9)) << true << 0 << 2;
    // Reading up to a terminator that never comes keeps the text found, but reports failure.
    QTest::newRow("-1 at end of data") << QByteArray("AB") << -1 << "AB" << false << 0 << 2;
    QTest::newRow("3 terminated") << QByteArray("AB\0", 3) << 3 << "AB" << true << 0 << 3;
    // A positive length counts the terminator. The third byte is consumed and dropped whatever it
    // is: "ABC" gives "AB" with one logged error, while the read still counts as good.
    QTest::newRow("3 not terminated") << QByteArray("ABC") << 3 << "AB" << true << 1 << 3;
    QTest::newRow("1 reads terminator") << QByteArray("\0X", 2) << 1 << "" << true << 0 << 1;
    // With a given length a zero byte does not end the text: four bytes give three characters, the
    // middle one being zero.
    QTest::newRow("zero byte inside counted string")
        << QByteArray("A\0B\0", 4) << 4 << QString::fromLatin1("A\0B", 3) << true << 0 << 4;
    // Six bytes are asked for and two exist. Both are kept as text, the read fails, and the
    // missing terminator is not logged as well.
    QTest::newRow("truncated counted string") << QByteArray("AB") << 6 << "AB" << false << 0 << 2;
    QTest::newRow("terminator missing") << QByteArray("AB") << 3 << "AB" << false << 0 << 2;
    // Any negative length is expected to act like -1 and read up to the terminator.
    QTest::newRow("other negative") << QByteArray("\0", 1) << -5 << "" << true << 0 << 1;
}

void TestUtils::readString()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, length);
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, errors);
    QFETCH(int, consumed);
    QDataStream s(bytes);
    // Must exist before the read so that it catches the lines logged there.
    LogCapture log;
    // Starts as the opposite of the expected result, so the check fails if the function leaves the
    // flag untouched.
    bool readOk = !ok;
    QCOMPARE(readStringFromDataStream(s, length, &readOk), text);
    QCOMPARE(readOk, ok);
    // The stream's own status has to agree with the reported flag.
    QCOMPARE(s.status() == QDataStream::Ok, ok);
    QCOMPARE(log.count(Logging::ErrorLevel, "string is not null-terminated"), errors);
    QCOMPARE(s.device()->pos(), qint64(consumed));
}

void TestUtils::readStringPositionAfterTerminator()
{
    const QByteArray bytes("AB\0C", 4);
    QDataStream s(bytes);
    QCOMPARE(readStringFromDataStream(s, -1), QStringLiteral("AB"));
    quint8 next = 0;
    // The byte after the terminator must still be there for the next reader, so the string read
    // may not look ahead and swallow it.
    s >> next;
    QCOMPARE(next, quint8('C'));
}

void TestUtils::lookupHostLiterals()
{
    QCOMPARE(lookupHost("192.168.1.10"), QHostAddress("192.168.1.10"));
    // 999 does not fit in an address byte; the result is a null address.
    QVERIFY(lookupHost("999.1.1.1").isNull());
    QCOMPARE(lookupHost("127.0.0.1"), QHostAddress(QHostAddress::LocalHost));
}

void TestUtils::preferredHostAddress()
{
    const QHostAddress v6("::1");
    const QHostAddress v4a("127.0.0.2");
    const QHostAddress v4b("127.0.0.3");
    // The first IPv4 address wins even when an IPv6 one precedes it. IPv6 is returned when nothing
    // else is listed, and an empty list gives a null address.
    QCOMPARE(::preferredHostAddress({v6, v4a, v4b}), v4a);
    QCOMPARE(::preferredHostAddress({v6}), v6);
    QVERIFY(::preferredHostAddress({}).isNull());
}

void TestUtils::nodeAttributes()
{
    QDomDocument doc;
    QVERIFY(doc.setContent(QStringLiteral("<e a=\"1\" b=\"two\"/>")));
    // The hash is filled beforehand to show merging: "a" is overwritten, "b" is added and "c",
    // which the element lacks, stays. That makes three entries.
    QHash<QString, QString> attrs{{"a", "old"}, {"c", "kept"}};
    ::nodeAttributes(doc.documentElement(), attrs);
    QCOMPARE(attrs.size(), 3);
    QCOMPARE(attrs.value("a"), QStringLiteral("1"));
    QCOMPARE(attrs.value("b"), QStringLiteral("two"));
    QCOMPARE(attrs.value("c"), QStringLiteral("kept"));
}

void TestUtils::formatting()
{
    QCOMPARE(capitalizeFirst(QString()), QString());
    QCOMPARE(capitalizeFirst("abc def"), QStringLiteral("Abc def"));
    QCOMPARE(colorToString(QColor(1, 2, 3, 4)), QStringLiteral("[1, 2, 3] (4)"));
    QFont font("Sans");
    font.setPointSize(11);
    // The family is read back from the font instead of being repeated as a literal.
    QCOMPARE(fontToString(font), QStringLiteral("[%1, 11]").arg(font.family()));
    QCOMPARE(escapeSpaces("a b  c"), QStringLiteral("a\\ b\\ \\ c"));
    // The last group may have one to three digits, so it need not be padded with zeros.
    QVERIFY(QRegularExpression("^_\\d{14}_\\d{1,3}$").match(timestampSuffix()).hasMatch());
}

void TestUtils::humanReadableSize_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "0 bytes";
    QTest::newRow("one") << qint64(1) << "1 byte";
    // A negative size has no text, which sets it apart from zero.
    QTest::newRow("negative") << qint64(-1) << "";
    QTest::newRow("a small kit") << qint64(977) << "977 bytes";
    QTest::newRow("1023") << qint64(1023) << "1023 bytes";
    QTest::newRow("1024") << qint64(1024) << "1.0 KB";
    QTest::newRow("1536") << qint64(1536) << "1.5 KB";
    // 1234 / 1024 is about 1.205, shown with one decimal.
    QTest::newRow("1.2 KB") << qint64(1234) << "1.2 KB";
    // 1048575 / 1024 is about 1023.999, which one decimal would turn into "1024.0 KB". The unit
    // must be chosen with rounding in mind.
    QTest::newRow("rounds up into MB") << qint64(1024 * 1024 - 1) << "1.0 MB";
    QTest::newRow("3.4 MB") << qint64(3565158) << "3.4 MB";
    // TB is the last unit, so the number simply grows. The leading qint64 makes the whole product
    // 64 bits wide; in int it would overflow.
    QTest::newRow("2048 TB") << qint64(2048) * 1024 * 1024 * 1024 * 1024 << "2048.0 TB";
}

void TestUtils::humanReadableSize()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(::humanReadableSize(bytes), text);
}

void TestUtils::uniqueName_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("result");
    QTest::newRow("empty pattern") << "" << QStringList() << "";
    // When the plain name is free, the marker goes together with the blank before it.
    QTest::newRow("free") << "Sedona App %1" << QStringList() << "Sedona App";
    QTest::newRow("taken in other case") << "Sedona App %1" << QStringList{"sedona app"} << "Sedona App 1";
    // Numbers are tried from 1 upwards: the plain name, 1 and 2 are taken without regard to case,
    // so 3 is the first free one.
    QTest::newRow("several taken") << "Sedona App %1"
                                   << QStringList{"Sedona App", "Sedona App 1", "SEDONA APP 2"}
                                   << "Sedona App 3";
    QTest::newRow("no marker, free") << "Backup" << QStringList{"other"} << "Backup";
    // A pattern without a marker gets a blank and the number at its end.
    QTest::newRow("no marker, taken") << "Backup" << QStringList{"backup", "Backup 1"} << "Backup 2";
}

void TestUtils::uniqueName()
{
    QFETCH(QString, pattern);
    QFETCH(QStringList, existing);
    QFETCH(QString, result);
    QCOMPARE(::uniqueName(pattern, existing), result);
}

void TestUtils::isValidName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::newRow("kit name") << "my-kit_1.0" << true;
    QTest::newRow("at sign") << "a@b" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("blank") << "a b" << false;
    QTest::newRow("slash") << "a/b" << false;
    // A letter in the Unicode sense is not enough; this one lies outside ASCII.
    QTest::newRow("non-ascii letter") << QString("caf") + QChar(0xe9) << false;
    // In a regular expression "$" also matches just before a final newline, so a check ending in
    // it would let this name pass.
    QTest::newRow("trailing newline") << "abc\n" << false;
}

void TestUtils::isValidName()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QCOMPARE(::isValidName(name), valid);
}

void TestUtils::platformFamilies_data()
{
    QTest::addColumn<QString>("platformId");
    QTest::addColumn<bool>("supported");
    QTest::addColumn<bool>("graphics");
    QTest::newRow("simulator") << "zel-simvex-0.1" << true << true;
    QTest::newRow("simulator, upper case") << "ZEL-Simvex-2" << true << true;
    // The reference Unix platform and its Win32 sibling of the same maker.
    // Without the reference data set these rows are skipped.
    const QString unixId = referencePlatformId();
    // Ensures that the replacement below really changes the id; otherwise both reference rows
    // would test the same one.
    QVERIFY(unixId.isEmpty() || unixId.contains(QLatin1String("-unix-")));
    QString win32Id = unixId;
    win32Id.replace(QLatin1String("-unix-"), QLatin1String("-win32-"));
    QTest::newRow("reference unix") << unixId << true << false;
    QTest::newRow("reference win32") << win32Id << true << false;
    QTest::newRow("unknown") << "acme-box-1.0" << false << false;
    // The family name alone is not an id; a "-" and a version have to follow.
    QTest::newRow("family without version") << "zel-simvex" << false << false;
    QTest::newRow("empty") << "" << false << false;
}

void TestUtils::platformFamilies()
{
    QFETCH(QString, platformId);
    QFETCH(bool, supported);
    QFETCH(bool, graphics);
    // The row's name decides the skip, so reference rows must keep this prefix. Without the data
    // their id is empty, and an empty id is expected to be unsupported.
    if (QByteArray(QTest::currentDataTag()).startsWith("reference"))
        ZEL_REQUIRE_REFERENCE();
    QCOMPARE(isSupportedPlatform(platformId), supported);
    QCOMPARE(isGraphicsPlatform(platformId), graphics);
    // An id without "-" is digested whole.
    QCOMPARE(platformFamilyDigest("abc"), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    // Wrapped so that the characters are compared and not the pointers.
    QCOMPARE(QLatin1String(SimulatorPlatformFamily), QLatin1String("zel-simvex"));
    QVERIFY(isTavPlatform("tav-x"));
    // This prefix is matched with case, unlike the simulator family, which the upper-case row
    // above still finds.
    QVERIFY(!isTavPlatform("TAV-x"));
    QCOMPARE(defaultGraphicsKitName("tav-1"), QStringLiteral("tavQir"));
    QCOMPARE(defaultGraphicsKitName("zel-simvex-1"), QStringLiteral("ondrixZel"));
}

void TestUtils::pixmaps()
{
    const QImage swatch = brushPixmap(QBrush(QColor(255, 0, 0, 100))).toImage();
    QCOMPARE(swatch.size(), QSize(16, 16));
    // The brush has alpha 100. The middle of the swatch is painted opaque while the corner keeps
    // the brush's own alpha, so both can be seen in one picture.
    QCOMPARE(qAlpha(swatch.pixel(8, 8)), 255);
    QCOMPARE(qAlpha(swatch.pixel(0, 0)), 100);
    QCOMPARE(qAlpha(brushPixmap(QBrush(Qt::blue)).toImage().pixel(0, 0)), 255);
    QCOMPARE(fontPixmap(QFont()).size(), QSize(16, 16));

    QTemporaryDir dir;
    QImage big(40, 20, QImage::Format_ARGB32);
    big.fill(Qt::green);
    QVERIFY(big.save(dir.filePath("big.png")));
    // A plain QIcon would keep the 2:1 shape and give 16 x 8; this one has to fill the full
    // square.
    QCOMPARE(icon16(dir.filePath("big.png")).pixmap(16, 16).size(), QSize(16, 16));
    // A missing file still gives an icon object that is not null.
    QVERIFY(!icon16(dir.filePath("missing.png")).isNull());
    // Two calls must return the same provider, so it is made once and shared.
    QCOMPARE(fileIconProvider(), fileIconProvider());
}

// An icon read on use draws and measures as the toolkit's icon of the same
// file (also of a missing one), reads the file only when first used, and
// keeps a relative path of the folder current when it was made.
void TestUtils::iconsReadOnUse()
{
    QTemporaryDir dir;
    QImage image(90, 40, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // The block is off centre, so a wrong scale or offset changes the picture. The temporary
    // painter ends with the statement, which frees the image for saving.
    QPainter(&image).fillRect(5, 3, 60, 30, QColor(200, 30, 60));
    QVERIFY(image.save(dir.filePath("wide.png")));
    auto drawn = [](const QIcon& icon, const QSize& size, QIcon::Mode mode) {
        QImage canvas(64, 64, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        // The target is three pixels taller than the size asked for, so alignment matters. The
        // largest case ends at 5 + 51 = 56 and still fits the canvas of 64.
        icon.paint(&painter, QRect(QPoint(3, 5), size + QSize(0, 3)), Qt::AlignCenter, mode);
        painter.end();
        return canvas;
    };
    // Two files, two modes and three sizes give twelve comparisons with a plain QIcon, which
    // serves as the reference.
    for (const char* name : {"wide.png", "missing.png"}) {
        const QString path = dir.filePath(name);
        const QIcon expected(path);
        const QIcon icon = fileIconOnUse(path);
        QCOMPARE(icon.isNull(), expected.isNull());
        for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) {
            for (const QSize& size : {QSize(8, 8), QSize(16, 16), QSize(48, 48)}) {
                QCOMPARE(icon.actualSize(size, mode), expected.actualSize(size, mode));
                QCOMPARE(icon.pixmap(size, mode).toImage(), expected.pixmap(size, mode).toImage());
                QCOMPARE(drawn(icon, size, mode), drawn(expected, size, mode));
            }
        }
    }

    // Made while the file does not exist yet. It is saved further down, so its picture can only
    // appear if reading waits for the first use.
    const QIcon later = fileIconOnUse(dir.filePath("later.png"));
    const QString current = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    const QIcon relative = fileIconOnUse(QStringLiteral("wide.png"));
    // The old folder returns before the relative icon is used, so the icon works only if it fixed
    // its path when it was made.
    QVERIFY(QDir::setCurrent(current));
    QVERIFY(image.save(dir.filePath("later.png")));
    // Icons are not enlarged: asking for 100 x 100 gives the stored 90 x 40, which can be compared
    // pixel by pixel.
    const QImage laterImage = later.pixmap(QSize(100, 100)).toImage();
    // QImage comparison also looks at the format, and the pixmap's format depends on the platform.
    QCOMPARE(laterImage, image.convertToFormat(laterImage.format()));
    QCOMPARE(relative.actualSize(QSize(100, 100)), QSize(90, 40));
}

void TestUtils::findTopLevelWidget()
{
    // Widgets without a parent are top-level even when never shown. The object name is matched
    // exactly, including case.
    QWidget a;
    a.setObjectName("ZelMainWindow");
    QWidget b;
    b.setObjectName("Other");
    QCOMPARE(::findTopLevelWidget("ZelMainWindow"), &a);
    QCOMPARE(::findTopLevelWidget("zelmainwindow"), nullptr);
    QCOMPARE(::findTopLevelWidget("Missing"), nullptr);
}

void TestUtils::javaRuntimeVersion()
{
    QTemporaryDir dir;
    QFile release(dir.filePath("release"));
    QVERIFY(release.open(QIODevice::WriteOnly));
    // The wanted entry is not on the first line, and its quotes must not end up in the result.
    release.write("IMPLEMENTOR=\"Test\"\nJAVA_VERSION=\"17.0.99\"\n");
    release.close();
    const QByteArray oldHome = qgetenv("JAVA_HOME");
    qputenv("JAVA_HOME", dir.path().toLocal8Bit());
    // A leftover value shows whether the function really replaces it; after a failed search it
    // must be empty.
    QString version = "stale";
    QString home;
    QVERIFY(::javaRuntimeVersion(version, &home));
    QCOMPARE(version, QStringLiteral("17.0.99"));
    QCOMPARE(home, dir.path());

    // A JAVA_HOME without a runtime falls through to the other places.
    qputenv("JAVA_HOME", dir.filePath("nothing").toLocal8Bit());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // This folder holds no java program, so the search through PATH finds nothing either.
    qputenv("PATH", dir.path().toLocal8Bit());
    const bool found = ::javaRuntimeVersion(version);
    // The last place searched depends on the machine, so the expected result is worked out from
    // the same file.
    QCOMPARE(found, QFileInfo::exists("/usr/lib/jvm/default-java/release"));
    QCOMPARE(version.isEmpty(), !found);
    qputenv("PATH", env.value("PATH").toLocal8Bit());
    // An unset variable and an empty one read the same here, and both are restored as unset.
    if (oldHome.isEmpty())
        qunsetenv("JAVA_HOME");
    else
        qputenv("JAVA_HOME", oldHome);
}

// Widgets and pixmaps need a full GUI application, which this macro creates.
QTEST_MAIN(TestUtils)
#include "tst_utils.moc"
