/*
 * Holds small helpers for streams, host lookup, text, icons, platform names, the Java runtime and
 * window placement. Most work on their arguments alone and can be called in any order; what is
 * kept between calls is a few function-local statics, namely compiled patterns and the icon
 * provider. The larger pieces are chains: a platform id becomes a digest that is sought in a list,
 * candidate Java homes are tried in turn, and a file icon waits in an engine until it is drawn.
 */
#include "utils.h"

#include "font_choice.h"
#include "logger.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDomNamedNodeMap>
#include <QDomNode>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHostInfo>
#include <QIconEngine>
#include <QPainter>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QWidget>

#include <cmath>

// ---- data-stream strings ----

void writeStringToDataStream(QDataStream& out, const QString& text)
{
    // Writes one byte per UTF-16 unit plus a closing zero, without a length in front. "abc" takes
    // 4 bytes, and that is the length readStringFromDataStream needs to read it back. Units above
    // 0xff become '?', so such text does not survive the round trip.
    QByteArray bytes;
    bytes.reserve(text.size() + 1);
    for (const QChar c : text)
        bytes.append(c.unicode() > 0xff ? '?' : static_cast<char>(c.unicode()));
    bytes.append('\0');
    out.writeRawData(bytes.constData(), bytes.size());
}

QString readStringFromDataStream(QDataStream& in, int length, bool* ok)
{
    // The length chooses the mode: 0 reads nothing, -1 reads up to a zero byte, a positive count
    // includes the terminator, and other negative values read just the terminator. Bytes become
    // Latin-1 characters.
    QString result;
    bool complete = true;
    auto readByte = [&](quint8& b) {
        if (in.status() != QDataStream::Ok || in.atEnd()) {
            // Missing bytes end the string; the caller sees the short result,
            // the stream's status and ok == false.
            if (in.status() == QDataStream::Ok)
                in.setStatus(QDataStream::ReadPastEnd);
            complete = false;
            return false;
        }
        in >> b;
        return in.status() == QDataStream::Ok;
    };
    auto checkTerminator = [&]() {
        quint8 term = 0;
        // A wrong terminator is logged, but the byte is consumed and ok stays true: the stream has
        // moved on by the full length.
        if (readByte(term) && term != 0)
            LOG_ERROR() << "string is not null-terminated";
    };

    if (length == 0) {
        // nothing to read
    } else if (length == -1) {
        quint8 b = 0;
        while (readByte(b) && b != 0)
            result.append(QChar(b));
    } else if (length > 0) {
        result.reserve(length - 1);
        quint8 b = 0;
        // Length 4 reads three characters and leaves the fourth byte to checkTerminator. Zero
        // bytes inside the text do not end it in this mode.
        for (int i = 0; i < length - 1; ++i) {
            if (!readByte(b))
                break;
            result.append(QChar(b));
        }
        // After a short read there is no terminator left to test.
        if (complete)
            checkTerminator();
    } else {
        checkTerminator();
    }
    if (ok)
        *ok = complete;
    return result;
}

// ---- host lookup and XML ----

QHostAddress preferredHostAddress(const QList<QHostAddress>& addresses)
{
    // The first IPv4 address wins, wherever it stands; without one the first address of the list
    // is used. An empty list gives a null address.
    for (const QHostAddress& a : addresses) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            return a;
    }
    return addresses.isEmpty() ? QHostAddress() : addresses.first();
}

QHostAddress lookupHost(const QString& host)
{
    LOG_INFO() << "user input host: " << host;
    static const QRegularExpression ipv4(QRegularExpression::anchoredPattern(
        QStringLiteral("\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}")));
    if (ipv4.match(host).hasMatch()) {
        QHostAddress address;
        if (!address.setAddress(host) || address.protocol() != QAbstractSocket::IPv4Protocol)
            return QHostAddress();
        return address;
    }
    // Blocks the calling thread until the lookup has finished.
    const QHostInfo info = QHostInfo::fromName(host);
    const QList<QHostAddress> all = info.addresses();
    if (all.isEmpty())
        return QHostAddress();
    const QHostAddress chosen = preferredHostAddress(all);
    QStringList texts;
    for (const QHostAddress& a : all)
        texts << a.toString();
    LOG_INFO() << "DNS lookup result for domain name " << host << ":" << chosen.toString()
               << " all results: " << texts.join(QLatin1Char(','));
    return chosen;
}

void nodeAttributes(const QDomNode& node, QHash<QString, QString>& attributes)
{
    const QDomNamedNodeMap map = node.attributes();
    for (int i = 0; i < map.count(); ++i) {
        const QDomNode attr = map.item(i);
        // Adds to the caller's hash without clearing it; an attribute replaces an entry of the
        // same name.
        attributes.insert(attr.nodeName(), attr.nodeValue());
    }
}

// ---- formatting and naming ----

QString capitalizeFirst(const QString& text)
{
    if (text.isEmpty())
        return text;
    QString result = text;
    // Changes just the first character: "hostName" becomes "HostName".
    result[0] = result.at(0).toUpper();
    return result;
}

QString colorToString(const QColor& color)
{
    return QCoreApplication::translate("Utils", "[%1, %2, %3] (%4)")
        .arg(QString::number(color.red()), QString::number(color.green()), QString::number(color.blue()),
             QString::number(color.alpha()));
}

QString fontToString(const QFont& font)
{
    // A style other than the plain one is named: "[DejaVu Sans, 10, Oblique]".
    if (!isPlainFontStyle(font)) {
        QString style = fontOwnStyle(font);
        // The style named by fontOwnStyle comes first; Qt's description of the font fills in when
        // that is empty.
        if (style.isEmpty())
            style = QFontDatabase::styleString(font);
        return QCoreApplication::translate("Utils", "[%1, %2, %3]")
            .arg(font.family(), QString::number(font.pointSize()), style);
    }
    return QCoreApplication::translate("Utils", "[%1, %2]").arg(font.family(), QString::number(font.pointSize()));
}

QString humanReadableSize(qint64 bytes)
{
    if (bytes < 0)
        return QString();
    if (bytes < 1024)
        return bytes == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(bytes);
    static const char* const units[] = {"KB", "MB", "GB", "TB"};
    double number = static_cast<double>(bytes) / 1024.0;
    int unit = 0;
    // One decimal; a number that rounds up to 1024 is written in the next unit.
    while (std::round(number * 10.0) >= 1024.0 * 10.0 && unit < 3) {
        // The test uses the rounded tenth: 1048575 bytes are 1023.999 KB, which would print as
        // 1024.0 KB, so it becomes "1.0 MB". At TB the number just keeps growing, as there is no
        // further unit.
        number /= 1024.0;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(QString::number(number, 'f', 1), QLatin1String(units[unit]));
}

QString uniqueName(const QString& pattern, const QStringList& existing)
{
    if (pattern.isEmpty())
        return QString();
    auto taken = [&](const QString& name) { return existing.contains(name, Qt::CaseInsensitive); };
    // A pattern without its marker gets one at the end, so that the numbers
    // still make new names.
    const QString withMarker =
        pattern.contains(QLatin1String("%1")) ? pattern : pattern + QLatin1String(" %1");
    // The first try leaves the number out: "Sedona App %1" gives "Sedona App", with the blank at
    // the end trimmed. Numbers from 1 up follow while the name is taken, and since each try
    // differs, the loop ends.
    QString candidate = withMarker.arg(QString()).trimmed();
    for (qint64 n = 1; taken(candidate); ++n)
        candidate = withMarker.arg(n).trimmed();
    return candidate;
}

QString timestampSuffix()
{
    const int number = static_cast<int>(QRandomGenerator::global()->bounded(1000));
    // The random number, 0 to 999 without leading zeros, makes equal suffixes within one second
    // unlikely but not impossible. Digits have no meaning in a date format, so they pass through
    // toString unchanged.
    return QDateTime::currentDateTime().toString(QStringLiteral("_yyyyMMddhhmmss_%1").arg(number));
}

QString escapeSpaces(const QString& text)
{
    QString result = text;
    return result.replace(QLatin1Char(' '), QLatin1String("\\ "));
}

bool isValidName(const QString& name)
{
    static const QRegularExpression re(
        QRegularExpression::anchoredPattern(QStringLiteral("[-_@.a-zA-Z0-9]+")));
    // The pattern is anchored and needs one character or more, so an empty name fails, as does one
    // with a blank, a slash or an accented letter.
    return re.match(name).hasMatch();
}

// ---- pixmaps, icons, windows ----

namespace {
QImage transparentSwatch()
{
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}
} // namespace

QPixmap brushPixmap(const QBrush& brush)
{
    QImage image = transparentSwatch();
    QPainter painter(&image);
    // Source mode replaces pixels instead of blending, so the brush's own alpha ends up in the
    // pixmap.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(0, 0, 16, 16, brush);
    // A translucent colour gets an opaque 8 by 8 square in the middle, which shows the hue beside
    // its see-through form.
    if (brush.color().alpha() != 255) {
        QBrush opaque = brush;
        QColor c = opaque.color();
        c.setAlpha(255);
        opaque.setColor(c);
        painter.fillRect(4, 4, 8, 8, opaque);
    }
    // The painter has to let go of the image before it is converted.
    painter.end();
    return QPixmap::fromImage(image);
}

QPixmap fontPixmap(const QFont& font)
{
    QImage image = transparentSwatch();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    QFont f = font;
    // A fixed size lets the letter suit the 16 pixel square; the swatch shows family and style,
    // not the font's real size.
    f.setPointSize(13);
    painter.setFont(f);
    painter.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("A"));
    painter.end();
    return QPixmap::fromImage(image);
}

QIcon icon16(const QString& imagePath)
{
    QPixmap pixmap(imagePath);
    if (pixmap.isNull()) {
        // An image that cannot be loaded gives a transparent icon of the usual size, not a null
        // one.
        QPixmap empty(16, 16);
        empty.fill(Qt::transparent);
        return QIcon(empty);
    }
    // The aspect ratio is not kept: a 32 by 16 image is squeezed into the square.
    return QIcon(pixmap.scaled(16, 16, Qt::IgnoreAspectRatio, Qt::FastTransformation));
}

namespace {

// Holds the file's name until the icon is first drawn or measured; from then
// on the file's icon, as QIcon reads it, answers.
class FileIconOnUseEngine final : public QIconEngine
{
public:
    explicit FileIconOnUseEngine(const QString& path)
        : m_path(path)
    {
    }

    // Draws as the engine of a file's icon does: its pixmap for the device,
    // into the rectangle QIcon aligned to the actual size.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const QPaintDevice* device = painter->device();
        // The rectangle is in logical units, the pixmap in device pixels: 16 by 16 at scale 2 asks
        // for 32 by 32. Without a device the application's ratio is used.
        const qreal scale = device ? device->devicePixelRatio() : qApp->devicePixelRatio();
        painter->drawPixmap(rect, scaledPixmap(rect.size() * scale, mode, state, scale));
    }
    // An engine is asked in device pixels: the file's icon is asked the same
    // through a pixmap of scale 1, which has its actual size (none without
    // an image).
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        const QPixmap pixmap = icon().pixmap(size, 1.0, mode, state);
        return pixmap.isNull() ? QSize() : pixmap.size();
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, 1.0, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        // QIcon takes a logical size and a scale, while an engine is given device pixels, hence
        // the division: 32 by 32 at scale 2 asks for 16 by 16.
        return icon().pixmap(size / scale, scale, mode, state);
    }
    void addPixmap(const QPixmap& pixmap, QIcon::Mode mode, QIcon::State state) override
    {
        // Going through icon() reads the file first, so the pixmap is added to the file's icon;
        // set before that, it would be lost when m_icon is assigned.
        icon().addPixmap(pixmap, mode, state);
    }
    void addFile(const QString& fileName, const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        icon().addFile(fileName, size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    QString iconName() override { return icon().name(); }
    // The icon of a file is not null before it is read (nor after, with the
    // toolkit's icons of files, even where the file is missing).
    bool isNull() override { return m_read && m_icon.isNull(); }
    // The copy takes over the read state: a clone of an unread engine reads the file itself on its
    // first use.
    QIconEngine* clone() const override { return new FileIconOnUseEngine(*this); }
    void virtual_hook(int id, void* data) override
    {
        // Requests that arrive by hook id get the same answers as the direct virtual calls, and
        // the null test does not load the file here either.
        switch (id) {
        case QIconEngine::ScaledPixmapHook: {
            auto* arg = static_cast<QIconEngine::ScaledPixmapArgument*>(data);
            arg->pixmap = scaledPixmap(arg->size, arg->mode, arg->state, arg->scale);
            break;
        }
        case QIconEngine::IsNullHook:
            *static_cast<bool*>(data) = isNull();
            break;
        default:
            QIconEngine::virtual_hook(id, data);
        }
    }

private:
    FileIconOnUseEngine(const FileIconOnUseEngine&) = default;

    QIcon& icon()
    {
        if (!m_read) {
            // Set whatever the read yields, so the file is tried once and a missing one is not
            // sought again at every repaint.
            m_read = true;
            m_icon = QIcon(m_path);
        }
        return m_icon;
    }

    QString m_path;
    QIcon m_icon;
    bool m_read = false;
};

} // namespace

QIcon fileIconOnUse(const QString& imagePath)
{
    // An empty path needs its own null icon, because an unread engine reports that it is not null.
    if (imagePath.isEmpty())
        return QIcon();
    // As QIcon does: a relative path is of the current folder now.
    const QString path = imagePath.startsWith(QLatin1Char(':')) ? imagePath : QFileInfo(imagePath).absoluteFilePath();
    // QIcon takes ownership of the engine. The path was made absolute above because the read may
    // come after the current folder has changed.
    return QIcon(new FileIconOnUseEngine(path));
}

QFileIconProvider* fileIconProvider()
{
    // Made on the first call and not deleted, so the pointer stays valid for the rest of the run.
    // Callers share it and must not delete it.
    static QFileIconProvider* provider = new QFileIconProvider;
    return provider;
}

QWidget* findTopLevelWidget(const QString& objectName)
{
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget* w : widgets) {
        // The first widget with this name is returned; Qt promises no order, so names should be
        // unique among top-level widgets.
        if (w->objectName() == objectName)
            return w;
    }
    return nullptr;
}

// ---- platform families ----

const char* const SimulatorPlatformFamily = "zel-simvex";

namespace {
// MD5 texts of the families the tool opens: the simulated controller
// (zel-simvex) and the Sedona reference platforms for Unix and Win32.
const char* const kSupportedFamilies[] = {
    "333e18d2a4c6fe218713c49f144be5ca",
    "902138e9739324daa445205af2b1d388",
    "eb4e6d2887f969c4468b471c8b8ba738",
};
// Families with graphics features: the simulated controller.
const char* const kGraphicsFamilies[] = {
    "333e18d2a4c6fe218713c49f144be5ca",
};

// The array's length is deduced from the argument, so a list can grow without a count to keep in
// step.
template <size_t N>
bool inList(const QString& digest, const char* const (&list)[N])
{
    for (const char* entry : list) {
        if (digest == QLatin1String(entry))
            return true;
    }
    return false;
}
} // namespace

bool isTavPlatform(const QString& platformId)
{
    // Case matters here, unlike in platformFamilyDigest, which lowers the id first.
    return platformId.startsWith(QLatin1String("tav-"), Qt::CaseSensitive);
}

QString defaultGraphicsKitName(const QString& platformId)
{
    return isTavPlatform(platformId) ? QStringLiteral("tavQir") : QStringLiteral("ondrixZel");
}

QString platformFamilyDigest(const QString& platformId)
{
    const int dash = platformId.lastIndexOf(QLatin1Char('-'));
    // Drops the part after the last dash: "zel-simvex-1" gives "zel-simvex". The id must therefore
    // carry such a part, since "zel-simvex" alone would be cut to "zel".
    const QString family = (dash < 0 ? platformId : platformId.left(dash)).toLower();
    // toHex writes lower-case digits, and inList compares exactly, so list entries must be lower
    // case too.
    return QString::fromLatin1(
        QCryptographicHash::hash(family.toUtf8(), QCryptographicHash::Md5).toHex());
}

bool isSupportedPlatform(const QString& platformId)
{
    return inList(platformFamilyDigest(platformId), kSupportedFamilies);
}

bool isGraphicsPlatform(const QString& platformId)
{
    return inList(platformFamilyDigest(platformId), kGraphicsFamilies);
}

// ---- Java runtime ----

namespace {
QString releaseVersion(const QString& home)
{
    // An empty home has to stop here: QDir takes an empty path for the working folder, and a file
    // named "release" there would be read.
    if (home.isEmpty())
        return QString();
    QFile release(QDir(home).filePath(QStringLiteral("release")));
    if (!release.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    // The quotes are optional: both JAVA_VERSION="11" and JAVA_VERSION=11 give 11. The first
    // matching line ends the search.
    static const QRegularExpression re(QStringLiteral("^JAVA_VERSION=\"?([^\"\\s]+)\"?\\s*$"));
    while (!release.atEnd()) {
        const QString line = QString::fromUtf8(release.readLine()).trimmed();
        const QRegularExpressionMatch m = re.match(line);
        if (m.hasMatch())
            return m.captured(1);
    }
    return QString();
}

QString homeOfJavaBinary(const QString& javaPath)
{
    // The java found on the path is often a symbolic link, so links are resolved before going up
    // from "bin" to the home. A path that does not exist resolves to an empty text.
    const QString resolved = QFileInfo(javaPath).canonicalFilePath();
    if (resolved.isEmpty())
        return QString();
    QDir dir = QFileInfo(resolved).dir(); // .../bin
    if (!dir.cdUp())
        return QString();
    return dir.absolutePath();
}
} // namespace

bool javaRuntimeVersion(QString& version, QString* home)
{
    version.clear();
    QStringList homes;
    // Candidates are tried in a fixed order: JAVA_HOME, the java on the path, then the system's
    // default folder. Java itself is not started.
    const QString javaHome = QProcessEnvironment::systemEnvironment().value(QStringLiteral("JAVA_HOME"));
    if (!javaHome.isEmpty())
        homes << javaHome;
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("java"));
    if (!onPath.isEmpty())
        homes << homeOfJavaBinary(onPath);
    homes << QFileInfo(QStringLiteral("/usr/lib/jvm/default-java")).canonicalFilePath();

    for (const QString& candidate : qAsConst(homes)) {
        // Candidates that could not be resolved are empty and fail here, as does a home without a
        // readable "release" file; the search then goes on. home is written only on success, while
        // version is already cleared.
        const QString v = releaseVersion(candidate);
        if (!v.isEmpty()) {
            version = v;
            if (home)
                *home = candidate;
            return true;
        }
    }
    return false;
}

QSize firstWindowSize(const QSize& available)
{
    // Nine tenths in whole pixels: 1920 by 1080 gives 1728 by 972. Multiplying before dividing
    // keeps the precision.
    return QSize(available.width() * 9 / 10, available.height() * 9 / 10).boundedTo(available);
}

void placeFirstWindow(QWidget* window)
{
    // Without a window or a screen nothing is moved or resized.
    QScreen* screen = window ? window->screen() : nullptr;
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    window->resize(firstWindowSize(available.size()));
    // Resizing must come first, and the window's real size is read back because its size limits
    // may have changed the request. The centre includes the screen's offset, so this works on a
    // second screen too: 1728 by 972 on 1920 by 1080 at the origin lands at 95, 53.
    window->move(available.center() - QPoint(window->width() / 2, window->height() / 2));
}
