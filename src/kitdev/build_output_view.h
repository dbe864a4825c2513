#pragma once

// The text pane of the Build dock: the kit builder's lines, coloured by a
// few patterns; a double click on a compiler error line opens its file.

#include <QColor>
#include <QFont>
#include <QList>
#include <QRegularExpression>
#include <QTextEdit>

#include <memory>

struct BuildOutputFormat
{
    QRegularExpression pattern;
    QColor foreground;
    int weight = -1;
    bool underline = false;
    bool italic = false;
};

class BuildOutputView : public QTextEdit
{
    Q_OBJECT
public:
    explicit BuildOutputView(QWidget* parent = nullptr);

public slots:
    void addOutput(const QString& kitSrcPath, const QString& text);
    void scrollToBottom(int min, int max);

signals:
    void fileActivated(QString filePath, int lineNum, int colNum);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QList<BuildOutputFormat> m_formats;
    QRegularExpression m_errorPattern;
    std::unique_ptr<BuildOutputFormat> m_defaultFormat;
};
