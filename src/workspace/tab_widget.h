#pragma once

#include <QTabWidget>

// The central tab widget of a workspace: Ctrl+Tab and Ctrl+Shift+Tab cycle
// through the tabs, and a double click on the free part of the tab row asks
// for a new tab.
class TabWidget : public QTabWidget
{
    Q_OBJECT

public:
    explicit TabWidget(QWidget* parent = nullptr);
    ~TabWidget() override;

    int addTab(QWidget* page, const QIcon& icon, const QString& label);
    void removeTab(int index);
    void setTabData(int index, const QVariant& data);
    QVariant tabData(int index) const;

public slots:
    void updateTabBar(int index);
    void onNextTab();
    void onPrevTab();

signals:
    void tabBarActivated();
    void tabAdded(int index);
    // Before removeTab takes a tab out, and after every removal.
    void tabRemovedAt(int index);
    void newTabInserted(int index);

protected:
    void tabInserted(int index) override;
    void tabRemoved(int index) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};
