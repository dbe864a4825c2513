#pragma once

#include <QDialog>
#include <QFrame>
#include <QModelIndex>
#include <QPointer>

#include <functional>

class IComponent;
class ISedonaData;
class Slot;
class QPushButton;
class QTreeWidget;
class QUndoStack;
class SlotTable;

// What the link dialogs need of a component slot editor (a component tree
// with a slot table beside it). The device workspace provides the editor.
class IComponentSlotEditor : public QFrame
{
    Q_OBJECT

public:
    explicit IComponentSlotEditor(QWidget* parent = nullptr)
        : QFrame(parent)
    {
    }
    virtual void setupUi(bool showActions, bool actionsOnly, int treeStretch, int slotStretch, bool sourceMode) = 0;
    virtual void setPath(const QString& path) = 0;
    virtual QString currentSlotPath() const = 0;
    virtual bool isSelectionValid() const = 0;
    virtual void refreshSlots(bool keep) = 0;
    virtual SlotTable* slotTable() const = 0;

    // What the graphics binding dialogs use besides; an editor that knows
    // better overrides them.
    virtual void setComponentSlot(const QString& compPath, const QString& slotName)
    {
        setPath(compPath + QLatin1Char('.') + slotName);
    }
    virtual void setComponentId(quint16 componentId) { (void)componentId; }
    virtual void setFallbackPath(const QString& path) { (void)path; }
    virtual void setShowLocateError(bool show) { (void)show; }
    virtual IComponent* currentComponent() const;
    virtual Slot* currentSlot() const;

signals:
    void currentItemChanged(const QModelIndex& current, const QModelIndex& previous);
};

// Links a slot of one component to a slot of another without drawing; the
// links made here are listed and can be deleted again.
class MakeLinkDialog : public QDialog
{
    Q_OBJECT

public:
    using EditorFactory = std::function<IComponentSlotEditor*(ISedonaData*, QWidget*)>;
    static void setEditorFactory(EditorFactory factory);
    // An editor from the host's factory; null when no factory is set.
    static IComponentSlotEditor* createEditor(ISedonaData* data, QWidget* parent);

    MakeLinkDialog(QObject* sedonaData, const QString& srcPath, const QString& dstPath, QUndoStack* undoStack,
                   QWidget* parent = nullptr);

    IComponentSlotEditor* sourceEditor() const { return m_source; }
    IComponentSlotEditor* destinationEditor() const { return m_destination; }
    QPushButton* linkButton() const { return m_linkButton; }
    QPushButton* deleteLinksButton() const { return m_deleteButton; }
    QTreeWidget* newLinks() const { return m_newLinks; }

public slots:
    void updateButtonState();
    void linkSlots();
    void unLinkSlots();
    void doSwitch();
    void onLinkSelectionChanged();
    void deleteLinks();
    void onClose();

private:
    ISedonaData* data() const;
    // Adds the row of a link the device holds.
    void listLink(QPair<quint16, quint8> from, QPair<quint16, quint8> to);

    QPointer<QObject> m_sedonaData;
    QPointer<QUndoStack> m_undoStack;
    QString m_srcPath;
    QString m_dstPath;
    IComponentSlotEditor* m_source = nullptr;
    IComponentSlotEditor* m_destination = nullptr;
    QPushButton* m_linkButton = nullptr;
    QPushButton* m_switchButton = nullptr;
    QTreeWidget* m_newLinks = nullptr;
    QPushButton* m_deleteButton = nullptr;
};
