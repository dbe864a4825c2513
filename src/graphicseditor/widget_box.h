#pragma once

// The widget palette: one tree of widget types per library category, the
// drag source of widget types for graphics pages.

#include <QHash>
#include <QPixmap>
#include <QPoint>
#include <QTabWidget>
#include <QTreeWidget>

class QMimeData;
struct GxLibCategory;

class WidgetBox : public QTreeWidget
{
    Q_OBJECT

public:
    explicit WidgetBox(QWidget* parent = nullptr);

    bool populate(GxLibCategory* category);
    QPixmap iconForClass(const QString& widgetClass);
    // The drag data of a row: the type key of a widget row, null for a
    // library row (the caller owns it).
    QMimeData* mimeDataForItem(QTreeWidgetItem* item) const;

    static constexpr int typeKeyRole = Qt::UserRole;

public slots:
    void handleMousePress(QTreeWidgetItem* item);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QHash<QString, QPixmap> m_iconCache;
    QPoint m_dragStartPos;
};

class WidgetBoxWrapper : public QTabWidget
{
    Q_OBJECT

public:
    explicit WidgetBoxWrapper(QWidget* parent = nullptr);
    void populate();

signals:
    void widgetItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
};
