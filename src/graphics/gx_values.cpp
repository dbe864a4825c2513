/*
 * Turns typed property values into the text a page holds and back, compares values across types,
 * and decides where image paths lie. Colours and rectangles are read in two stages: plainIntegers
 * takes the strict form this program writes, and a text it refuses is split and read leniently.
 * valueToText picks the encoder by the type of the value. For paths, imagePathForWrite asks
 * isInsideApp, and so isInside, before anything is imported; both take a relative path as starting
 * at the application folder.
 */
#include "gx_values.h"

#include "app_paths.h"
#include "logger.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <array>
#include <cstdio>
#include <initializer_list>
#include <climits>

namespace {

// OpenType weights (100..900) to the 0..99 scale of page files: the nearest
// entry of the table the toolkit uses between the two.
int legacyWeight(int weight)
{
    static constexpr std::array<std::array<int, 2>, 9> map{{{0, QFont::Thin},
                                                            {12, QFont::ExtraLight},
                                                            {25, QFont::Light},
                                                            {50, QFont::Normal},
                                                            {57, QFont::Medium},
                                                            {63, QFont::DemiBold},
                                                            {75, QFont::Bold},
                                                            {81, QFont::ExtraBold},
                                                            {87, QFont::Black}}};
    int best = INT_MAX;
    int result = 50;
    for (const auto& entry : map) {
        const int dist = qAbs(entry[1] - weight);
        // The comparison is strict, so a tie goes to the lighter entry: 450 is 50 away from both
        // Normal (400) and Medium (500) and gives 50, not 57.
        if (dist < best) {
            best = dist;
            result = entry[0];
        }
    }
    return result;
}

// The comma-separated whole numbers of the text, as this program writes them
// (an optional minus and at most nine digits each, no spaces); false when the
// text has another form or another count than min..max (count set then).
bool plainIntegers(const QString& text, int* values, int min, int max, int* count)
{
    int n = 0;
    const QChar* p = text.constData();
    const QChar* const end = p + text.size();
    while (true) {
        // Tested before a number is stored, so the caller's array needs room for max numbers and
        // no more. With max 4, "1,2,3,4,5" is refused when the fifth number begins.
        if (n == max)
            return false;
        const bool negative = p != end && *p == QLatin1Char('-');
        if (negative)
            ++p;
        int value = 0;
        int digits = 0;
        for (; p != end && p->unicode() >= u'0' && p->unicode() <= u'9'; ++p) {
            // Nine digits reach 999999999 at most, which fits an int, so the multiplication below
            // cannot overflow.
            if (++digits > 9)
                return false;
            value = value * 10 + (p->unicode() - u'0');
        }
        // Refuses an empty text, a lone minus and a trailing comma such as "1,2,".
        if (digits == 0)
            return false;
        values[n++] = negative ? -value : value;
        if (p == end)
            break;
        if (*p != QLatin1Char(','))
            return false;
        ++p;
    }
    *count = n;
    return n >= min;
}

// The numbers in decimal, separated by commas.
QString integersText(std::initializer_list<int> values)
{
    // Callers pass four numbers: at most 11 characters each, three commas and the final zero make
    // 48 bytes. A longer list needs a larger buffer.
    char buffer[64];
    int length = 0;
    for (const int value : values) {
        if (length > 0)
            buffer[length++] = ',';
        length += std::snprintf(buffer + length, sizeof(buffer) - size_t(length), "%d", value);
    }
    return QString::fromLatin1(buffer, length);
}

// The path absolute and with forward slashes; ".." is removed from the text alone, without looking
// at links on the disk.
QString cleanAbsolute(const QString& path)
{
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QDir::cleanPath(appDir().absoluteFilePath(p));
}

} // namespace

namespace GxValues {

QString colorToText(const QColor& color)
{
    return integersText({color.red(), color.green(), color.blue(), color.alpha()});
}

QColor textToColor(const QString& text)
{
    // Alpha is preset, so "10,20,30" keeps 255 as its fourth number.
    int plain[4] = {0, 0, 0, 255};
    int count = 0;
    if (plainIntegers(text, plain, 3, 4, &count)) {
        for (int i = 0; i < count; ++i) {
            if (plain[i] < 0 || plain[i] > 255)
                return QColor();
        }
        return QColor(plain[0], plain[1], plain[2], plain[3]);
    }
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 3 && parts.size() != 4)
        return QColor();
    // A fresh array, because plainIntegers may have overwritten part of the other one before
    // refusing the text.
    int values[4] = {0, 0, 0, 255};
    for (int i = 0; i < parts.size(); ++i) {
        values[i] = parts.at(i).trimmed().toInt();
        if (values[i] < 0 || values[i] > 255)
            return QColor();
    }
    return QColor(values[0], values[1], values[2], values[3]);
}

QString rectToText(const QRect& rect)
{
    return integersText({rect.x(), rect.y(), rect.width(), rect.height()});
}

QRect textToRect(const QString& text)
{
    int plain[4];
    int count = 0;
    if (plainIntegers(text, plain, 4, 4, &count))
        return QRect(plain[0], plain[1], plain[2], plain[3]);
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4)
        return QRect();
    // Read as doubles so that fractions are rounded, not lost: "10.6,2,3,4" gives x = 11.
    double v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = parts.at(i).trimmed().toDouble();
    return QRect(qRound(v[0]), qRound(v[1]), qRound(v[2]), qRound(v[3]));
}

QString fontToText(const QFont& font)
{
    const QChar comma(QLatin1Char(','));
    // Qt reports -1 for the size that is not in use, so a font set by pixel size has -1 as its
    // second field.
    return font.family() + comma + QString::number(font.pointSizeF()) + comma + QString::number(font.pixelSize())
        + comma + QString::number(static_cast<int>(font.styleHint())) + comma
        + QString::number(legacyWeight(font.weight())) + comma + QString::number(static_cast<int>(font.style()))
        + comma + QString::number(int(font.underline())) + comma + QString::number(int(font.strikeOut())) + comma
        + QString::number(int(font.fixedPitch())) + comma + QString::number(0);
}

bool fontFromText(QFont& font, const QString& text)
{
    if (text.isEmpty())
        return false;
    // Parsed into a copy, since a text that Qt refuses must not touch the caller's font.
    QFont f(font);
    if (!f.fromString(text))
        return false;
    font = f;
    return true;
}

QString valueToText(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::QColor:
        return colorToText(value.value<QColor>());
    case QMetaType::QRect:
        return rectToText(value.toRect());
    case QMetaType::QFont:
        return fontToText(value.value<QFont>());
    case QMetaType::Bool:
        // The generic conversion would give "true" or "false" here, not the digits.
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    default:
        return value.toString();
    }
}

bool sameValue(const QVariant& a, const QVariant& b)
{
    if (a.metaType() == b.metaType())
        return a == b;
    // Two invalid values have the same type and were settled above, so here just one of them can
    // be invalid, and it equals no valid value.
    if (!a.isValid() || !b.isValid())
        return false;
    // Numbers of different types compare by value.
    if (QVariant::compare(a, b) == QPartialOrdering::Equivalent)
        return true;
    // Both directions are needed. For "1" and true, the bool becomes "true", which differs from
    // "1"; the text then becomes true, which matches.
    QVariant converted = b;
    if (converted.convert(a.metaType()) && converted == a)
        return true;
    converted = a;
    return converted.convert(b.metaType()) && converted == b;
}

bool isInside(const QString& path, const QString& root)
{
    if (path.isEmpty() || root.isEmpty())
        return false;
    QString p = cleanAbsolute(path);
    QString r = QDir::cleanPath(QDir(root).absolutePath());
    const QString canonicalRoot = QDir(r).canonicalPath();
    if (!canonicalRoot.isEmpty())
        r = canonicalRoot;
    // Resolve links of the deepest existing part of the path.
    QFileInfo info(p);
    // Collects the names that do not exist yet, to be put back after links are resolved. For
    // "/app/new/a.png" where "/app/new" is missing, the walk stops at "/app" with the tail
    // "/new/a.png". The second loop condition ends the walk at the top, where a folder is its own
    // parent.
    QString tail;
    while (!info.exists() && info.filePath() != info.path()) {
        tail = QLatin1Char('/') + info.fileName() + tail;
        info = QFileInfo(info.path());
    }
    if (info.exists())
        p = QDir::cleanPath(info.canonicalFilePath() + tail);
    if (p == r)
        return true;
    // The slash keeps a sibling with a longer name out: "/app2/x" does not lie in "/app".
    return p.startsWith(r.endsWith(QLatin1Char('/')) ? r : r + QLatin1Char('/'));
}

bool isInsideApp(const QString& path)
{
    return isInside(path, appDir().absolutePath());
}

QString imagePathForWrite(const QString& path)
{
    // Left to the next test, an empty path would count as outside and log a warning.
    if (path.isEmpty())
        return path;
    if (!isInsideApp(path)) {
        LOG_WARN() << "image outside the application folder kept as it is:" << path;
        return path;
    }
    const QString result = generalizeGxImagePath(cleanAbsolute(path), true);
    if (result.isEmpty()) {
        // The reference stays; only the import failed (logged by the helper).
        return appDir().relativeFilePath(cleanAbsolute(path));
    }
    return result;
}

} // namespace GxValues
