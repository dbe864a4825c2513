#pragma once

// The form view of a kit descriptor ("kit.xml"): name, vendor, description,
// version and flags of the kit, its source folders and the kits it depends
// on with their version constraints.

#include "base_data_model.h"
#include "i_custom_view.h"
#include "kit_file_view.h"
#include "kit_xml_util.h"
#include "tree_item.h"

#include <QFrame>
#include <QMap>
#include <QPointer>

class KitDevMediator;
class QCheckBox;
class QLineEdit;
class QTreeView;
class QTreeWidget;

// One row of the dependency list; reads and writes its record in place.
class KitDependencyTreeItem : public TreeItem
{
public:
    KitDependencyTreeItem(KitDependency* record, const QString& defaultConstraint, TreeItem* parent = nullptr);

    QVariant data(int role, int column) const override;
    void setData(int role, const QVariant& value, int column) override;

    const QString& defaultConstraint() const { return m_defaultConstraint; }

private:
    KitDependency* m_record;
    QString m_defaultConstraint;
};

// The kit descriptor's dependencies followed by every other kit of the data
// folder, each row checkable, with an editable constraint column. Checking a
// kit also checks the kits it needs. The kit the descriptor describes is no
// row: a kit cannot depend on itself (the compiler fails on it).
class KitDependencyModel : public BaseDataModel
{
    Q_OBJECT
public:
    KitDependencyModel(const QString& dataDir, const QList<KitDependency>& dependencies, QObject* parent = nullptr,
                       const QString& ownKitName = QString());
    ~KitDependencyModel() override;

    // The current records, checked or not, in row order; the kit itself is
    // never checked.
    QList<KitDependency> dependencies() const;

    // The kit's name changed in the form: its row goes, the row of the
    // former name comes back.
    void setOwnKitName(const QString& name);
    const QString& ownKitName() const { return m_ownKitName; }

    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

signals:
    void kitCheckStateChanged(QModelIndex index);

public slots:
    void onKitCheckStateChanged(QModelIndex index);

private:
    bool isOwnKit(const QString& name) const;
    void buildRows();

    QString m_dataDir;
    QString m_ownKitName;
    // Stable addresses: every row points at its record.
    QList<KitDependency*> m_records;
};

class KitXmlCustomView : public QFrame, public ICustomView, public KitFileView
{
    Q_OBJECT
    Q_INTERFACES(ICustomView)
public:
    // workspace supplies the data folder of its current kit; it may be null
    // (then the folder given to setDataDir serves).
    KitXmlCustomView(KitDevMediator* workspace, QWidget* parent = nullptr);
    ~KitXmlCustomView() override;

    bool init(IDataHandle* handle, int viewId) override;
    int viewId() override { return m_viewId; }
    QString label() override;
    QString name() override { return QStringLiteral("KitXmlCustomView"); }
    QWidget* widget() override { return this; }
    bool isViewFor(const QVariant& data) override;
    IComponent* component() override { return nullptr; }
    bool isModified() override { return m_modified; }
    QString save() override;
    // The edits are dropped: the file is as on disk again.
    void cancelChanges() override { setModified(false); }
    void unselectAll() override {}
    IClipboard* clipboard() override { return nullptr; }
    IPropertyEditorDelegate* propertyEditorDelegate() override { return nullptr; }
    void deinit() override;
    void setViewData(const QVariant& value, int key) override;
    QVariant viewData(int key) override;

    KitDependencyModel* dependencyModel() const { return m_dependencyModel; }

    // The file was renamed or moved: the view saves it under the new path
    // from now on; takes the handle. Unsaved edits stay in the form; a form
    // without edits shows the file again.
    void moveTo(const QString& path, IDataHandle* handle);
    bool isChangedOnDisk() override;
    // Builds the form again from the file, dropping the form's edits.
    bool reloadFromDisk() override;

    // The data folder used when the view has no workspace (a host that is
    // not a kit workspace, and tests).
    void setDataDir(const QString& dataDir) { m_dataDir = dataDir; }

signals:
    // The form came to hold edits not on disk, or lost them.
    void fileModificationChanged(const QString& filePath, bool modified);

private slots:
    void onDataChanged();

private:
    void setModified(bool modified);
    void buildForm();
    QString currentDataDir() const;
    KitXmlUtil* kitXml();
    QWidget* createKitGroup();
    QWidget* createSourceGroup();
    QWidget* createDependencyGroup();

    KitDevMediator* m_workspace;
    IDataHandle* m_handle = nullptr;
    int m_viewId = -1;
    QString m_filePath;
    QString m_dataDir;
    QMap<int, QVariant> m_viewData;
    KitXmlUtil* m_kitXml = nullptr;
    // What the file held when the form last read or wrote it.
    FileStamp m_diskStamp;
    // Holds the three groups; made anew when the form is built again.
    QWidget* m_form = nullptr;
    // The kit.xml exists but could not be read: the form shows the template,
    // and saving asks before replacing the file.
    bool m_unreadable = false;
    KitDependencyModel* m_dependencyModel = nullptr;
    QLineEdit* m_nameEdit = nullptr;
    QLineEdit* m_vendorEdit = nullptr;
    QLineEdit* m_descEdit = nullptr;
    QLineEdit* m_versionEdit = nullptr;
    QCheckBox* m_includeSourceBox = nullptr;
    QCheckBox* m_docBox = nullptr;
    QTreeWidget* m_sourceTree = nullptr;
    QTreeView* m_dependencyView = nullptr;
    // Source entries that name an existing folder below the kit folder that
    // is not one of the rows (a nested folder); written back unchanged.
    QList<KitSource> m_keptSources;
    bool m_modified = false;
};
