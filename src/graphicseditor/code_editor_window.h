#pragma once

#include <QDialog>
#include <QString>

// A window that edits the JavaScript code of one widget property. The page
// that opened it sends every code it hands over to the widget it edits for
// now, which may be another object than the one it was made for (after cut
// and paste, or delete and undo).
class CodeEditorWindow : public QDialog
{
    Q_OBJECT

public:
    using QDialog::QDialog;

signals:
    void codeChanged(const QString& propertyName, const QString& code);
};
