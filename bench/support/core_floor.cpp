// The floor under a logger without a window: Qt Core's event loop with what such a logger keeps
// open at the least, a local socket listening (the one-logger-per-settings-file claim) and a TCP
// listener on 127.0.0.1 (the metrics endpoint), nothing else. Says "ready" on standard output once
// both listen and runs until it is ended (SIGTERM). bench_service measures the logger against it.
#include <QCoreApplication>
#include <QHostAddress>
#include <QLocalServer>
#include <QTcpServer>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLocalServer local;
    // A name of this process's own, so that two floors never meet.
    const QString name = QStringLiteral("bench-core-floor-%1").arg(QCoreApplication::applicationPid());
    if (!local.listen(name)) {
        std::fprintf(stderr, "core floor: the local socket %s does not listen: %s\n", qPrintable(name),
                     qPrintable(local.errorString()));
        return 1;
    }
    QTcpServer tcp;
    if (!tcp.listen(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "core floor: no TCP listener on 127.0.0.1: %s\n", qPrintable(tcp.errorString()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
