#pragma once

#include <QHash>
#include <QIcon>
#include <QList>
#include <QListWidget>
#include <QString>
#include <QStringList>

class Kit;

// The linkable slots of a component type, from the kits' type information
// alone: visible, writable property slots, narrowed by words in their names
// and by the data type they must be linkable with. Role 32 of an item holds
// the slot id, role 33 its data type.
class CompTypeSlotList : public QListWidget
{
    Q_OBJECT

public:
    struct SlotEntry
    {
        quint8 id = 0;
        QString name;
        QString dataType;
    };

    // slotTypeFilter: the data type a listed slot must be linkable with;
    // empty lists every type.
    explicit CompTypeSlotList(const QString& slotTypeFilter, QWidget* parent = nullptr);

    // Gathers the slot lists of every type of the kits; always true.
    bool loadSlotCache(const QList<Kit*>& kits);
    // Takes effect at the next populateList.
    void setNameFilters(const QStringList& filters) { m_nameFilters = filters; }
    QStringList nameFilters() const { return m_nameFilters; }
    // The current item's slot id; -1 when there is none.
    int currentSlotId() const;

public slots:
    // Refills the list for a type's qualified name ("kit::Type").
    void populateList(const QString& compTypeName);

private:
    QString m_slotTypeFilter;
    QIcon m_icon;
    QStringList m_nameFilters;
    QHash<QString, QList<SlotEntry>> m_cache;
};
