#pragma once

#include <QDialog>
#include <QPointer>
#include <QVariant>

class IComponentSlotEditor;
class ISedonaData;

// Picks one action slot of one component of the device's application, the
// target of a graphics widget's action. The component slot editor inside is
// the one the host supplies to the link dialogs.
class EditActionDialog : public QDialog
{
    Q_OBJECT

public:
    // The target is the graphics object whose action is edited; the dialog
    // itself does not use it.
    EditActionDialog(QObject* target, QObject* deviceData, QWidget* parent = nullptr);
    ~EditActionDialog() override;

    // Preselects "component path.slot name".
    void setAction(const QVariant& path);
    // The chosen slot as "component path.slot name"; empty when none is chosen.
    QVariant action() const;
    // The type name of the chosen slot; empty when none is chosen.
    QString actionDataType() const;

    IComponentSlotEditor* editor() const { return m_editor; }

public slots:
    void onAccept();

private:
    QString geometryKey() const;

    QPointer<QObject> m_deviceData;
    IComponentSlotEditor* m_editor = nullptr;
};
