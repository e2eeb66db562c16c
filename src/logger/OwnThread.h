#pragma once
// A thread of its own for one kind of slow work off the logger's thread (the log's syncs, reading
// charts from the logs): a pool of one thread, made at the first use and kept for the whole run.
// Work of that kind waits behind the work before it rather than taking the board's cores from the
// logger, and a thread that came and went would take and give back descriptors (its event
// dispatcher's) all the time. Never deleted: work may still finish on it while the program ends.

#include <QThreadPool>

// A new such pool; the caller keeps it for the whole run.
inline QThreadPool* NewOwnThread()
{
    auto* made = new QThreadPool;
    made->setMaxThreadCount(1);
    made->setExpiryTimeout(-1);
    return made;
}
