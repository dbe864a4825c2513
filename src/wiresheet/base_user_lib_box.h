#pragma once

#include <QDialog>
#include <QDir>
#include <QPoint>
#include <QPointer>
#include <QTreeWidget>

class QComboBox;
class QDialogButtonBox;
class QFrame;
class QLineEdit;
class QMenu;
class QMimeData;

namespace WireSheet {
class WireSheetScene;
}

// What the composite box needs of the device window that owns it.
class IUserLibHost
{
public:
    virtual ~IUserLibHost() = default;
    // The scene of the wire sheet that is the current view; null when none is.
    virtual WireSheet::WireSheetScene* currentWireSheetScene() = 0;
};

// A tree of user libraries: one item per category folder, one per library
// file below it.
class BaseUserLibBox : public QTreeWidget
{
    Q_OBJECT

public:
    explicit BaseUserLibBox(QWidget* parent = nullptr);

    virtual QString userLibMimeType() const = 0;
    virtual QDir userLibDir() const = 0;
    QString getFilePath(QTreeWidgetItem* item) const;
    // The library text used for drags, copies and editing: the file's bytes.
    virtual QByteArray getUserLibData(QTreeWidgetItem* item) const;
    QMimeData* prepareMimeData(QTreeWidgetItem* item) const;
    bool createUserLibFile(const QString& xml, const QString& name, const QString& category);
    bool updateUserLib(QTreeWidgetItem* item, const QString& name, const QString& category);
    bool writeUserLib(const QString& path, const QString& text);
    bool isCopyEnabled() const;
    bool isPasteEnabled() const;
    bool isDeleteEnabled() const;
    // A category is one plain folder name inside the library folder.
    static bool isValidCategory(const QString& category);
    // An item is a library exactly when it has a parent (a category).
    static bool isLibraryItem(const QTreeWidgetItem* item);

signals:
    void createUserLibRequested(QString compositeXml, QString defaultCategory);
    void userLibCreated();
    void userLibChanged();

public slots:
    void loadComposites();
    void onCreateComposite(QString compositeXml, QString defaultCategory);

protected slots:
    void doCopy();
    void doPaste();
    void doDelete();

private slots:
    void handleMousePress(QTreeWidgetItem* item);
    void onEditComposite();

protected:
    virtual bool createUserLib(const QString& xml, const QString& defaultName, const QString& defaultCategory);
    virtual bool editComposite(QTreeWidgetItem* item, const QString& name, const QString& category);
    // Entries a variant adds at the end of the context menu; none here.
    virtual bool addContextMenuActions(QMenu* menu, QTreeWidgetItem* item);
    void performDrag();
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    QStringList mimeTypes() const override;
    Qt::DropActions supportedDropActions() const override;

    QString m_extension = QStringLiteral("cps");
    int m_pathRole = 32;
    int m_categoryRole = 33;
    QPoint m_pressPos;
    QAction* m_copyAction = nullptr;
    QAction* m_pasteAction = nullptr;
    QAction* m_deleteAction = nullptr;
};

// The wire sheet's user libraries ("user_libs/wiresheet"), with drops of
// sheet blocks that create a library.
class CompositeBox : public BaseUserLibBox
{
    Q_OBJECT

public:
    CompositeBox(IUserLibHost* host, QWidget* parent = nullptr);

    QString userLibMimeType() const override;
    QDir userLibDir() const override;

signals:
    void compositeCreated();
    void compositeChanged();

private slots:
    void createCompositeRecursive();

protected:
    bool dropMimeData(QTreeWidgetItem* parent, int index, const QMimeData* data, Qt::DropAction action) override;

private:
    IUserLibHost* m_host;
    QString m_dropCategory;
};

// Asks for the name and category of a user library.
class CompositeEditDialog : public QDialog
{
    Q_OBJECT

public:
    CompositeEditDialog(const QString& name, const QString& category, QWidget* parent = nullptr);

    void setupUi();
    QString name() const { return m_name; }
    QString category() const { return m_category; }
    QPushButton* okButton() const;

public slots:
    virtual void onAccept();
    void updateButtonState();

protected:
    virtual QFrame* createForm();
    virtual QDir userLibDir() const;

private:
    QDialogButtonBox* m_buttonBox = nullptr;
    QString m_name;
    QString m_category;
    QString m_initialName;
    QString m_initialCategory;
};
