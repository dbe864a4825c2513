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

    // Labels (page, sheet and device names) are shown as typed: an "&" in
    // one is not a mnemonic. tabText gives the label back as it was set.
    int addTab(QWidget* page, const QIcon& icon, const QString& label);
    void setTabText(int index, const QString& label);
    QString tabText(int index) const;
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
