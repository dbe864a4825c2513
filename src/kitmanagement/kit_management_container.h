#pragma once

#include <QFrame>
#include <QPointer>

class KitManagementPanel;
#include "sax.h"

// The "Kit Management" page of a connected device: the kit tree with Apply,
// Select Latest and Reset, and the application's download, upload, backup
// and restore.
class KitManagementContainer : public QFrame
{
    Q_OBJECT

public:
    KitManagementContainer(QObject* deviceData, QWidget* parent = nullptr);
    ~KitManagementContainer() override;

    KitManagementPanel* panel() const { return m_panel; }

signals:
    void appRestarting();
    void updateStatusMessage(const QString& msg, int timeout = 0);

protected slots:
    void onIncompatibleAppFileUpload(Sax* pSax);
    void updateApplyBtnState(bool bEnabled, bool isModified);

private:
    QPointer<QObject> m_deviceData;
    KitManagementPanel* m_panel = nullptr;
};
