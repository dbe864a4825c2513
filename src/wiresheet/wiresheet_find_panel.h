#pragma once

#include <QDialog>
#include <QFrame>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QTreeWidgetItem>

#include <functional>

class QButtonGroup;
class QComboBox;
class QTimer;
class QTreeWidget;

// The field a find looks at: the ids of the panel's radio buttons.
enum FindByType
{
    FindByName = 0,
    FindByPath = 1,
    FindByTypeName = 2,
    FindById = 3
};

// One hit of a find.
struct FindResult
{
    quint16 compId = 0;
    QString path;
    QString typeQName;
    QString iconPath;
};

// A tree row whose listed columns sort as numbers.
class TreeWidgetItem : public QTreeWidgetItem
{
public:
    explicit TreeWidgetItem(const QList<int>& numericColumns)
        : m_numericColumns(numericColumns)
    {
    }
    bool operator<(const QTreeWidgetItem& other) const override;

private:
    QList<int> m_numericColumns;
};

// The user interface of the find dialog: input history, options, results.
// The search itself is done by the owner, which answers a findNext request
// with setFindResults.
class WiresheetFindPanel : public QFrame
{
    Q_OBJECT

public:
    explicit WiresheetFindPanel(QWidget* parent = nullptr);
    ~WiresheetFindPanel() override;

    void setupUi();
    void setFindResults(const QList<FindResult>& results);
    // No results and no result count: the searched device is gone.
    void clearFindResults();
    // The rows as the components of their ids are now (a rename, a move of
    // a parent): `now` fills the result of the id, or answers false for a
    // component that is gone, whose row goes.
    void refreshFindResults(const std::function<bool(quint16 compId, FindResult* now)>& now);

signals:
    void findNext(const QString& filter, FindByType findBy, bool caseSensitive, bool globalSearch);
    void findPrev(const QString& filter, FindByType findBy, bool caseSensitive, bool globalSearch);
    void closeRequested();
    void focusComponent(int compId);
    void activateComponent(int compId);

public slots:
    void saveSettings();

private slots:
    void onFindNext();
    void onFindPrev();
    void onEditTextChanged(const QString& text);
    void onTimeout();
    void onCaseSensitiveChanged(int state);
    void onGlobalSearchChanged(int state);
    void onItemClicked(QTreeWidgetItem* item, int column);
    void onItemActivated(QTreeWidgetItem* item, int column);
    void gotoNext();
    void gotoPrev();
    void onFindByBtnClicked(int id);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void find(bool forward);
    void gotoItem(bool next);
    QString settingsKey(const QString& key) const;
    void showStatus(const QString& text);

    QTimer* m_timer;
    QButtonGroup* m_findByGroup;
};

// A non-modal window around one find panel.
class FindDialog : public QDialog
{
    Q_OBJECT

public:
    explicit FindDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    void setupUi();
    void setFindResults(const QList<FindResult>& results);
    void clearFindResults();
    void refreshFindResults(const std::function<bool(quint16 compId, FindResult* now)>& now);
    void saveGeometrySetting();

signals:
    void findNext(const QString& filter, FindByType findBy, bool caseSensitive, bool globalSearch);
    void findPrev(const QString& filter, FindByType findBy, bool caseSensitive, bool globalSearch);
    void focusComponent(int compId);
    void activateComponent(int compId);

public slots:
    void onAccept();
    void onFinished(int result);
};
