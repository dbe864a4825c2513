/*
 * The classes form a chain from storage to screen: tree items hold single bindings, the model
 * loads and saves them through a KeybindingMap, and the delegate puts the key-recording widget on
 * the key column of the panel's view. The panel keeps no pointers of its own and reaches the model
 * through that view.
 */
#pragma once

// The key binding editor: one row per binding of the key map in force, a key
// cell edited by pressing the new keys; saving writes the map "user".

#include "base_data_model.h"
#include "keybinding_map.h"

#include <QFrame>
#include <QKeySequence>
#include <QStyledItemDelegate>

class QLineEdit;
class QTreeView;

class KeybindingTreeItem : public TreeItem
{
public:
    KeybindingTreeItem(const KeybindingData& binding, TreeItem* parent);

    QVariant data(int role, int column) const override;
    void setData(int role, const QVariant& value, int column) override;

private:
    KeybindingData m_binding;
    // The key at the time the row was made; setData() leaves it alone so that changes can be
    // detected.
    QString m_initialKey;
};

class KeybindingDataModel : public BaseDataModel
{
    Q_OBJECT
public:
    explicit KeybindingDataModel(QObject* parent = nullptr);

    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void loadKeyMap(const QString& mapName);
    void restoreDefault();
    bool save();

private:
    // Made by the first loadKeyMap() and kept, since save() writes the document it holds.
    KeybindingMap* m_keyMap = nullptr;
};

class KeybindingEditWidget : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QKeySequence keySequence READ keySequence WRITE setKeySequence NOTIFY keySequenceChanged USER true)
public:
    explicit KeybindingEditWidget(QWidget* parent = nullptr);

    QKeySequence keySequence() const { return m_keySequence; }
    void setKeySequence(const QKeySequence& sequence);
    void clear();
    QLineEdit* lineEdit() const { return m_lineEdit; }

    // How long the widget waits for another chord after the release before it ends the recording.
    static constexpr int ReleaseDelayMs = 3000;

signals:
    void keySequenceChanged(const QKeySequence& sequence);
    void editingFinished();

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void timerEvent(QTimerEvent* e) override;

private:
    void resetState();
    void finishEditing();

    QLineEdit* m_lineEdit = nullptr;
    QKeySequence m_keySequence;
    // Number of chords held; the entries of m_key from here on are 0.
    int m_keyNum = 0;
    int m_key[4] = {0, 0, 0, 0};
    // The key that began the recording, possibly a modifier, or -1 when none is running.
    int m_prevKey = -1;
    // Timer id, 0 when no timer runs.
    int m_releaseTimer = 0;
};

class KeybindingEditDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

// Changes stay in the model until save() is called.
class KeybindingEditPanel : public QFrame
{
    Q_OBJECT
public:
    explicit KeybindingEditPanel(QWidget* parent = nullptr);

    bool isModified() const;
    bool save();
    KeybindingDataModel* keybindingModel() const;
    QTreeView* view() const;

public slots:
    void delCurKeybinding();
    void restoreDefaultKeybinging();
};
