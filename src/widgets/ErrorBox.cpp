#include "widgets/ErrorBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QtGlobal>

namespace {

bool GBoxOpen = false;
bool GShuttingDown = false;
TErrorPresenter GPresenter;
QPointer<QMessageBox> GOpenBox; // the real box while it is open

// The program's standard error box: modal, over the active window when there is one.
void ShowCriticalBox(const QString& message)
{
    if (GShuttingDown || qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        // No widgets in this process (a tool or test without windows), or the program is ending:
        // the message still goes out.
        qCritical("%s", qUtf8Printable(message));
        return;
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Vornmeter"), message, QMessageBox::Ok,
                    QApplication::activeWindow());
    GOpenBox = &box;
    box.exec();
}

// Marks the box open for the lifetime of one ShowError call, also when the presenter throws.
class TOpenBox {
public:
    TOpenBox() { GBoxOpen = true; }
    ~TOpenBox() { GBoxOpen = false; }
    TOpenBox(const TOpenBox&) = delete;
    TOpenBox& operator=(const TOpenBox&) = delete;
};

} // namespace

void ShowError(const QString& message)
{
    if (GBoxOpen)
        return;
    const TOpenBox open;
    // A copy: the presenter may replace itself while it runs.
    if (const TErrorPresenter presenter = GPresenter)
        presenter(message);
    else
        ShowCriticalBox(message);
}

bool ErrorBoxOpen()
{
    return GBoxOpen;
}

void SetErrorPresenter(TErrorPresenter presenter)
{
    GPresenter = std::move(presenter);
}

void CloseErrorBoxesForShutdown()
{
    GShuttingDown = true;
    if (GOpenBox)
        GOpenBox->reject();
}
