#pragma once

#include <QDialog>
#include <QString>

class QGroupBox;
class QPushButton;

// A message dialog with a critical icon, the message and a read-only detail
// pane ("Error Log:") that is folded away until the user asks for it; its
// lines wrap and it opens at its start.
class MessageBox : public QDialog
{
    Q_OBJECT
public:
    // A message with a warning icon instead of the critical one is a notice,
    // not an error.
    MessageBox(const QString& title, const QString& message, const QString& detail,
               QWidget* parent = nullptr, bool warningIcon = false);

    QString title() const { return m_title; }
    QString message() const { return m_message; }
    // Replaces the message of a box on screen (it grows to show it whole).
    void setMessage(const QString& message);
    QString detail() const { return m_detail; }
    bool detailsShown() const;
    void setDetailsShown(bool shown);

private:
    QGroupBox* m_detailGroup = nullptr;
    QPushButton* m_detailButton = nullptr;
    QString m_title;
    QString m_message;
    QString m_detail;
};
