#include "logger/LogSync.h"

#include "logger/OwnThread.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QMetaObject>
#include <QPromise>
#include <QThreadPool>
#include <cerrno>
#include <future>
#include <memory>

namespace {

// The syncs' own thread (logger/OwnThread.h): a line a minute needs no more; a sync asked for while
// another runs (a line written during the wait for the first) waits behind it.
QThreadPool& SyncThread()
{
    static QThreadPool* const pool = NewOwnThread();
    return *pool;
}

// The sync's result; a sync function never throws, and one that did counts as a lost line.
int RunSync(const std::function<int()>& sync) noexcept
{
    try {
        return sync();
    } catch (...) {
        return EIO;
    }
}

} // namespace

int SyncOffThread(const std::function<int()>& sync)
{
    QEventLoop loop;
    // Set by the sync thread as its very last step: after it, nothing of this frame is touched.
    auto finished = std::make_shared<std::promise<int>>();
    std::future<int> result = finished->get_future();
    SyncThread().start([&sync, &loop, finished] {
        const int error = RunSync(sync);
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
        finished->set_value(error);
    });
    // The quit posted by the sync thread ends the loop, a moment before the result is set; an
    // application that is quitting ends it at once, and the sync is then waited for (the program
    // is ending; nobody looks at its window any more).
    loop.exec();
    return result.get();
}

void SyncOffThreadThen(QObject* context, std::function<int()> sync, std::function<void(int error)> finish)
{
    // The result comes back through a watcher that belongs to context: a context gone takes its
    // watcher along, and the promise kept alive by the sync thread then reaches nobody.
    auto promise = std::make_shared<QPromise<int>>();
    auto* watcher = new QFutureWatcher<int>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, finish = std::move(finish)] {
        watcher->deleteLater();
        finish(watcher->future().resultCount() > 0 ? watcher->result() : EIO);
    });
    watcher->setFuture(promise->future());
    promise->start();
    SyncThread().start([promise, sync = std::move(sync)] {
        promise->addResult(RunSync(sync));
        promise->finish();
    });
}
