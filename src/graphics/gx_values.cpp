#include "gx_values.h"

#include "app_paths.h"
#include "logger.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <array>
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
        if (dist < best) {
            best = dist;
            result = entry[0];
        }
    }
    return result;
}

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
    return QStringLiteral("%1,%2,%3,%4").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alpha());
}

QColor textToColor(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 3 && parts.size() != 4)
        return QColor();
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
    return QStringLiteral("%1,%2,%3,%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

QRect textToRect(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4)
        return QRect();
    double v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = parts.at(i).trimmed().toDouble();
    return QRect(qRound(v[0]), qRound(v[1]), qRound(v[2]), qRound(v[3]));
}

QString fontToText(const QFont& font)
{
    const QChar comma(QLatin1Char(','));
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
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    default:
        return value.toString();
    }
}

bool sameValue(const QVariant& a, const QVariant& b)
{
    if (a.metaType() == b.metaType())
        return a == b;
    if (!a.isValid() || !b.isValid())
        return false;
    // Numbers of different types compare by value.
    if (QVariant::compare(a, b) == QPartialOrdering::Equivalent)
        return true;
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
    QString tail;
    while (!info.exists() && info.filePath() != info.path()) {
        tail = QLatin1Char('/') + info.fileName() + tail;
        info = QFileInfo(info.path());
    }
    if (info.exists())
        p = QDir::cleanPath(info.canonicalFilePath() + tail);
    if (p == r)
        return true;
    return p.startsWith(r.endsWith(QLatin1Char('/')) ? r : r + QLatin1Char('/'));
}

bool isInsideApp(const QString& path)
{
    return isInside(path, appDir().absolutePath());
}

QString imagePathForWrite(const QString& path)
{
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
