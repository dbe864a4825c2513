/*
 * Shows build output as coloured paragraphs and turns a double click on an error line into a
 * request to open the file. The constructor sets up an ordered list of colour rules; addOutput()
 * takes the first that matches the whole text, or the default look, and appends the text with it.
 * Growth of the scroll range moves the view to the end. Error positions are not stored: they are
 * parsed again from the clicked paragraph.
 */
#include "build_output_view.h"

#include <QFileInfo>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

BuildOutputView::BuildOutputView(QWidget* parent)
    : QTextEdit(parent),
      m_errorPattern(QRegularExpression::anchoredPattern(QStringLiteral("(.*):(\\d+):(\\d+):\\s+(.*)")))
{
    // The patterns are anchored, so a rule has to cover the whole text; that is why they end in
    // ".*" or "\\s*". A weight of -1 tells addOutput() to leave the font weight as it is.
    auto rule = [](const char* pattern, const char* colour, int weight, bool italic) {
        BuildOutputFormat f;
        f.pattern = QRegularExpression(QRegularExpression::anchoredPattern(QLatin1String(pattern)));
        f.foreground = QColor(QLatin1String(colour));
        f.weight = weight;
        f.italic = italic;
        return f;
    };
    m_formats << rule("\\s*CMD: .*", "grey", -1, true)
              << rule("\\*\\*\\* FAILED with \\d+ error\\(s\\)( and \\d+ warning\\(s\\))? \\*\\*\\*\\s*", "red", QFont::Bold, false)
              << rule("!!! Building failed.*", "red", QFont::Bold, false)
              << rule("\\*\\*\\* Success! \\*\\*\\*\\s*", "green", QFont::Bold, false);
    // The bar's maximum is known once the layout has grown, so scrolling hangs on the range change
    // and not on the insertion.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &BuildOutputView::scrollToBottom);
}

void BuildOutputView::addOutput(const QString& kitSrcPath, const QString& text)
{
    Q_UNUSED(kitSrcPath);
    // The default look is read before a rule first changes the typing format; read later, it could
    // pick up the red or green of a result line.
    if (!m_defaultFormat) {
        m_defaultFormat = std::make_unique<BuildOutputFormat>();
        m_defaultFormat->foreground = textColor();
        m_defaultFormat->weight = fontWeight();
        m_defaultFormat->underline = fontUnderline();
        m_defaultFormat->italic = fontItalic();
    }
    // Moving to the end also drops a selection; the format setters below would otherwise recolour
    // the selected old text.
    moveCursor(QTextCursor::End);
    const BuildOutputFormat* format = m_defaultFormat.get();
    for (const BuildOutputFormat& f : qAsConst(m_formats)) {
        if (f.pattern.match(text).hasMatch()) {
            format = &f;
            break;
        }
    }
    if (format->foreground.isValid())
        setTextColor(format->foreground);
    if (format->weight != -1)
        setFontWeight(format->weight);
    setFontUnderline(format->underline);
    setFontItalic(format->italic);
    // A new paragraph as append() makes it, but compiler lines are plain
    // text: markup in them is shown, never rendered.
    QTextCursor current = textCursor();
    const QTextCharFormat charFormat = current.charFormat();
    QTextCursor end(document());
    end.beginEditBlock();
    end.movePosition(QTextCursor::End);
    // An empty document already has one paragraph. Inserting another would leave a blank line at
    // the top, so the first text just takes the format.
    if (!document()->isEmpty())
        end.insertBlock(current.blockFormat(), charFormat);
    else
        end.setCharFormat(charFormat);
    end.insertText(text);
    end.endEditBlock();
    if (!current.hasSelection()) {
        current.setCharFormat(charFormat);
        setTextCursor(current);
    }
}

void BuildOutputView::scrollToBottom(int min, int max)
{
    Q_UNUSED(min);
    verticalScrollBar()->setValue(max);
}

void BuildOutputView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QString line = cursorForPosition(event->pos()).block().text();
    const QRegularExpressionMatch m = m_errorPattern.match(line);
    if (m.hasMatch()) {
        bool lineOk = false;
        bool columnOk = false;
        const int lineNum = m.captured(2).toInt(&lineOk, 10);
        const int colNum = m.captured(3).toInt(&columnOk, 10);
        const QString file = m.captured(1);
        if (lineOk && columnOk && QFileInfo::exists(file)) {
            emit fileActivated(file, lineNum, colNum);
            return;
        }
    }
    QTextEdit::mouseDoubleClickEvent(event);
}
