#pragma once

// Edits a widget's link: another page of the device or a URL, with the
// link's label and browser target.

#include <QDialog>

class GraphicTreeView;
class GxWidget;
class QAbstractItemModel;
class QComboBox;
class QLineEdit;
class QTabWidget;

class EditLinkDialog : public QDialog
{
    Q_OBJECT

public:
    // pageModel: the device's page tree (an IGraphicTreeModel); may be null.
    EditLinkDialog(GxWidget* widget, QAbstractItemModel* pageModel, QWidget* parent = nullptr);

    QString link() const { return m_link; }
    QString label() const { return m_label; }
    QString linkTarget() const { return m_target; }

    // The link of the current page, or empty when it is not acceptable.
    QString candidateLink() const;
    // Pages follow links of these forms only: http, https, a relative
    // address or a page path. Anything else ("javascript:", "file:", ...)
    // is refused.
    static bool isAllowedUrl(const QString& text);

    GraphicTreeView* pageTree() const { return m_tree; }
    QTabWidget* tabs() const { return m_tabs; }
    QLineEdit* urlEdit() const { return m_urlEdit; }
    QLineEdit* labelEdit() const { return m_labelEdit; }
    QComboBox* targetBox() const { return m_targetBox; }

protected slots:
    void onAccept();
    void onDeleteLink();

private:
    void setupUi(QAbstractItemModel* pageModel);

    QString m_link;
    QString m_label;
    QString m_target = QStringLiteral("_self");
    GraphicTreeView* m_tree = nullptr;
    QTabWidget* m_tabs = nullptr;
    QLineEdit* m_urlEdit = nullptr;
    QLineEdit* m_labelEdit = nullptr;
    QComboBox* m_targetBox = nullptr;
};
