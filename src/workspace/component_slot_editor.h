#pragma once

#include "make_link_dialog.h"

#include <QPointer>

class ComponentObjectTreeView;
class IComponent;
class ISedonaData;
class Slot;

// A component tree beside the slot list of the chosen component, for
// picking one slot; it can preselect "component path.slot name".
class ComponentSlotEditor : public IComponentSlotEditor
{
    Q_OBJECT

public:
    explicit ComponentSlotEditor(ISedonaData* data, QWidget* parent = nullptr);
    ~ComponentSlotEditor() override;

    void setupUi(bool showActions, bool actionOnly, int treeStretch, int slotStretch, bool linkSource) override;
    void setPath(const QString& path) override;
    void setComponentSlot(const QString& compPath, const QString& slotName) override;
    void setComponentId(quint16 compId) override;
    void setFallbackPath(const QString& path) override { m_fallbackPath = path; }

    IComponent* currentComponent() const override;
    Slot* currentSlot() const override;
    QString currentSlotPath() const override;
    bool isSelectionValid() const override;
    void refreshSlots(bool keepSelection) override;
    SlotTable* slotTable() const override { return m_slotTable; }
    ComponentObjectTreeView* treeView() const { return m_tree; }

    // Whether a path that cannot be located is reported in a box.
    bool showLoadError = true;

public slots:
    void onComponentChanged(const QModelIndex& current, const QModelIndex& previous);
    void onScrolledToComponent(quint16 compId);
    void onComponentFailedToLoad();

signals:
    void componentSlotsReady();

private:
    void selectWantedSlot(IComponent* component);

    QPointer<ISedonaData> m_data;
    ComponentObjectTreeView* m_tree = nullptr;
    SlotTable* m_slotTable = nullptr;
    QString m_wantedPath;
    QString m_wantedSlot;
    QString m_fallbackPath;
};
