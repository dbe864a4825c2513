#pragma once

// Code snippets: the stored list ("KitDev/Editor/CodeSnippet"), the
// process-wide table the code editor expands from, and the snippet editor.

#include "base_data_model.h"

#include <QFrame>
#include <QHash>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeView;

class CodeSnippetDataModel : public BaseDataModel
{
    Q_OBJECT
public:
    explicit CodeSnippetDataModel(QObject* parent = nullptr);

    // A copy of the process-wide table, trigger -> content.
    static QHash<QString, QString> snippets();
    // Refills the table from the settings store; before the user ever saved
    // snippets, from the snippets that ship in the data folder.
    static void loadSnippets();
    static QString defaultSnippetsPath();

    void addSnippet(const QString& trigger, const QString& content);
    bool isValidTrigger(const QModelIndex& index, const QString& trigger) const;
    void saveSnippets();
};

class CodeSnippetPanel : public QFrame
{
    Q_OBJECT
public:
    explicit CodeSnippetPanel(QWidget* parent = nullptr);

    QTreeView* view() const { return m_view; }
    CodeSnippetDataModel* model() const { return m_model; }

signals:
    void snippetChanged(bool changed);

public slots:
    // True when the snippet being edited was stored (or there was nothing to store).
    bool onSaveSnippet();
    void onNewSnippet();
    void onDeleteSnippet();

private slots:
    void onCurSnippetChanged(const QModelIndex& current, const QModelIndex& previous);
    void onSnippetEdited();

private:
    QWidget* createEditPanel();
    void updateSnippetState();

    QTreeView* m_view = nullptr;
    CodeSnippetDataModel* m_model = nullptr;
};
