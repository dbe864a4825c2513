#pragma once

// A line of text with an optional image beside it, laid out in the widget's
// rectangle by a horizontal and a vertical alignment.

#include "gx_widget.h"

#include <QFont>
#include <QPen>

#include <limits>
#include <memory>

class GxLabel : public GxWidget
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(QFont font READ font WRITE setFont)
    Q_PROPERTY(int imageTextGap READ imageTextGap WRITE setImageTextGap)
    Q_PROPERTY(int hAlign READ hAlign WRITE setHAlign)
    Q_PROPERTY(int vAlign READ vAlign WRITE setVAlign)
    Q_PROPERTY(QColor textColor READ textColor WRITE setTextColor)

public:
    GxLabel(const GxWidgetData* data, QObject* context, QObject* parent = nullptr);
    ~GxLabel() override;

    QString text() const;
    void setText(const QString& text);
    QFont font() const;
    void setFont(const QFont& font);
    int imageTextGap() const;
    void setImageTextGap(int gap);
    int hAlign() const;
    void setHAlign(int align);
    int vAlign() const;
    void setVAlign(int align);
    QColor textColor() const;
    void setTextColor(const QColor& color);

    // The size of the text area: the text's bounding box plus 2 each way;
    // -1 by -1 without text.
    QSize textBox(QPainter* painter) const;

    void render(QPainter* painter) override;
    QSize preferredSize() const override;
    QRect propertyRect(const QString& name, QPainter* painter = nullptr) const override;
    QHash<QString, QHash<QString, QVariant>> editorAttributes() const override;
    void syncFormatString(GxValueEvent& event, bool fromWidget) override;
    QVariant fromStoredValue(const QHash<QString, QVariant>& values, const QString& name) const override;
    void decodeForPaint() const override;

protected:
    void forgetDecoded(const QString& name) override;

private:
    // The area of the image or of the text for a text box of the size given.
    QRect area(bool image, const QSize& box) const;

    QPen m_textPen;
    mutable std::unique_ptr<QFont> m_font;
    // The last text measured without a painter, in its font.
    mutable QString m_measuredText;
    mutable QFont m_measuredFont;
    mutable QRect m_measuredBounds;
    mutable bool m_measured = false;
    // The text shown, the gap and the alignments decoded from their stored
    // values and events, as every paint lays the label out with them.
    mutable QString m_shownText;
    mutable bool m_textDecoded = false;
    static constexpr int kUndecoded = std::numeric_limits<int>::min();
    mutable int m_decodedGap = kUndecoded;
    mutable int m_decodedHAlign = kUndecoded;
    mutable int m_decodedVAlign = kUndecoded;
};
