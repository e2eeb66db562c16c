#include "app/DisplayStart.h"

#include <QStringList>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct THeldMessage {
    QtMsgType Type;
    QString Text;
};

QtMessageHandler GPreviousHandler = nullptr;
std::vector<THeldMessage> GHeld;

void HoldOrEnd(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type != QtFatalMsg) {
        GHeld.push_back({type, text});
        return;
    }
    const QString line = NoDisplayLine(qEnvironmentVariable("DISPLAY"), qEnvironmentVariable("WAYLAND_DISPLAY"),
                                       qEnvironmentVariable("QT_QPA_PLATFORM"))
                         + QLatin1Char('\n');
    std::fputs(line.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    std::_Exit(1); // nothing has started yet that needs ending in order
}

} // namespace

QString NoDisplayLine(const QString& display, const QString& waylandDisplay, const QString& platform)
{
    QString what;
    const QString plugin = platform.section(QLatin1Char(':'), 0, 0);
    if (!plugin.isEmpty() && plugin != QLatin1String("xcb") && !plugin.startsWith(QLatin1String("wayland"))) {
        what = QStringLiteral("the platform %1 (QT_QPA_PLATFORM) could not start").arg(platform);
    } else if (display.isEmpty() && waylandDisplay.isEmpty()) {
        what = QStringLiteral("no display (DISPLAY and WAYLAND_DISPLAY are not set)");
    } else {
        QStringList tried;
        if (!waylandDisplay.isEmpty())
            tried << QStringLiteral("%1 (WAYLAND_DISPLAY)").arg(waylandDisplay);
        if (!display.isEmpty())
            tried << QStringLiteral("%1 (DISPLAY)").arg(display);
        what = QStringLiteral("cannot open the display %1").arg(tried.join(QStringLiteral(" or ")));
    }
    return QStringLiteral("vornmeter: %1; vornmeter --headless logs without a window").arg(what);
}

TDisplayStartGuard::TDisplayStartGuard()
{
    GPreviousHandler = qInstallMessageHandler(HoldOrEnd);
}

TDisplayStartGuard::~TDisplayStartGuard()
{
    qInstallMessageHandler(GPreviousHandler);
    for (const THeldMessage& message : GHeld)
        qt_message_output(message.Type, QMessageLogContext(), message.Text);
    GHeld.clear();
}
