#pragma once

#include <QDialog>
#include <QString>

class QTimer;

// Counts down once a second, showing the seconds left in its text ("%1"),
// and accepts itself when the time has run out.
class WaitDialog : public QDialog
{
    Q_OBJECT
public:
    WaitDialog(int msec, const QString& text, QWidget* parent = nullptr);

    void setOkButtonText(const QString& text) { m_okText = text; }
    void setCancelButtonText(const QString& text) { m_cancelText = text; }
    int remaining() const { return m_remaining; }

public slots:
    int exec() override;
    void onTimeout();

private:
    void buildContents();
    QString labelText() const;

    int m_remaining;
    QString m_text;
    QString m_okText;
    QString m_cancelText;
    QTimer* m_timer = nullptr;
};
