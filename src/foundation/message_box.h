#pragma once

#include <QDialog>
#include <QString>

// A message dialog with a critical icon, the message and a read-only detail
// pane ("Error Log:") scrolled to its end.
class MessageBox : public QDialog
{
    Q_OBJECT
public:
    MessageBox(const QString& title, const QString& message, const QString& detail,
               QWidget* parent = nullptr);

    QString title() const { return m_title; }
    QString message() const { return m_message; }
    QString detail() const { return m_detail; }

private:
    QString m_title;
    QString m_message;
    QString m_detail;
};
