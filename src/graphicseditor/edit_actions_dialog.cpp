/*
 * Keeps an editable copy of a widget's menu actions and shows it in a tree view. The model's
 * constructor turns each action into two cells of role values; the view changes them through
 * setData() and dropMimeData(), and actionAt() puts an action together again from the cells. The
 * order of m_rows is the order of the actions that actions() returns. Accepting the dialog stores
 * only its geometry, so the edited list has to be read from model().
 */
#include "edit_actions_dialog.h"

#include "gx_widget.h"
#include "settings.h"

#include <QDataStream>
#include <QDialogButtonBox>
#include <QMimeData>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QTreeView>
#include <QVBoxLayout>

// Copies the actions, so later edits do not reach the widget from here. A null widget gives an
// empty model.
MenuActionsModel::MenuActionsModel(GxWidget* widget, QObject* parent)
    : QAbstractItemModel(parent)
{
    if (!widget)
        return;
    for (const GxMenuAction& action : widget->menuActions()) {
        Row row;
        // Path and slot name are kept only as this joined text; actionAt() splits it again, so the
        // two must change together.
        row.cells[0].insert(Qt::DisplayRole, QStringLiteral("%1.%2").arg(action.compPath, action.slotName));
        row.cells[0].insert(Qt::CheckStateRole, action.show ? Qt::Checked : Qt::Unchecked);
        row.cells[0].insert(Qt::UserRole, action.typeName);
        row.cells[1].insert(Qt::DisplayRole, action.label);
        m_rows.append(row);
    }
}

QModelIndex MenuActionsModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || row >= m_rows.size() || column < 0 || column > 1)
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex MenuActionsModel::parent(const QModelIndex&) const
{
    return QModelIndex();
}

// A valid parent has no rows, which keeps the model flat: no row can be expanded.
int MenuActionsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

int MenuActionsModel::columnCount(const QModelIndex&) const
{
    return 2;
}

QVariant MenuActionsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return QVariant();
    const Cell& cell = m_rows.at(index.row()).cells[index.column()];
    // Nothing is stored for the edit role until the first edit, so the editor opens with the text
    // on display.
    if (role == Qt::EditRole && !cell.contains(Qt::EditRole))
        return cell.value(Qt::DisplayRole);
    return cell.value(role);
}

// Stores the value under its role and announces the change. An edit is stored for display as well,
// because data() shows, and actionAt() reads, the label from the display role.
bool MenuActionsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return false;
    Cell& cell = m_rows[index.row()].cells[index.column()];
    QVariant stored = value;
    // Views may pass the state as a plain integer; it is stored as a Qt::CheckState whatever form
    // it came in.
    if (role == Qt::CheckStateRole)
        stored = QVariant::fromValue(Qt::CheckState(value.toInt()));
    cell.insert(role, stored);
    if (role == Qt::EditRole)
        cell.insert(Qt::DisplayRole, value);
    emit dataChanged(index, index);
    return true;
}

QVariant MenuActionsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    if (section == 0)
        return tr("Action");
    if (section == 1)
        return tr("Label");
    return QVariant();
}

QStringList MenuActionsModel::mimeTypes() const
{
    return {QString::fromLatin1(kMimeType)};
}

// Writes the row numbers of the dragged rows, each once, though a view passes an index for each
// column. The numbers mean something only to this model, and only while its rows keep their order.
QMimeData* MenuActionsModel::mimeData(const QModelIndexList& indexes) const
{
    auto* mime = new QMimeData;
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    QSet<QString> seen;
    for (const QModelIndex& index : indexes) {
        if (!index.isValid())
            continue;
        const GxMenuAction action = actionAt(index.row());
        const QString key = QStringLiteral("%1.%3").arg(action.compPath, action.slotName);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        // The fixed width has to match the qint32 that dropMimeData() reads.
        stream << qint32(index.row());
    }
    mime->setData(QString::fromLatin1(kMimeType), bytes);
    return mime;
}

// Moves the row itself instead of inserting a copy. The model does not override removeRows(),
// whose base version removes nothing, so the view's clean-up after a move drag leaves the rows
// alone. Only the first row number in the data is read, so one drop moves one row.
bool MenuActionsModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                    const QModelIndex& parent)
{
    if (action == Qt::IgnoreAction)
        return true;
    if (!data || !data->hasFormat(QString::fromLatin1(kMimeType)))
        return false;
    // A row of -1 means that the drop did not fall between rows: a valid parent gives its own row
    // as the target, and empty space means the end.
    int dropRow = row;
    if (dropRow == -1)
        dropRow = parent.isValid() ? parent.row() : rowCount();
    QByteArray bytes = data->data(QString::fromLatin1(kMimeType));
    QDataStream stream(&bytes, QIODevice::ReadOnly);
    qint32 source = -1;
    if (stream.atEnd())
        return true;
    stream >> source;
    if (stream.status() != QDataStream::Ok || source < 0 || source >= m_rows.size())
        return true;
    if (dropRow < 0 || dropRow > m_rows.size())
        return true;
    // beginMoveRows() refuses a move that changes nothing, which is a drop directly before or
    // after the source row; no endMoveRows() may follow then.
    if (!beginMoveRows(QModelIndex(), source, source, QModelIndex(), dropRow))
        return true;
    const Row moved = m_rows.takeAt(source);
    // dropRow counts the rows as they were before the source was taken out. With A B C D, source 0
    // and dropRow 3, the list is B C D after the take, and inserting at 2 gives B C A D.
    m_rows.insert(dropRow > source ? dropRow - 1 : dropRow, moved);
    endMoveRows();
    return true;
}

Qt::DropActions MenuActionsModel::supportedDropActions() const
{
    return Qt::MoveAction;
}

Qt::ItemFlags MenuActionsModel::flags(const QModelIndex& index) const
{
    // Only the invisible root accepts drops, so a view offers the gaps between rows and the empty
    // space, not a row itself.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled;
    if (index.column() == 0)
        f |= Qt::ItemIsUserCheckable;
    else if (index.column() == 1)
        f |= Qt::ItemIsEditable;
    return f;
}

// A row out of range gives a default-constructed action.
GxMenuAction MenuActionsModel::actionAt(int row) const
{
    GxMenuAction action;
    if (row < 0 || row >= m_rows.size())
        return action;
    const Row& r = m_rows.at(row);
    action.show = r.cells[0].value(Qt::CheckStateRole).toInt() == Qt::Checked;
    const QString text = r.cells[0].value(Qt::DisplayRole).toString();
    // The last dot separates the slot, since the path may hold dots itself: "a.b.c" gives path
    // "a.b" and slot "c". Without a dot, left(-1) returns the whole text as the path.
    const int dot = text.lastIndexOf(QLatin1Char('.'));
    action.compPath = text.left(dot);
    action.slotName = dot < 0 ? QString() : text.mid(dot + 1);
    action.typeName = r.cells[0].value(Qt::UserRole).toString();
    action.label = r.cells[1].value(Qt::DisplayRole).toString();
    return action;
}

QList<GxMenuAction> MenuActionsModel::actions() const
{
    QList<GxMenuAction> list;
    for (int i = 0; i < m_rows.size(); ++i)
        list << actionAt(i);
    return list;
}

// Goes through setData() so that each row emits dataChanged() and the view repaints its check box.
void MenuActionsModel::selectAll()
{
    for (int i = 0; i < m_rows.size(); ++i)
        setData(index(i, 0), Qt::Checked, Qt::CheckStateRole);
}

void MenuActionsModel::unselectAll()
{
    for (int i = 0; i < m_rows.size(); ++i)
        setData(index(i, 0), Qt::Unchecked, Qt::CheckStateRole);
}

EditActionsDialog::EditActionsDialog(GxWidget* widget, QWidget* parent)
    : QDialog(parent)
    , m_model(new MenuActionsModel(widget, this))
{
    setMinimumWidth(320);
    setWindowFlags(windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                                     | Qt::WindowContextHelpButtonHint));
    auto* layout = new QVBoxLayout(this);
    m_view = new QTreeView(this);
    m_view->setModel(m_model);
    m_view->setDragEnabled(true);
    m_view->setAcceptDrops(true);
    m_view->setDropIndicatorShown(true);
    m_view->resizeColumnToContents(0);
    layout->addWidget(m_view);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* all = buttons->addButton(tr("SelectAll"), QDialogButtonBox::ActionRole);
    QPushButton* none = buttons->addButton(tr("UnselectAll"), QDialogButtonBox::ActionRole);
    connect(all, &QPushButton::clicked, m_model, &MenuActionsModel::selectAll);
    connect(none, &QPushButton::clicked, m_model, &MenuActionsModel::unselectAll);
    connect(buttons, &QDialogButtonBox::accepted, this, &EditActionsDialog::onAccept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    setWindowIcon(QIcon(QStringLiteral(":/images/icons/logo.ico")));
    setWindowTitle(tr("Edit Actions"));
    // onAccept() must build the same key, or the stored geometry is not found again. With nothing
    // stored, the dialog opens at 500 by 260.
    const QString key = windowStateKey(this, QStringLiteral("Graphics/EditActionsDialog"), QStringLiteral("geometry"));
    QSettings settings;
    if (settings.contains(key))
        restoreGeometry(settings.value(key).toByteArray());
    else
        resize(500, 260);
}

// Runs for OK only; after Cancel the geometry stored earlier stays.
void EditActionsDialog::onAccept()
{
    QSettings().setValue(windowStateKey(this, QStringLiteral("Graphics/EditActionsDialog"), QStringLiteral("geometry")),
                         saveGeometry());
    accept();
}
