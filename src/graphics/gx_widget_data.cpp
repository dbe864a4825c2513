/*
 * Works out which image and script files a widget definition refers to, and which label and
 * picture stand for it. Nothing is cached: each call reads the record's maps again, so a changed
 * property shows in the next answer. icon() loads the file that imagePath() picks.
 */
#include "gx_widget_data.h"

#include <QRegularExpression>

namespace {

void appendUnique(QStringList& list, const QString& text)
{
    if (!list.contains(text))
        list.append(text);
}

} // namespace

QStringList GxWidgetData::imageFiles() const
{
    QStringList files;
    // Appended without a test, so the first entry is the "image" property even when that is empty.
    files.append(properties.value(QStringLiteral("image")).toString());
    const GxValueEvent event = valueEvents.value(QStringLiteral("image"));
    for (const GxVariantHash& rule : event.rules)
        appendUnique(files, rule.value(QStringLiteral("image")).toString());
    for (auto it = propertyAttributes.cbegin(); it != propertyAttributes.cend(); ++it) {
        if (it.value().value(QStringLiteral("type")) == QLatin1String("@Image"))
            appendUnique(files, properties.value(it.key()).toString());
    }
    return files;
}

QStringList GxWidgetData::requiredScripts() const
{
    const QStringList lines = properties.value(QStringLiteral("javascriptCode")).toString().split(QLatin1Char('\n'));
    QStringList collected;
    // Collecting starts at the line that begins with "this.requiredScripts" and runs over the
    // following lines until one begins with "this.init" or the code ends. Lines that are wholly
    // comments are dropped, also in between.
    bool collecting = false;
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1String("//")))
            continue;
        if (trimmed.startsWith(QLatin1String("this.init")))
            break;
        if (trimmed.startsWith(QLatin1String("this.requiredScripts")))
            collecting = true;
        if (collecting)
            collected.append(line);
    }
    // Quotes are excluded from the name, so a match cannot run from one quoted name into the next.
    static const QRegularExpression re(QStringLiteral("([^'\"]+.(css|js))"));
    QStringList result;
    for (const QString& line : qAsConst(collected)) {
        QRegularExpressionMatchIterator it = re.globalMatch(line);
        while (it.hasNext())
            appendUnique(result, it.next().captured(0));
    }
    return result;
}

QString GxWidgetData::displayLabel() const
{
    return label.isEmpty() ? name : label;
}

QString GxWidgetData::imagePath() const
{
    QString path;
    const GxValueEvent event = valueEvents.value(QStringLiteral("image"));
    // Just the first rule counts: when it has no image, the property is used even if a later rule
    // has one.
    if (!event.rules.isEmpty())
        path = event.rules.first().value(QStringLiteral("image")).toString();
    if (path.isEmpty())
        path = properties.value(QStringLiteral("image")).toString();
    return path;
}

QPixmap GxWidgetData::icon(int width, int height, bool useDefault) const
{
    QPixmap pixmap(imagePath());
    if (useDefault && pixmap.isNull())
        pixmap.load(QStringLiteral("images/icons/x16/widgets/label.png"));
    // Callers must expect a null pixmap when nothing could be loaded.
    if (pixmap.isNull())
        return pixmap;
    return pixmap.scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}
