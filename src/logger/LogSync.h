#pragma once
// The log's sync off the logger's thread: fdatasync on a slow card (an SD card, a USB stick) can
// take a good part of a second, and the window (or the service's event loop) must not stand still
// meanwhile. The sync runs on a pool thread while the calling thread handles its events in a local
// event loop, as it does while it waits for the instrument; it returns once the sync is done, so
// the line is still on the disk before anything reports it.

#include <functional>

class QObject;

// Runs sync on another thread and gives back its result; handles events until it is done. When
// the application is already quitting (event loops return at once), it waits for the sync instead.
int SyncOffThread(const std::function<int()>& sync);

// Runs sync on the same thread and calls finish with its result on context's thread, from its event
// loop (any loop: a menu's own loop as well, so nothing a window opens can hold the result back).
// Returns at once. When context goes before the sync ends, finish is dropped: the sync still runs
// to its end, and nothing of context is touched.
void SyncOffThreadThen(QObject* context, std::function<int()> sync, std::function<void(int error)> finish);
