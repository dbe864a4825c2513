#pragma once

#include <QDialog>
#include <QWidget>

class QDialogButtonBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QStackedWidget;

// The base of every option page.
class Page : public QWidget
{
    Q_OBJECT
public:
    explicit Page(QWidget* parent = nullptr);

    // Writes the page's entries; true when the page is to be announced as saved.
    virtual bool save() = 0;
    // Base rule: a QLineEdit among the descendants has its modified flag set.
    virtual bool isModified() const;
    // Base rule: every QLineEdit among the descendants has acceptable input.
    virtual bool isValid() const;
    // Why the page cannot be saved, in words; empty when it can. Base rule:
    // the refusal of each line edit whose WholeNumberValidator does not take
    // its text (the edit's "fieldLabel" property names it).
    virtual QString invalidReason() const;

signals:
    void changed();
};

// The modal options dialog: page icons on the left, the pages on the right,
// OK saves every page.
class ConfigDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ConfigDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    void setupUI();
    QListWidget* pageList() const { return m_pageList; }
    QStackedWidget* pageStack() const { return m_pageStack; }
    QDialogButtonBox* buttonBox() const { return m_buttonBox; }

signals:
    void configPageSaved(Page* page);

public slots:
    void changePage(QListWidgetItem* current, QListWidgetItem* previous);

protected slots:
    void save();
    void updateState();

protected:
    // The main window's pages: General, Comm, Graphics. The kit development
    // dialog adds its own.
    virtual void addPages(QStackedWidget* stack, QListWidget* list);
    // Adds a page to the stack and its item to the list, and follows its changes.
    void addPage(QStackedWidget* stack, QListWidget* list, Page* page, const QIcon& icon, const QString& title);

private:
    QString geometryKey() const;

    QListWidget* m_pageList = nullptr;
    QStackedWidget* m_pageStack = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
    QLabel* m_invalidReason = nullptr;
};
