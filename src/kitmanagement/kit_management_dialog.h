#pragma once

#include <QDialog>
#include <QPointer>

class KitManagementPanel;
#include "sax.h"

// The modal dialog that resolves an upload whose application needs other
// kits than the controller runs: the kit tree adapted to the application,
// the plan of changes above it, Apply and Cancel.
class KitManagementDialog : public QDialog
{
    Q_OBJECT

public:
    KitManagementDialog(QObject* sedonaData, Sax* sax, QWidget* parent = nullptr);
    ~KitManagementDialog() override;

    KitManagementPanel* panel() const { return m_panel; }

signals:
    void appRestarting();
    void updateStatusMessage(const QString& msg, int timeout = 0);

public slots:
    void onSchemaUpdated(const QString& msg, bool ok);

private:
    QPointer<QObject> m_sedonaData;
    Sax* m_sax;
    KitManagementPanel* m_panel = nullptr;
};
