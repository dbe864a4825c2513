#pragma once

// Asks for the display name and the height in rows of the dashboard widget
// made from one graphic user library.

#include <QDialog>
#include <QString>

class QDialogButtonBox;

class AdapterWidgetConversionDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AdapterWidgetConversionDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // Set before setupUi: the proposed display name.
    void setDefaultName(const QString& name) { m_defaultName = name; }
    QString defaultName() const { return m_defaultName; }

    void setupUi();
    QString widgetDisplayName() const;
    int heightRows() const;

public slots:
    void updateState();
    void onAccept();

private:
    QString geometryKey() const;

    QDialogButtonBox* m_buttonBox = nullptr;
    QString m_defaultName;
};
