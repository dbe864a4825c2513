// Printing and screenshots of the device workspace.

#include "device_mediator.h"

#include <QPrinter>
#include <QRectF>

namespace {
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
} // namespace

void DeviceMediator::setPrintPromptForTesting(PrintPrompt prompt)
{
    printPrompt() = std::move(prompt);
}

void DeviceMediator::setScreenShotPromptForTesting(FilePrompt prompt)
{
    screenShotPrompt() = std::move(prompt);
}

void DeviceMediator::doPrint() { notAvailable("doPrint"); }
void DeviceMediator::printCanvas(QPrinter*, const QRectF&) { notAvailable("printCanvas"); }
void DeviceMediator::printCanvas(QPrinter*) { notAvailable("printCanvas"); }
void DeviceMediator::takeScreenShot() { notAvailable("takeScreenShot"); }
void DeviceMediator::takeSelectionScreenShot() { notAvailable("takeSelectionScreenShot"); }
void DeviceMediator::takeCanvasScreenShot(QGraphicsView*, const QRectF&) { notAvailable("takeCanvasScreenShot"); }
QString DeviceMediator::askScreenShotFileName()
{
    notAvailable("askScreenShotFileName");
    return QString();
}
