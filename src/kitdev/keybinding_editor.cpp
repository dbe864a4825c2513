/*
 * Shows the key bindings of a map in a two-column tree and lets the user change a key by pressing
 * it. The model fills its rows from a KeybindingMap and later hands the keys back by position, so
 * row order must stay the order of the map. The delegate opens a KeybindingEditWidget on the key
 * column, which gathers up to four key presses into one sequence. Keys are held as portable text
 * in the model and turned into native text only inside the edit widget.
 */
#include "keybinding_editor.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSettings>
#include <QTreeView>
#include <QVBoxLayout>

namespace {
const QString kSection = QStringLiteral("CodeEditorWidget");
}

KeybindingTreeItem::KeybindingTreeItem(const KeybindingData& binding, TreeItem* parent)
    : TreeItem(parent), m_binding(binding), m_initialKey(binding.key)
{
}

// Qt::UserRole gives the whole binding for either column, which save() relies on. The role after
// it tells whether the key differs from the one the row was made with, ignoring case, so "ctrl+s"
// and "Ctrl+S" count as equal.
QVariant KeybindingTreeItem::data(int role, int column) const
{
    if (role == Qt::DisplayRole)
        return column == 0 ? m_binding.name : m_binding.key;
    if (role == Qt::UserRole)
        return QVariant::fromValue(m_binding);
    if (role == Qt::UserRole + 1)
        return m_binding.key.compare(m_initialKey, Qt::CaseInsensitive) != 0;
    return TreeItem::data(role, column);
}

void KeybindingTreeItem::setData(int role, const QVariant& value, int column)
{
    if (role == Qt::EditRole && column == 1) {
        m_binding.key = value.toString();
        return;
    }
    TreeItem::setData(role, value, column);
}

// Starts with the map named in the settings, or "default" when none is stored. If that map cannot
// be loaded, the model stays without rows.
KeybindingDataModel::KeybindingDataModel(QObject* parent) : BaseDataModel(parent)
{
    setRootItem(new TreeItem(QStringList{tr("Name"), tr("Keybinding")}));
    loadKeyMap(QSettings().value(QStringLiteral("KitDev/Editor/keyMapName"), QStringLiteral("default")).toString());
}

Qt::ItemFlags KeybindingDataModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = BaseDataModel::flags(index);
    if (index.isValid() && index.column() == 1)
        f |= Qt::ItemIsEditable;
    return f;
}

// Appends rows without removing earlier ones, so a caller that changes maps must empty the model
// first, as restoreDefault() does. Otherwise the rows would no longer match the elements of the
// loaded map by position.
void KeybindingDataModel::loadKeyMap(const QString& mapName)
{
    if (!m_keyMap)
        m_keyMap = new KeybindingMap(this);
    if (!m_keyMap->load(mapName))
        return;
    QList<TreeItem*> items;
    for (const KeybindingData& binding : m_keyMap->keybindings(kSection))
        items << new KeybindingTreeItem(binding, rootItem());
    if (!items.isEmpty())
        appendItems(items);
}

void KeybindingDataModel::restoreDefault()
{
    if (rowCount() > 0)
        removeRows(0, rowCount());
    loadKeyMap(QStringLiteral("default"));
}

// Writes the keys into the map that was loaded last and stores it as "user", whichever map it came
// from.
bool KeybindingDataModel::save()
{
    if (!m_keyMap)
        return false;
    QStringList keys;
    for (int row = 0; row < rowCount(); ++row)
        keys << data(index(row, 0), Qt::UserRole).value<KeybindingData>().key;
    if (!m_keyMap->save(QStringLiteral("user"), keys, kSection))
        return false;
    // The setting is switched only after the file was written, so a failed save leaves the earlier
    // map in force.
    QSettings settings;
    settings.setValue(QStringLiteral("KitDev/Editor/keyMapName"), QStringLiteral("user"));
    settings.sync();
    return true;
}

KeybindingEditWidget::KeybindingEditWidget(QWidget* parent) : QWidget(parent)
{
    m_lineEdit = new QLineEdit(this);
    // Sends the focus to this widget, so key presses reach keyPressEvent() instead of being typed
    // into the line edit.
    m_lineEdit->setFocusProxy(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_lineEdit);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    // An input method could otherwise take key presses for composing text before they arrive here.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    resetState();
}

// Ends a recording in progress before comparing. Setting an equal sequence emits no signal;
// otherwise m_keyNum and m_key are brought in line with it, unused places being 0.
void KeybindingEditWidget::setKeySequence(const QKeySequence& sequence)
{
    resetState();
    if (sequence == m_keySequence)
        return;
    m_keySequence = sequence;
    m_keyNum = sequence.count();
    for (int i = 0; i < 4; ++i)
        m_key[i] = i < m_keyNum ? sequence[i].toCombined() : 0;
    m_lineEdit->setText(sequence.toString(QKeySequence::NativeText));
    emit keySequenceChanged(sequence);
}

void KeybindingEditWidget::clear() { setKeySequence(QKeySequence()); }

bool KeybindingEditWidget::event(QEvent* e)
{
    // Accepting the override makes Qt deliver the keys as a normal key press instead of triggering
    // a shortcut, so keys already in use can be recorded.
    if (e->type() == QEvent::ShortcutOverride) {
        e->accept();
        return true;
    }
    if (e->type() == QEvent::Shortcut)
        return true;
    return QWidget::event(e);
}

// Adds one chord to the sequence. The first press of a recording discards the old sequence, and
// later presses append until four chords are held, the most a QKeySequence can take.
void KeybindingEditWidget::keyPressEvent(QKeyEvent* e)
{
    const int k = e->key();
    if (m_prevKey == -1) {
        clear();
        // Set after clear(), because clear() resets it to -1 through resetState().
        m_prevKey = k;
    }
    m_lineEdit->setPlaceholderText(QString());
    // A modifier alone makes no chord; it is read from the event of the key pressed with it.
    if (k == Qt::Key_Shift || k == Qt::Key_Control || k == Qt::Key_Meta || k == Qt::Key_Alt)
        return;
    if (m_lineEdit->hasSelectedText() && !m_lineEdit->text().isEmpty()
        && m_lineEdit->selectedText() == m_lineEdit->text()) {
        clear();
        if (k == Qt::Key_Backspace)
            return;
    }
    if (m_keyNum >= 4)
        return;
    int chord = k;
    const Qt::KeyboardModifiers mods = e->modifiers();
    if (mods & Qt::ControlModifier)
        chord |= Qt::ControlModifier;
    if (mods & Qt::MetaModifier)
        chord |= Qt::MetaModifier;
    if (mods & Qt::AltModifier)
        chord |= Qt::AltModifier;
    if (mods & Qt::ShiftModifier) {
        // Shift counts only where it does not merely pick a symbol ("!" for 1).
        const QString text = e->text();
        const QChar c = text.isEmpty() ? QChar() : text.at(0);
        // Shift+A gives a letter and Shift+F5 gives no text, so both keep Shift.
        if (text.isEmpty() || !c.isPrint() || c.isLetterOrNumber() || c.isSpace())
            chord |= Qt::ShiftModifier;
    }
    m_key[m_keyNum] = chord;
    ++m_keyNum;
    m_keySequence = QKeySequence(m_key[0], m_key[1], m_key[2], m_key[3]);
    const QString text = m_keySequence.toString(QKeySequence::NativeText);
    // The dots show that more chords may follow; resetState() later puts the plain text back.
    m_lineEdit->setText(m_keyNum < 4 ? QStringLiteral("%1, ...").arg(text) : text);
    e->accept();
}

// Only the release of the key that began the recording counts. For Ctrl+K that is Ctrl: its
// release starts the wait for a further chord, or ends the recording at once when four are held.
void KeybindingEditWidget::keyReleaseEvent(QKeyEvent* e)
{
    if (e->key() == m_prevKey) {
        if (m_keyNum < 4) {
            if (m_releaseTimer)
                killTimer(m_releaseTimer);
            m_releaseTimer = startTimer(ReleaseDelayMs);
        } else {
            finishEditing();
        }
    }
    e->accept();
}

void KeybindingEditWidget::timerEvent(QTimerEvent* e)
{
    if (m_releaseTimer && e->timerId() == m_releaseTimer) {
        finishEditing();
        return;
    }
    QWidget::timerEvent(e);
}

// Resets before emitting, so that listeners find the widget out of recording with its final text
// shown.
void KeybindingEditWidget::finishEditing()
{
    resetState();
    emit keySequenceChanged(m_keySequence);
    emit editingFinished();
}

void KeybindingEditWidget::resetState()
{
    if (m_releaseTimer) {
        killTimer(m_releaseTimer);
        m_releaseTimer = 0;
    }
    m_prevKey = -1;
    m_lineEdit->setText(m_keySequence.toString(QKeySequence::NativeText));
    m_lineEdit->setPlaceholderText(tr("Press shortcut"));
}

QWidget* KeybindingEditDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                              const QModelIndex& index) const
{
    if (index.column() != 1)
        return nullptr;
    return new KeybindingEditWidget(parent);
}

void KeybindingEditDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    // Read through the display role, which the item answers with the portable text of the key.
    if (auto* w = qobject_cast<KeybindingEditWidget*>(editor))
        w->setKeySequence(QKeySequence(index.data(Qt::DisplayRole).toString(), QKeySequence::PortableText));
}

void KeybindingEditDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                          const QModelIndex& index) const
{
    // An empty sequence becomes an empty string, which leaves the command without a key.
    if (auto* w = qobject_cast<KeybindingEditWidget*>(editor))
        model->setData(index, w->keySequence().toString(QKeySequence::PortableText), Qt::EditRole);
}

KeybindingEditPanel::KeybindingEditPanel(QWidget* parent) : QFrame(parent)
{
    auto* layout = new QVBoxLayout(this);
    auto* view = new QTreeView(this);
    view->setAlternatingRowColors(true);
    view->setRootIsDecorated(false);
    view->setModel(new KeybindingDataModel(this));
    // A view does not own its delegates, so the panel is made the parent.
    view->setItemDelegateForColumn(1, new KeybindingEditDelegate(this));
    view->resizeColumnToContents(0);
    view->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    view->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    layout->addWidget(view);
}

QTreeView* KeybindingEditPanel::view() const { return findChild<QTreeView*>(); }

KeybindingDataModel* KeybindingEditPanel::keybindingModel() const
{
    QTreeView* v = view();
    return v ? qobject_cast<KeybindingDataModel*>(v->model()) : nullptr;
}

void KeybindingEditPanel::delCurKeybinding()
{
    QTreeView* v = view();
    if (!v || !v->selectionModel())
        return;
    const QModelIndexList selected = v->selectionModel()->selectedIndexes();
    // A selected row also yields its name column; the index in column 1 is the one that empties
    // the key.
    for (const QModelIndex& idx : selected)
        v->model()->setData(idx, QString(), Qt::EditRole);
}

void KeybindingEditPanel::restoreDefaultKeybinging()
{
    if (KeybindingDataModel* m = keybindingModel())
        m->restoreDefault();
}

bool KeybindingEditPanel::isModified() const
{
    KeybindingDataModel* m = keybindingModel();
    if (!m)
        return false;
    for (int row = 0; row < m->rowCount(); ++row) {
        if (m->data(m->index(row, 1), Qt::UserRole + 1).toBool())
            return true;
    }
    return false;
}

bool KeybindingEditPanel::save()
{
    KeybindingDataModel* m = keybindingModel();
    return m ? m->save() : false;
}
