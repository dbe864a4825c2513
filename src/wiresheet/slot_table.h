#pragma once

#include <QListWidget>
#include <QMap>
#include <QModelIndex>
#include <QPair>
#include <QPointer>

class IComponent;
class ISedonaData;
class QAbstractItemModel;
class Slot;

// The slots of one component beside a component tree, in every
// component-and-slot picker. Rows that cannot be chosen are disabled: as a
// link destination those that cannot take a link from the slot chosen in the
// source table, and in any picker those that fail the filter rules.
class SlotTable : public QListWidget
{
    Q_OBJECT

public:
    SlotTable(QObject* sedonaData, QAbstractItemModel* treeModel, QWidget* parent = nullptr);

    void setFilterRules(const QMap<QString, QString>& rules);
    void setLinkSource(SlotTable* source);
    void setShowAction(bool show) { m_showAction = show; }
    void setActionOnly(bool only) { m_actionOnly = only; }
    void setSourceMode(bool sourceMode) { m_sourceMode = sourceMode; }
    bool sourceMode() const { return m_sourceMode; }
    void setTreeModel(QAbstractItemModel* model) { m_treeModel = model; }

    bool selectSlot(const QString& name);
    QPair<quint16, quint8> currentSlotRef() const;
    IComponent* currentComponent() const;
    Slot* currentSlot() const;
    QString currentSlotPath() const;
    bool isSlotEnabled(QListWidgetItem* item = nullptr) const;

signals:
    void slotsPopulated(SlotTable* pSlotTable);

public slots:
    void populateTable(QModelIndex index, bool keepSelection = false);
    void updateSlotsState();
    void selectDefaultSlot(QString slotName = QString());

private:
    bool passesRules(IComponent* component, Slot* slot) const;
    ISedonaData* data() const;

    QPointer<QObject> m_sedonaData;
    QPointer<QAbstractItemModel> m_treeModel;
    QPointer<SlotTable> m_linkSource;
    bool m_sourceMode = false;
    bool m_showAction = true;
    bool m_actionOnly = false;
    QMap<QString, QString> m_filterRules;
};
