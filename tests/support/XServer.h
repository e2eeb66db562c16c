#pragma once
// A private X server (Xvfb) for tests that must see a program's windows from outside: the test
// waits for a window to be mapped (xdotool search --sync) instead of guessing after a delay.
// Usable() is false, with the reason in Missing, where Xvfb or xdotool is not installed.

#include <QProcess>
#include <QStandardPaths>
#include <QString>

class TXServer {
public:
    TXServer()
    {
        for (const char* tool : {"Xvfb", "xdotool"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                Missing += QString::fromLatin1(tool) + QLatin1Char(' ');
        if (!Missing.isEmpty())
            return;
        // -displayfd: the server picks a free display and writes its number once it accepts.
        FServer.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "800x600x24"});
        if (!FServer.waitForStarted(10000))
            return;
        while (!FServer.canReadLine() && FServer.waitForReadyRead(20000)) {}
        const QByteArray number = FServer.readLine().trimmed();
        if (!number.isEmpty())
            Display = QLatin1Char(':') + QString::fromLatin1(number);
    }
    ~TXServer()
    {
        if (FServer.state() != QProcess::NotRunning) {
            FServer.terminate();
            FServer.waitForFinished(10000);
        }
    }
    TXServer(const TXServer&) = delete;
    TXServer& operator=(const TXServer&) = delete;

    bool Usable() const { return !Display.isEmpty(); }

    // The environment of a program on this server (the xcb platform, not offscreen).
    QProcessEnvironment Environment(QProcessEnvironment environment) const
    {
        environment.insert(QStringLiteral("DISPLAY"), Display);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        return environment;
    }

    // Waits until a window titled exactly `title` is shown (at most timeoutMs); its id, or empty.
    QString WaitForWindow(const QString& title, int timeoutMs = 30000) const
    {
        QProcess search;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), Display);
        search.setProcessEnvironment(environment);
        search.start(QStringLiteral("xdotool"),
                     {"search", "--sync", "--onlyvisible", "--name", QLatin1Char('^') + title + QLatin1Char('$')});
        if (!search.waitForFinished(timeoutMs)) {
            search.kill();
            search.waitForFinished();
            return {};
        }
        return QString::fromLatin1(search.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).trimmed();
    }

    QString Missing;
    QString Display;

private:
    QProcess FServer;
};
