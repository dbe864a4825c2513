#pragma once

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include "i_comp_path_generator.h"

class ComponentObjectTreeView;
class IComponent;
class ISedonaData;
class ProgressDialog;

// Picks one component of a device's application. OK is accepted only for a
// component that exists, whose type has every slot of requiredSlots, and for
// which the paths of the path generator resolve (or the user agrees to lose
// those that do not).
class ComponentPathDialog : public QDialog
{
    Q_OBJECT

public:
    // fallbackPath may be a slot path: its component part is where the tree
    // goes when initialPath cannot be loaded.
    ComponentPathDialog(const QString& initialPath, ISedonaData* data, const QString& fallbackPath,
                        QWidget* parent = nullptr);
    ~ComponentPathDialog() override;

    // Valid after exec() returned Accepted.
    IComponent* selectedComponent() const;
    ComponentObjectTreeView* treeView() const { return m_tree; }
    QString fallbackPath() const { return m_fallbackPath; }

    QStringList requiredSlots;
    ICompPathGenerator* pathGenerator = nullptr; // not owned

private slots:
    void onAccept();
    void validateAndAccept();
    void onDataLoadFailed();

private:
    bool validateRequiredCompPath();
    void showInvalidSelection(const QString& text);

    QPointer<ISedonaData> m_data;
    ComponentObjectTreeView* m_tree = nullptr;
    QString m_fallbackPath;
    ProgressDialog* m_progress = nullptr;
    QPointer<IComponent> m_pending;
    bool m_fallbackTried = false;
};
