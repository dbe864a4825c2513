#include "gx_label.h"

#include "gx_values.h"

#include <QFontMetrics>
#include <QHash>
#include <QTextLayout>
#include <QPainter>
#include <QPixmap>

#include <memory>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace {

int intValue(const QVariant& v, int defaultValue)
{
    return v.isValid() ? v.toInt() : defaultValue;
}

// The font a stored font text gives. A page's labels share a few fonts, so
// each thread keeps the fonts it has read by their text (a few hundred at
// most) rather than read the same text for every label.
QFont fontOfText(const QString& text)
{
    thread_local QHash<QString, QFont> fonts;
    const auto found = fonts.constFind(text);
    if (found != fonts.cend())
        return *found;
    QFont font;
    GxValues::fontFromText(font, text);
    if (font.family().isEmpty())
        font.setFamily(QFont().defaultFamily());
    if (fonts.size() >= 256)
        fonts.clear();
    fonts.insert(text, font);
    return font;
}

// The bounding box of a text in a font, measured on a pixmap's resolution.
// Measures are kept per thread by text and font (a few thousand at most), as
// the labels of a page repeat their texts.
QRect measuredBounds(const QString& text, const QFont& font, const QPaintDevice* device)
{
    thread_local QHash<std::pair<QString, QFont>, QRect> measures;
    const std::pair<QString, QFont> key(text, font);
    const auto found = measures.constFind(key);
    if (found != measures.cend())
        return *found;
    const QRect bounds = QFontMetrics(font, device).boundingRect(text);
    if (measures.size() >= 4096)
        measures.clear();
    measures.insert(key, bounds);
    return bounds;
}

// A text laid out as QPainter::drawText(rect, Qt::AlignCenter, text) lays it
// out on one line: its layout (glyphs shaped), the line's height with the
// font's leading above it, and its advance.
struct CentredText
{
    std::shared_ptr<QTextLayout> layout;
    qreal height = 0;
    qreal advance = 0;
};

// Draws the text centred in the rectangle, clipped to it, pixel for pixel as
// QPainter::drawText(rect, Qt::AlignCenter, text) draws it, from a layout
// kept per text, font and resolution (a few thousand at most): painting a
// page of thousands of labels then shapes each text once rather than on
// every paint. Text with line breaks or tabs is drawn by the painter as
// before.
void drawCentredText(QPainter* painter, const QRect& r, const QString& text)
{
    const auto breaksOrTabs = [&text] {
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            if (u == u'\n' || u == u'\r' || u == u'\t' || u == 0x9c || u == 0x2028 || u == 0x2029)
                return true;
        }
        return false;
    };
    if (text.isEmpty() || breaksOrTabs()) {
        painter->drawText(r, Qt::AlignCenter, text);
        return;
    }
    const QFont font = painter->font();
    const QPaintDevice* device = painter->device();
    const int dpi = device ? device->logicalDpiY() : 0;
    const Qt::LayoutDirection direction = painter->layoutDirection();
    using Key = std::tuple<QString, QFont, int, int>;
    struct KeyHash
    {
        size_t operator()(const Key& k) const noexcept
        {
            return qHashMulti(0, std::get<0>(k), std::get<1>(k), std::get<2>(k), std::get<3>(k));
        }
    };
    thread_local std::unordered_map<Key, CentredText, KeyHash> laidOut;
    Key key(text, font, dpi, int(direction));
    auto found = laidOut.find(key);
    if (found == laidOut.end()) {
        if (laidOut.size() >= 4096)
            laidOut.clear();
        CentredText entry;
        entry.layout = std::make_shared<QTextLayout>(text, font, const_cast<QPaintDevice*>(device));
        entry.layout->setCacheEnabled(true);
        QTextOption option;
        option.setTextDirection(direction);
        entry.layout->setTextOption(option);
        const qreal leading = QFontMetricsF(font, const_cast<QPaintDevice*>(device)).leading();
        entry.layout->beginLayout();
        QTextLine line = entry.layout->createLine();
        line.setLineWidth(0x01000000);
        const qreal top = qCeil(leading);
        line.setPosition(QPointF(0, top));
        entry.layout->endLayout();
        entry.height = top + line.ascent() + line.descent();
        entry.advance = line.horizontalAdvance();
        found = laidOut.emplace(std::move(key), std::move(entry)).first;
    }
    const CentredText& laid = found->second;
    const QRectF area(r);
    const qreal yoff = (area.height() - laid.height) / 2;
    const qreal xoff = (area.width() - laid.advance) / 2;
    painter->save();
    painter->setClipRect(area, Qt::IntersectClip);
    laid.layout->lineAt(0).draw(painter, QPointF(area.x() + xoff, area.y() + yoff));
    painter->restore();
}

} // namespace

GxLabel::GxLabel(const GxWidgetData* data, QObject* context, QObject* parent)
    : GxWidget(data, context, parent)
{
    m_textPen = QPen(textColor());
}

GxLabel::~GxLabel() = default;

QString GxLabel::text() const
{
    if (m_textDecoded)
        return m_shownText;
    QString result;
    const auto found = data()->valueEvents.constFind(QStringLiteral("text"));
    if (found != data()->valueEvents.cend() && !found->dataSource.isEmpty()) {
        const GxValueEvent& event = *found;
        if (event.rules.isEmpty()) {
            if (event.processor.value(QStringLiteral("value")).toString() == QLatin1String("ConvertToString"))
                result = event.processor.value(QStringLiteral("formatString")).toString();
        } else {
            result = event.rules.first().value(QStringLiteral("text")).toString();
        }
    }
    if (result.isEmpty())
        result = storedValue(QStringLiteral("text")).toString();
    m_shownText = result;
    m_textDecoded = true;
    return result;
}

void GxLabel::setText(const QString& text)
{
    setPropertyValue(QStringLiteral("text"), text);
}

QFont GxLabel::font() const
{
    if (!m_font)
        m_font = std::make_unique<QFont>(fontOfText(storedValue(QStringLiteral("font")).toString()));
    return *m_font;
}

void GxLabel::setFont(const QFont& font)
{
    const QFont current = this->font();
    if (GxValues::fontToText(font) == GxValues::fontToText(current))
        return;
    emit propertyAboutToChange(QStringLiteral("font"));
    GxValues::fontFromText(*m_font, font.toString());
    emit propertyChanged(QStringLiteral("font"));
}

int GxLabel::imageTextGap() const
{
    if (m_decodedGap == kUndecoded)
        m_decodedGap = intValue(storedValue(QStringLiteral("imageTextGap")), 4);
    return m_decodedGap;
}

void GxLabel::setImageTextGap(int gap)
{
    setPropertyValue(QStringLiteral("imageTextGap"), gap);
}

int GxLabel::hAlign() const
{
    if (m_decodedHAlign == kUndecoded)
        m_decodedHAlign = intValue(storedValue(QStringLiteral("hAlign")), 1);
    return m_decodedHAlign;
}

void GxLabel::setHAlign(int align)
{
    setPropertyValue(QStringLiteral("hAlign"), align);
}

int GxLabel::vAlign() const
{
    if (m_decodedVAlign == kUndecoded)
        m_decodedVAlign = intValue(storedValue(QStringLiteral("vAlign")), 1);
    return m_decodedVAlign;
}

void GxLabel::decodeForPaint() const
{
    GxWidget::decodeForPaint();
    text();
    font();
    imageTextGap();
    hAlign();
    vAlign();
}

void GxLabel::forgetDecoded(const QString& name)
{
    GxWidget::forgetDecoded(name);
    if (name == QLatin1String("text"))
        m_textDecoded = false;
    else if (name == QLatin1String("font"))
        m_font.reset();
    else if (name == QLatin1String("imageTextGap"))
        m_decodedGap = kUndecoded;
    else if (name == QLatin1String("hAlign"))
        m_decodedHAlign = kUndecoded;
    else if (name == QLatin1String("vAlign"))
        m_decodedVAlign = kUndecoded;
}

void GxLabel::setVAlign(int align)
{
    setPropertyValue(QStringLiteral("vAlign"), align);
}

QColor GxLabel::textColor() const
{
    const QVariant v = storedValue(QStringLiteral("textColor"));
    return GxValues::textToColor(v.isValid() ? v.toString() : QStringLiteral("0,0,0,255"));
}

void GxLabel::setTextColor(const QColor& color)
{
    m_textPen = QPen(color);
    setPropertyValue(QStringLiteral("textColor"), GxValues::colorToText(color));
}

QSize GxLabel::textBox(QPainter* painter) const
{
    const QString shown = text();
    if (shown.isEmpty())
        return QSize(-1, -1);
    // Measured as a painter on a pixmap measures it (at a pixmap's
    // resolution), without making a pixmap and a painter each time: a page
    // being written asks this for every label, and a painter on a device of
    // the same resolution measures the same. The pixmap lives as long as the
    // process. The last measure is kept for its text and font.
    static const QPixmap* pixmapDevice = new QPixmap(1, 1);
    const QPaintDevice* device = painter ? painter->device() : nullptr;
    const bool sameResolution = !painter
        || (device && device->logicalDpiX() == pixmapDevice->logicalDpiX()
            && device->logicalDpiY() == pixmapDevice->logicalDpiY());
    QRect bounds;
    if (!sameResolution) {
        bounds = painter->fontMetrics().boundingRect(shown);
    } else {
        const QFont current = painter ? painter->font() : font();
        if (!m_measured || m_measuredText != shown || m_measuredFont != current) {
            m_measuredBounds = measuredBounds(shown, current, pixmapDevice);
            m_measuredText = shown;
            m_measuredFont = current;
            m_measured = true;
        }
        bounds = m_measuredBounds;
    }
    return QSize(bounds.width() + 2, bounds.height() + 2);
}

QRect GxLabel::propertyRect(const QString& name, QPainter* painter) const
{
    const bool isImage = name == QLatin1String("image");
    if (!isImage && name != QLatin1String("text"))
        return QRect();
    return area(isImage, textBox(painter));
}

QRect GxLabel::area(bool image, const QSize& box) const
{
    const QRect r = rect();
    const int w = r.width();
    const int h = r.height();
    loadPixmap();
    const int pw = pixmap().isNull() ? 0 : pixmap().width();
    const int ph = pixmap().isNull() ? 0 : pixmap().height();
    const int tw = box.width();
    const int th = box.height();
    const int gap = imageTextGap();
    const int ha = hAlign();
    const int va = vAlign();

    const int ix = ha == 0 ? 0 : (ha == 2 ? w - tw - pw - gap : (w - tw - pw - gap) / 2);
    const int iy = va == 0 ? 0 : (va == 2 ? h - ph : (h - ph) / 2);
    if (image)
        return QRect(ix, iy, pw, ph);
    int tx;
    int ty;
    if (pw >= 1 && ph >= 1) {
        tx = ix + pw + gap;
        ty = iy + (ph - th) / 2;
    } else {
        tx = ha == 0 ? 0 : (ha == 2 ? w - tw : (w - tw) / 2);
        ty = va == 0 ? 0 : (va == 2 ? h - th : (h - th) / 2);
    }
    return QRect(tx, ty, tw, th);
}

QSize GxLabel::preferredSize() const
{
    const QRect image = propertyRect(QStringLiteral("image"));
    const QRect text = propertyRect(QStringLiteral("text"));
    const QRect united = image.united(text);
    int width = united.width();
    if (image.isValid() && text.isValid())
        width += imageTextGap();
    if (width < 1 || united.height() < 1)
        return GxWidget::preferredSize();
    return QSize(width, united.height());
}

void GxLabel::render(QPainter* painter)
{
    if (!painter)
        return;
    // The text is measured once, in the label's font, for both areas: the
    // image sits where the page's text areas say.
    painter->setPen(m_textPen);
    painter->setFont(font());
    const QString shown = text();
    const QSize box = textBox(painter);
    loadPixmap();
    if (!pixmap().isNull())
        painter->drawPixmap(area(true, box).topLeft(), pixmap());
    drawCentredText(painter, area(false, box), shown);
}

QHash<QString, QHash<QString, QVariant>> GxLabel::editorAttributes() const
{
    QHash<QString, QHash<QString, QVariant>> result = GxWidget::editorAttributes();
    QHash<QString, QVariant> h;
    h.insert(QStringLiteral("enumNames"),
             QStringList{QStringLiteral("Left"), QStringLiteral("Center"), QStringLiteral("Right")});
    result.insert(QStringLiteral("hAlign"), h);
    QHash<QString, QVariant> v;
    v.insert(QStringLiteral("enumNames"),
             QStringList{QStringLiteral("Top"), QStringLiteral("Middle"), QStringLiteral("Bottom")});
    result.insert(QStringLiteral("vAlign"), v);
    return result;
}

void GxLabel::syncFormatString(GxValueEvent& event, bool fromWidget)
{
    if (event.propName != QLatin1String("text")
        || event.processor.value(QStringLiteral("value")).toString() != QLatin1String("ConvertToString"))
        return;
    if (fromWidget) {
        const QString shown = text();
        if (!shown.isEmpty())
            event.processor.insert(QStringLiteral("formatString"), shown);
    } else {
        const QString format = event.processor.value(QStringLiteral("formatString")).toString();
        if (!format.isEmpty())
            setText(format);
    }
}

QVariant GxLabel::fromStoredValue(const QHash<QString, QVariant>& values, const QString& name) const
{
    const QVariant base = GxWidget::fromStoredValue(values, name);
    if (name == QLatin1String("textColor"))
        return QVariant::fromValue(GxValues::textToColor(base.toString()));
    if (name == QLatin1String("font")) {
        QFont f;
        GxValues::fontFromText(f, base.toString());
        return QVariant::fromValue(f);
    }
    return base;
}
