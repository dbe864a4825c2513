#pragma once

#include "comp_type_slot_list.h"

#include <QDialog>

class KitBox;
class QComboBox;
class QDialogButtonBox;
class QTimer;
class Schema;

// Picks a component type and one of its slots by a few typed letters
// ("component.slot") for a quick link from an output slot.
class SmartCompSlotDialog : public QDialog
{
    Q_OBJECT

public:
    SmartCompSlotDialog(Schema* schema, const QString& slotTypeFilter, QWidget* parent = nullptr,
                        Qt::WindowFlags flags = Qt::WindowFlags());

    int kitId() const;
    int compTypeId() const;
    int slotId() const;
    void updateFilter();
    void selectMatchedType(bool next);
    void saveSettings();

public slots:
    void onAccepted();
    void onFinished(int result);
    void onTimeout();
    void onFilterTextChanged(const QString& filterString);
    void selectNextMatchedType();
    void selectPrevMatchedType();
    void updateUI();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setupUI(Schema* schema, const QString& slotTypeFilter);
    QString key(const QString& name) const;

    QTimer* m_timer = nullptr;
    QComboBox* m_filterBox = nullptr;
    KitBox* m_kitBox = nullptr;
    CompTypeSlotList* m_slotList = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};
