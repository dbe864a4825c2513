#pragma once

#include <QDialog>
#include <QString>

class QTextEdit;

// A modal plain-text editor for a long string value, with optional length
// limits and an ASCII filter applied when the user accepts.
class MultiLineStrEditor : public QDialog
{
    Q_OBJECT

public:
    MultiLineStrEditor(const QString& title, const QString& text, bool readOnly, int width = -1, int height = -1,
                       QWidget* parent = nullptr);
    ~MultiLineStrEditor() override;

    // -1 (or any value of 0 or below) for no limit.
    void setLengthRange(int minLength, int maxLength);
    void setAsciiOnly(bool asciiOnly) { m_asciiOnly = asciiOnly; }
    QString text() const { return m_text; }
    int minLength() const { return m_minLength; }
    int maxLength() const { return m_maxLength; }
    QTextEdit* editor() const { return m_editor; }

    // The text without the characters the ASCII filter removes: everything
    // but printable ASCII, line feed and carriage return.
    static QString asciiFiltered(const QString& text);

public slots:
    void onAccept();

private:
    QTextEdit* m_editor;
    QString m_text;
    int m_minLength = -1;
    int m_maxLength = -1;
    bool m_asciiOnly = false;
    bool m_readOnly;
};
