/*
 * Draws the web controls in the editor and gives typed access to their stored settings. The
 * getters decode the record on each call, and the setters go through setPropertyValue, which
 * ignores an equal value and announces a real change. GxWebWidget supplies the picture, the text
 * over it and the unbindable image, and the line edit and its subclasses inherit these. For the
 * input text a bound value event goes before the stored property, and syncFormatString carries
 * that text between widget and event.
 */
#include "gx_web_widget.h"

#include "logger.h"

#include <QColor>
#include <QFont>
#include <QPainter>

namespace {

// The default stands for an absent value alone: a stored text that is no number gives 0 through
// toInt().
int intValue(const QVariant& v, int defaultValue)
{
    return v.isValid() ? v.toInt() : defaultValue;
}

} // namespace

GxWebWidget::GxWebWidget(const GxWidgetData* data, QObject* context, QObject* parent)
    : GxWidget(data, context, parent)
{
}

GxWebWidget::~GxWebWidget()
{
    LOG_TRACE() << "destructor";
}

bool GxWebWidget::updateUserProperty(const QString& name, const QHash<QString, QString>& attributes)
{
    return GxWidget::updateUserProperty(name, attributes);
}

bool GxWebWidget::removeUserProperty(const QString& name)
{
    return GxWidget::removeUserProperty(name);
}

void GxWebWidget::render(QPainter* painter)
{
    // Comes before the painter check, so a call without a painter still reads the picture.
    loadPixmap();
    if (!painter)
        return;
    // Drawing starts at 0,0 and not at the widget's place on the page, so the painter has to be
    // moved there beforehand.
    const QRect r = rect();
    if (!pixmap().isNull())
        painter->drawPixmap(QRect(0, 0, r.width(), r.height()), pixmap());
    // A widget with a text (a button) shows it over its picture, as the
    // page in the browser does.
    const QVariant text = property("text");
    // A name neither declared nor set dynamically gives an invalid value, and then the picture is
    // all that is drawn.
    if (!text.isValid() || text.toString().isEmpty())
        return;
    painter->save();
    const QVariant font = property("font");
    // An absent font is an invalid variant, which does not convert; the painter then keeps the
    // font it came with.
    if (font.canConvert<QFont>())
        painter->setFont(font.value<QFont>());
    const QVariant color = property("textColor");
    painter->setPen(color.canConvert<QColor>() ? color.value<QColor>() : QColor(Qt::black));
    painter->drawText(QRect(0, 0, r.width(), r.height()), Qt::AlignCenter, text.toString());
    painter->restore();
}

QHash<QString, QHash<QString, QVariant>> GxWebWidget::editorAttributes() const
{
    QHash<QString, QHash<QString, QVariant>> result = GxWidget::editorAttributes();
    if (isReadOnly(QStringLiteral("image"))) {
        QHash<QString, QVariant> readOnly;
        readOnly.insert(QStringLiteral("readOnly"), true);
        // Replaces whatever attributes the base gathered for the image, such as its enumNames, by
        // the read-only flag.
        result.insert(QStringLiteral("image"), readOnly);
    }
    return result;
}

bool GxWebWidget::isBindable(const QString& name) const
{
    // The base still decides on the other names, so its pseudo properties stay unbindable too.
    return name != QLatin1String("image") && GxWidget::isBindable(name);
}

GxWebLineEdit::GxWebLineEdit(const GxWidgetData* data, QObject* context, QObject* parent)
    : GxWebWidget(data, context, parent)
{
}

QString GxWebLineEdit::inputData() const
{
    QString result;
    // An event without a data source is passed over. A bound one gives its format string, or the
    // inputData of its first rule if it has rules; when that is empty the stored text is used.
    const GxValueEvent event = valueEvent(QStringLiteral("inputData"));
    if (!event.dataSource.isEmpty()) {
        if (event.rules.isEmpty()) {
            if (event.processor.value(QStringLiteral("value")).toString() == QLatin1String("ConvertToString"))
                result = event.processor.value(QStringLiteral("formatString")).toString();
        } else {
            result = event.rules.first().value(QStringLiteral("inputData")).toString();
        }
    }
    if (result.isEmpty())
        result = storedValue(QStringLiteral("inputData")).toString();
    return result;
}

void GxWebLineEdit::setInputData(const QString& text)
{
    setPropertyValue(QStringLiteral("inputData"), text);
}

int GxWebLineEdit::validation() const
{
    return intValue(storedValue(QStringLiteral("validation")), 0);
}

void GxWebLineEdit::setValidation(int validation)
{
    setPropertyValue(QStringLiteral("validation"), validation);
}

QString GxWebLineEdit::maxText() const
{
    return storedValue(QStringLiteral("max")).toString();
}

void GxWebLineEdit::setMaxText(const QString& text)
{
    setPropertyValue(QStringLiteral("max"), text);
}

QString GxWebLineEdit::minText() const
{
    return storedValue(QStringLiteral("min")).toString();
}

void GxWebLineEdit::setMinText(const QString& text)
{
    setPropertyValue(QStringLiteral("min"), text);
}

// Empty text is not copied in either direction, so neither side can wipe the other.
void GxWebLineEdit::syncFormatString(GxValueEvent& event, bool fromWidget)
{
    if (event.propName != QLatin1String("inputData")
        || event.processor.value(QStringLiteral("value")).toString() != QLatin1String("ConvertToString"))
        return;
    if (fromWidget) {
        // Read from the event stored in the widget, not from the one passed in, which may be a
        // copy still being prepared.
        const QString shown = inputData();
        if (!shown.isEmpty())
            event.processor.insert(QStringLiteral("formatString"), shown);
    } else {
        const QString format = event.processor.value(QStringLiteral("formatString")).toString();
        if (!format.isEmpty())
            setInputData(format);
    }
}

GxDateRangeWebLineEdit::GxDateRangeWebLineEdit(const GxWidgetData* data, QObject* context, QObject* parent)
    : GxWebLineEdit(data, context, parent)
{
}

int GxDateRangeWebLineEdit::dateFormat() const
{
    return intValue(storedValue(QStringLiteral("dateFormat")), 0);
}

void GxDateRangeWebLineEdit::setDateFormat(int format)
{
    setPropertyValue(QStringLiteral("dateFormat"), format);
}

GxWebDateTimeEdit::GxWebDateTimeEdit(const GxWidgetData* data, QObject* context, QObject* parent)
    : GxWebLineEdit(data, context, parent)
{
}

GxWebSlider::GxWebSlider(const GxWidgetData* data, QObject* context, QObject* parent)
    : GxWebLineEdit(data, context, parent)
{
}

int GxWebSlider::maxValue() const
{
    // The same stored entry that the line edit reads as text, here as a number.
    return intValue(storedValue(QStringLiteral("max")), 100);
}

void GxWebSlider::setMaxValue(int value)
{
    setPropertyValue(QStringLiteral("max"), value);
}

int GxWebSlider::minValue() const
{
    return intValue(storedValue(QStringLiteral("min")), 0);
}

void GxWebSlider::setMinValue(int value)
{
    setPropertyValue(QStringLiteral("min"), value);
}
