/*
 * Extends the Qt tab widget with wrap-around tab shortcuts, literal "&" in labels and signals
 * around insertion and removal. Labels are escaped on the way in and unescaped on the way out, so
 * callers handle plain text. The insertion and removal hooks also report changes that do not come
 * through this class's own methods.
 */
#include "tab_widget.h"

#include "logger.h"

#include <QMouseEvent>
#include <QShortcut>
#include <QTabBar>

TabWidget::TabWidget(QWidget* parent)
    : QTabWidget(parent)
{
    auto* next = new QShortcut(QKeySequence(QKeySequence::NextChild), this);
    next->setContext(Qt::WindowShortcut);
    connect(next, &QShortcut::activated, this, &TabWidget::onNextTab);
    auto* prev = new QShortcut(QKeySequence(QKeySequence::PreviousChild), this);
    prev->setContext(Qt::WindowShortcut);
    connect(prev, &QShortcut::activated, this, &TabWidget::onPrevTab);
    setTabsClosable(true);
}

TabWidget::~TabWidget()
{
    LOG_TRACE() << "~TabWidget" << "destructor";
}

int TabWidget::addTab(QWidget* page, const QIcon& icon, const QString& label)
{
    QString shown = label;
    // "A&B" is stored as "A&&B". The base call runs tabInserted, so newTabInserted is emitted
    // before tabAdded.
    const int index = QTabWidget::addTab(page, icon, shown.replace(QLatin1Char('&'), QLatin1String("&&")));
    emit tabAdded(index);
    return index;
}

void TabWidget::setTabText(int index, const QString& label)
{
    QString shown = label;
    QTabWidget::setTabText(index, shown.replace(QLatin1Char('&'), QLatin1String("&&")));
}

QString TabWidget::tabText(int index) const
{
    return QTabWidget::tabText(index).replace(QLatin1String("&&"), QLatin1String("&"));
}

void TabWidget::removeTab(int index)
{
    // The page is still at this index during this first signal. The base call then triggers
    // tabRemoved, which emits again when the index may already belong to the next tab.
    emit tabRemovedAt(index);
    QTabWidget::removeTab(index);
}

void TabWidget::setTabData(int index, const QVariant& data)
{
    tabBar()->setTabData(index, data);
}

QVariant TabWidget::tabData(int index) const
{
    return tabBar()->tabData(index);
}

void TabWidget::updateTabBar(int)
{
    setTabsClosable(count() > 1);
}

void TabWidget::onNextTab()
{
    if (count() == 0)
        return;
    setCurrentIndex((currentIndex() + 1) % count());
}

void TabWidget::onPrevTab()
{
    if (count() == 0)
        return;
    // Adding count() keeps the left side from going negative: from tab 0 of 3, (0 + 3 - 1) % 3
    // gives 2.
    setCurrentIndex((currentIndex() + count() - 1) % count());
}

void TabWidget::tabInserted(int index)
{
    emit newTabInserted(index);
    QTabWidget::tabInserted(index);
}

void TabWidget::tabRemoved(int index)
{
    QTabWidget::tabRemoved(index);
    emit tabRemovedAt(index);
}

void TabWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    const QRect barRect = tabBar()->geometry();
    if (barRect.contains(pos))
        return;
    // The strip spans the full widget width at the bar's height; with the bar itself excluded
    // above, only the empty space beside it remains.
    const QRect strip(0, 0, width(), barRect.height());
    if (strip.contains(pos))
        emit tabBarActivated();
}
