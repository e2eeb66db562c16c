#include "widgets/ErrorBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QtGlobal>

namespace {

bool GShuttingDown = false;
QPointer<QMessageBox> GOpenBox; // the box while it is open

// The program's standard error box: modal, over the active window when there is one.
void ShowCriticalBox(const QString& message)
{
    if (GShuttingDown || qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        // No widgets in this process, or the program is ending: the message still goes out.
        qCritical("%s", qUtf8Printable(message));
        return;
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Vornmeter"), message, QMessageBox::Ok,
                    QApplication::activeWindow());
    GOpenBox = &box;
    box.exec();
}

} // namespace

void UseErrorBoxes()
{
    SetFrontEndErrorPresenter(ShowCriticalBox);
}

void CloseErrorBoxesForShutdown()
{
    GShuttingDown = true;
    if (GOpenBox)
        GOpenBox->reject();
}
