/*
 * Edits column 1 of the kit tree with a combo box whose drop-down is a table of three columns, and
 * leaves other columns to the default delegate. The model hands over the candidates and the
 * current row in one string list, and gets back the number of the chosen row, not its text. A
 * choice commits and closes the editor at once.
 */
#include "kit_management_delegate.h"

#include "logger.h"

#include <QComboBox>
#include <QHeaderView>
#include <QTreeWidget>

KitManagementDelegate::KitManagementDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

KitManagementDelegate::~KitManagementDelegate() { LOG_TRACE() << "destructor"; }

QWidget* KitManagementDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                             const QModelIndex& index) const
{
    if (index.column() == 1)
        return new QComboBox(parent);
    return QStyledItemDelegate::createEditor(parent, option, index);
}

void KitManagementDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* combo = qobject_cast<QComboBox*>(editor);
    if (!combo) {
        QStyledItemDelegate::setEditorData(editor, index);
        return;
    }
    // The first entry is the current row, the rest are the candidates. The list "1", "4.0,aa,t1",
    // "3.0,bb,t2" gives two rows with the second one selected; an empty list gives -1, which
    // selects nothing.
    QStringList list = index.data(Qt::EditRole).toStringList();
    const int current = list.isEmpty() ? -1 : list.takeFirst().toInt();
    auto* tree = new QTreeWidget;
    tree->setHeaderLabels({tr("Version"), tr("Checksum"), tr("Timestamp")});
    tree->setColumnCount(3);
    tree->setRootIsDecorated(false);
    for (const QString& entry : qAsConst(list)) {
        auto* item = new QTreeWidgetItem(entry.split(QLatin1Char(','), Qt::KeepEmptyParts));
        item->setForeground(1, QBrush(QColor(155, 153, 143)));
        item->setForeground(2, QBrush(QColor(155, 153, 143)));
        tree->addTopLevelItem(item);
    }
    tree->setMinimumWidth(280);
    for (int i = 0; i < 3; ++i)
        tree->resizeColumnToContents(i);
    combo->setModel(tree->model());
    combo->setModelColumn(0);
    combo->setView(tree);
    combo->setCurrentIndex(current);
    // Connected after setCurrentIndex, so that the preselection does not count as a choice, and
    // queued, so that the editor closes only after the combo box has finished handling the click.
    connect(combo, &QComboBox::currentIndexChanged, this, &KitManagementDelegate::onCurrentIndexChanged,
            Qt::QueuedConnection);
}

void KitManagementDelegate::onCurrentIndexChanged(int)
{
    if (auto* combo = qobject_cast<QComboBox*>(sender())) {
        emit commitData(combo);
        emit closeEditor(combo);
    }
}

void KitManagementDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        model->setData(index, QVariant(combo->currentIndex()), Qt::EditRole);
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

void KitManagementDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                 const QModelIndex&) const
{
    editor->setGeometry(option.rect);
}
