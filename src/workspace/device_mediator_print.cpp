// Printing and screenshots of the device workspace: the canvas in front (a
// wire sheet or a graphics page), or the whole main window for any other view.

#include "device_mediator.h"

#include "asking.h"

#include "app_paths.h"
#include "graphic_view.h"
#include "graphic_view_data.h"
#include "i_custom_view.h"
#include "logger.h"
#include "wiresheet_view_data.h"
#include "wiresheetscene.h"
#include "wiresheetview.h"
#include "workspace_window.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QMainWindow>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <QRectF>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>

namespace {
// The static is built on the first call and handed out by reference, so the setter below can
// replace what askToPrint later reads. While it is empty the real print dialog is shown.
DeviceMediator::PrintPrompt& printPrompt()
{
    static DeviceMediator::PrintPrompt prompt;
    return prompt;
}

DeviceMediator::FilePrompt& screenShotPrompt()
{
    static DeviceMediator::FilePrompt prompt;
    return prompt;
}

// The value under this key goes through toAppRelativePath when written and fromAppRelativePath
// when read; changing one side alone would break the remembered folder.
const char* const LastScreenShotPathKey = "lastScreenShotSavedPath";
// Used twice: as the border around printed content, in scene units before the zoom is applied, and
// as the size a selection must exceed on both sides to be worth a picture.
constexpr int CanvasMargin = 4;
// How far content may exceed the page in either direction and still be shrunk onto one sheet. With
// a page 800 wide, 1200 still fits on one sheet, while 1201 is split over two columns.
constexpr double TilingThreshold = 1.5;

// The graphics view in front with its scene, else null.
QGraphicsView* canvasOf(QWidget* page)
{
    auto* view = qobject_cast<QGraphicsView*>(page);
    return view && view->scene() ? view : nullptr;
}

// The whole content of a canvas with the print margin, its size (not its
// position) scaled by the view's zoom.
QRectF printArea(QGraphicsView* view)
{
    QRectF area = view->scene()->itemsBoundingRect();
    area.adjust(-CanvasMargin, -CanvasMargin, CanvasMargin, CanvasMargin);
    // The horizontal factor serves both directions, so the zoom is taken to be uniform. Items
    // covering 100 x 50 at (10, 10) become 108 x 58 at (6, 6) with the margin; at zoom 2 the
    // result is 216 x 116, still at (6, 6), because printCanvas maps the corner itself.
    const double scale = view->transform().m11();
    area.setSize(QSizeF(area.width() * scale, area.height() * scale));
    return area;
}

// No answer when the device (the context) went while the dialog was open.
bool askToPrint(const QObject* context, QPrinter* printer, const QString& title, QWidget* parent)
{
    // An installed prompt replaces the dialog entirely, so context and parent play no part then.
    if (printPrompt())
        return printPrompt()(printer, title);
    Ask::Dialog<QPrintDialog> dialog(context, printer, parent);
    dialog->setWindowTitle(title);
    return dialog.accepted();
}
} // namespace

void DeviceMediator::setPrintPromptForTesting(PrintPrompt prompt)
{
    printPrompt() = std::move(prompt);
}

void DeviceMediator::setScreenShotPromptForTesting(FilePrompt prompt)
{
    screenShotPrompt() = std::move(prompt);
}

// Widens an area to whole grid cells: the near edges go down to a grid line and one unit further,
// the far edges up to the next line, all kept within the sheet. With unit 8 and side 255, an area
// from x 20 to 50 gives left 20 - 4 - 8 = 8 and right 50 - 2 + 8 = 56, a width of 48. The unit
// must not be zero, as it is a divisor.
QRect DeviceMediator::frameOnGrid(const QRectF& area, int unit, int sideInUnits)
{
    // Integer arithmetic on the truncated edges; C remainders follow the
    // sign of the dividend.
    const int x = int(area.x());
    const int y = int(area.y());
    // For a negative edge the remainder is negative too: -5 gives -5 + 5 - 8 = -8, which the clamp
    // turns into 0.
    const int left = std::max(0, x - x % unit - unit);
    const int top = std::max(0, y - y % unit - unit);
    int r = int(area.x() + area.width());
    // An edge already on a grid line still gains a full unit: 48 becomes 56.
    r = r - r % unit + unit;
    int b = int(area.y() + area.height());
    b = b - b % unit + unit;
    const int limit = sideInUnits * unit;
    const int right = std::min(r, limit);
    const int bottom = std::min(b, limit);
    // QRect counts both corner points as inside, hence the - 1 to make the width right - left. An
    // area wholly outside the sheet gives a width or height of zero or less, for which
    // takeCanvasScreenShot checks.
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

void DeviceMediator::doPrint()
{
    QMainWindow* window = m_mainWindow ? m_mainWindow->hostWindow() : nullptr;
    // Screen resolution keeps the page's device pixels comparable with the view's pixels, which
    // printCanvas measures against each other to decide on tiling.
    QPrinter printer(QPrinter::ScreenResolution);
    if (QGraphicsView* view = canvasOf(currentWidget())) {
        // The tab may be closed while the dialog runs. The raw pointer is used again only after
        // this guard has been tested, and that test is skipped if askToPrint already said no.
        QPointer<QGraphicsView> canvas(view);
        if (!askToPrint(this, &printer, tr("Print Canvas"), window) || !canvas)
            return;
        printCanvas(&printer, printArea(view));
        return;
    }
    if (!askToPrint(this, &printer, tr("Print Window"), window) || !window)
        return;
    QPainter painter;
    if (!painter.begin(&printer)) {
        LOG_ERROR() << "can not print the window: the printer did not start";
        return;
    }
    const QRectF page = printer.pageRect(QPrinter::DevicePixel);
    const QRectF paper = printer.paperRect(QPrinter::DevicePixel);
    // The smaller ratio lets the whole window fit without distortion: 1600 x 900 on a page of 800
    // x 1000 gives min(0.5, 1.11) = 0.5.
    const double scale = std::min(page.width() / window->width(), page.height() / window->height());
    painter.scale(scale, scale);
    painter.translate((page.width() - window->width() * scale) / 2 + paper.x(),
                      (page.height() - window->height() * scale) / 2 + paper.y());
    window->render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
}

void DeviceMediator::printCanvas(QPrinter* printer)
{
    // An empty rectangle asks the other overload for the whole content.
    printCanvas(printer, QRectF());
}

void DeviceMediator::printCanvas(QPrinter* printer, const QRectF& requested)
{
    QGraphicsView* view = canvasOf(currentWidget());
    if (!view || !printer)
        return;
    QPainter painter;
    if (!painter.begin(printer)) {
        LOG_ERROR() << "can not print the canvas: the printer did not start";
        return;
    }
    // The requested area mixes units as printArea does: its corner is in scene coordinates, its
    // size in view pixels. It counts as absent only when both width and height are zero.
    const QRectF area = requested.width() == 0 && requested.height() == 0 ? printArea(view) : requested;
    QRect source = area.toRect();
    // QGraphicsView::render takes its source in view pixels, so the corner is mapped here, zoom
    // and scrolling included. The size is left alone because the zoom is already in it; scaling it
    // again would print too large an area.
    source.moveTopLeft(view->mapFromScene(QPointF(source.x(), source.y())));
    const QRect page = printer->pageRect(QPrinter::DevicePixel).toRect();
    const QRectF target(0, 0, page.width(), page.height());
    // Both directions must pass. A source of 1000 x 900 on a page of 800 x 1000 does, and is
    // shrunk to 800 x 720.
    if (source.width() <= TilingThreshold * page.width() && source.height() <= TilingThreshold * page.height()) {
        view->render(&painter, target, source, Qt::KeepAspectRatio);
        return;
    }
    // Tiles are as large as the page and so print unscaled. A source of 1700 x 900 on a page of
    // 800 x 1000 needs ceil(2.125) = 3 columns and 1 row, printed row by row from the left.
    const int columns = int(std::ceil(double(source.width()) / page.width()));
    const int rows = int(std::ceil(double(source.height()) / page.height()));
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const QRect tile(source.x() + column * page.width(), source.y() + row * page.height(), page.width(),
                             page.height());
            view->render(&painter, target, tile, Qt::KeepAspectRatio);
            // No new page follows the last tile, otherwise the job would end with a blank sheet.
            if (row != rows - 1 || column != columns - 1)
                printer->newPage();
        }
    }
}

QString DeviceMediator::askScreenShotFileName()
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss"));
    ICustomView* view = currentView();
    // The arg overload with several strings replaces all markers in one pass, so a view name that
    // itself contains something like %1 is not substituted again.
    const QString name = view
        ? QStringLiteral("%1_%2_ScreenShot_%3.png").arg(QStringLiteral("ZEL"), view->name(), stamp)
        : QStringLiteral("%1_ScreenShot_%2.png").arg(QStringLiteral("ZEL"), stamp);
    QSettings settings;
    QString folder;
    if (settings.contains(QLatin1String(LastScreenShotPathKey)))
        folder = fromAppRelativePath(settings.value(QLatin1String(LastScreenShotPathKey)).toString());
    // Documents is the fallback when nothing was remembered, or when the remembered folder has
    // since been removed.
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString start = QDir(folder).filePath(name);
    const QStringList types{QStringLiteral("*.png"), QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"),
                            QStringLiteral("*.bmp"), QStringLiteral("*.xpm")};
    const QString filter = tr("Images (%1)").arg(types.join(QLatin1Char(' ')));
    const QString title = tr("ScreenShot Name");
    QMainWindow* window = m_mainWindow ? m_mainWindow->hostWindow() : nullptr;
    const QString chosen = screenShotPrompt() ? screenShotPrompt()(title, start, filter)
                                              : Ask::saveFileName(this, window, title, start, filter);
    // Cancelling leaves the remembered folder as it was; callers take the empty string as "stop".
    if (chosen.isEmpty())
        return QString();
    // The folder is remembered as soon as it is chosen, before any image is written, so a failed
    // save still moves the next start folder.
    settings.setValue(QLatin1String(LastScreenShotPathKey), toAppRelativePath(QFileInfo(chosen).absolutePath()));
    return chosen;
}

bool DeviceMediator::saveScreenShot(const QImage& image, const QString& fileName)
{
    // Qt picks the image format from the file name's suffix, so a name with a missing or unknown
    // suffix ends up in the warning below.
    if (image.save(fileName))
        return true;
    LOG_ERROR() << QStringLiteral("can not save the screenshot to ") + fileName;
    QMainWindow* window = m_mainWindow ? m_mainWindow->hostWindow() : nullptr;
    Ask::warning(this, window, tr("ScreenShot"), tr("Can not save the screenshot to %1.").arg(fileName),
                         QMessageBox::Ok);
    return false;
}

void DeviceMediator::takeCanvasScreenShot(QGraphicsView* view, const QRectF& requested)
{
    if (!view || !view->scene())
        return;
    // The view may go while the file name is asked for.
    QPointer<QGraphicsView> canvas(view);
    const QString fileName = askScreenShotFileName();
    if (fileName.isEmpty() || !canvas)
        return;
    // These values hold for a view of neither known kind, whose frame then ends at 8 * 255 = 2040
    // scene units.
    int unit = 8;
    int side = 255;
    const bool wireSheet = qobject_cast<WireSheet::WireSheetView*>(view) != nullptr;
    const bool graphicsPage = qobject_cast<GraphicView*>(view) != nullptr;
    if (wireSheet) {
        unit = WiresheetViewData::instance()->gridUnitValue();
        side = WiresheetViewData::instance()->sceneLengthInGrid();
    } else if (graphicsPage) {
        unit = GraphicViewData::instance()->gridUnitValue();
        // frameOnGrid wants the side in grid units, but a page gives its length in scene units. A
        // length of 2000 with unit 10 gives 200; the max keeps a zero unit from dividing.
        side = GraphicViewData::instance()->sceneLength() / std::max(1, unit);
    } else {
        LOG_WARN() << "try to take screenshot of unsupported view";
    }
    QGraphicsScene* scene = view->scene();
    // Clearing comes before rendering so that selection marks stay out of the picture. The user's
    // selection is not restored afterwards.
    scene->clearSelection();
    const QRectF area = requested.width() == 0 && requested.height() == 0 ? scene->itemsBoundingRect() : requested;
    const QRect framed = frameOnGrid(area, std::max(1, unit), side);
    if (framed.width() <= 0 || framed.height() <= 0) {
        LOG_WARN() << "nothing to take a screenshot of";
        return;
    }
    // One image pixel stands for one scene unit, so the picture's size does not depend on the zoom
    // of the view.
    QImage image(framed.size(), QImage::Format_ARGB32);
    // A wire sheet's canvas is the view's own background, which rendering the
    // scene leaves out: the picture gets it, not holes between the blocks.
    image.fill(wireSheet ? QColor(Qt::white) : QColor(Qt::transparent));
    {
        // The inner scope ends the painter before the image is saved.
        QPainter painter(&image);
        const QRectF target(0, 0, framed.width(), framed.height());
        if (wireSheet || graphicsPage) {
            // The view paints its canvas colour and grid with the items: its
            // source rectangle is the framed one as the view shows it.
            const QRect source = view->mapFromScene(QRectF(framed)).boundingRect();
            // At zoom 2 a frame of 48 x 48 covers about 96 x 96 view pixels and is scaled back
            // into the 48 x 48 target.
            view->render(&painter, target, source, Qt::KeepAspectRatio);
        } else {
            scene->render(&painter, target, QRectF(framed), Qt::KeepAspectRatio);
        }
    }
    saveScreenShot(image, fileName);
}

void DeviceMediator::takeScreenShot()
{
    if (QGraphicsView* view = canvasOf(currentWidget())) {
        takeCanvasScreenShot(view, QRectF());
        return;
    }
    const QString fileName = askScreenShotFileName();
    QMainWindow* window = m_mainWindow ? m_mainWindow->hostWindow() : nullptr;
    if (fileName.isEmpty() || !window)
        return;
    const QPixmap shot = window->grab();
    // Only the whole-window path reports success in the status bar; a canvas picture is saved
    // without a message.
    if (saveScreenShot(shot.toImage(), fileName))
        m_mainWindow->showStatusMsg(tr("ScreenShot has been saved to %1").arg(fileName), 5000);
}

void DeviceMediator::takeSelectionScreenShot()
{
    QGraphicsView* view = canvasOf(currentWidget());
    if (!view)
        return;
    // This is the area last set on the scene, as by a rubber band, not the bounds of the selected
    // items. Items selected by clicks alone leave it empty, and nothing is taken. It is read
    // before the selection is cleared.
    const QRectF area = view->scene()->selectionArea().controlPointRect();
    // Both sides must exceed the margin: 100 x 4 is refused, 5 x 5 is accepted.
    if ((area.width() == 0 && area.height() == 0) || area.width() <= CanvasMargin || area.height() <= CanvasMargin)
        return;
    view->scene()->clearSelection();
    takeCanvasScreenShot(view, area);
}
