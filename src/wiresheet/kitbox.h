#pragma once

#include <QList>
#include <QPoint>
#include <QTreeWidget>

class Kit;
class QMimeData;

// The palette of component types that may be placed on a wire sheet, one
// branch per kit; a type is dragged onto a sheet to create a component.
class KitBox : public QTreeWidget
{
    Q_OBJECT

public:
    enum Roles { KitIdRole = 32, TypeIdRole = 33, TypeQNameRole = 34 };

    explicit KitBox(QWidget* parent = nullptr);
    ~KitBox() override;

    void loadKits(const QList<Kit*>& kits);
    int currentKitId() const;
    int currentTypeId() const;
    // The drag payload of a type row (8 bytes: kit id, type id); null for other rows.
    QMimeData* dragData(QTreeWidgetItem* item) const;

signals:
    void componentTypeSelected(QString compTypeQName);

private slots:
    void handleMousePress(QTreeWidgetItem* item, int column);
    void onCurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void performDrag();

    QPoint m_pressPos;
};

// The side sheet of the links of the components selected on the wire sheet.
class LinkSheet : public QTreeWidget
{
    Q_OBJECT

public:
    explicit LinkSheet(QWidget* parent = nullptr);

    // The four ends stored in a row's data; false for empty or short data.
    static bool readRowData(const QByteArray& bytes, quint16* fromComp, quint8* fromSlot, quint16* toComp,
                            quint8* toSlot);
    // The context menu for a viewport position (not executed).
    QMenu* buildContextMenu(const QPoint& viewportPos);

signals:
    void deleteLinkRequested(quint16 fromCompId, quint8 fromSlotId, quint16 toCompId, quint8 toSlotId);
    void linkItemClicked(quint16 fromCompId, quint8 fromSlotId, quint16 toCompId, quint8 toSlotId);

public slots:
    void onDeleteLink();

private slots:
    void onItemClicked(QTreeWidgetItem* item, int column);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};
