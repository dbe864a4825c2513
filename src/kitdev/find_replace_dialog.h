#pragma once

// The kit development window's non-modal find-and-replace dialog.

#include <QDialog>

#include <functional>

class CodeEditorWidget;
class QComboBox;

class FindReplaceDialog : public QDialog
{
    Q_OBJECT
public:
    using EditorProvider = std::function<CodeEditorWidget*()>;

    // The window's dialog, made on first use; null for a null window. The
    // window tells the dialog its current editor through the provider; without
    // one the dialog has no editor to work on.
    static FindReplaceDialog* instance(QWidget* window, EditorProvider provider = EditorProvider());
    ~FindReplaceDialog() override;

    QString findText() const;
    QString replaceText() const;
    bool ignoreCase() const;
    bool matchWholeWord() const;

signals:
    void findNext(QString text, bool ignoreCase, bool matchWholeWord);
    void findPrevious(QString text, bool ignoreCase, bool matchWholeWord);
    void replace(QString text, QString replaceText, bool ignoreCase, bool matchWholeWord);
    void replaceAll(QString text, QString replaceText, bool ignoreCase, bool matchWholeWord);

private slots:
    void onFindNext();
    void onFindPrevious();
    void onReplace();
    void onReplaceAll();
    void updateHistory();
    void onFinished(int result);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    explicit FindReplaceDialog(QWidget* window);
    void setupUi();
    void loadSettings();
    void saveSettings();
    CodeEditorWidget* currentEditor() const;
    void find(bool forward);

    EditorProvider m_provider;
};
