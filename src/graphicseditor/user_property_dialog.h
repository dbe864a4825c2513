#pragma once

// Creates a user property ("@name") on one widget, or edits the attributes
// of an existing one.

#include <QDialog>
#include <QPointer>

class GxWidget;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QLineEdit;

class UserPropertyManagementDlg : public QDialog
{
    Q_OBJECT

public:
    UserPropertyManagementDlg(GxWidget* widget, const QString& propertyName, QWidget* parent = nullptr);

    // Why a save is refused (title, text); empty when the fields are fine.
    QPair<QString, QString> validationError() const;
    // The attributes a save hands to the widget.
    QHash<QString, QString> collectAttributes() const;
    static bool isValidName(const QString& name);

private slots:
    void onSaveProperty();
    void onTypeChanged(int index);
    void updatePlainTextCheck();

private:
    void setupUi();
    void loadPropertyAttributes();
    QString currentType() const;

    // The widget may go while the dialog is open (its page closes).
    QPointer<GxWidget> m_widget;
    QString m_propertyName;
    QFormLayout* m_form = nullptr;
    QLineEdit* m_nameEdit = nullptr;
    QComboBox* m_typeChooser = nullptr;
    QLineEdit* m_optionsEdit = nullptr;
    QLineEdit* m_placeholderEdit = nullptr;
    QLineEdit* m_defValueEdit = nullptr;
    QCheckBox* m_actionOnly = nullptr;
    QCheckBox* m_plainText = nullptr;
};
