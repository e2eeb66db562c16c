#pragma once
// Opening a file in the desktop's default application (View LOG), and making sure there is a file
// to open.

#include <QString>
#include <functional>

class QObject;
class QProcess;

// Called with the reason, in the window's language, when no application opened the file.
using TOpenFailed = std::function<void(const QString& reason)>;

// Opens path in the desktop's default application for it: xdg-open with the path as its one
// argument (no shell, so nothing in the path is taken as a command), or, without xdg-open, Qt's
// own desktop services. failed runs at once when nothing can be started, or later, while context
// still exists, when xdg-open ends in failure (no application for the file, the application
// failing). xdg-open may run as long as the application it starts: it is left running when the
// program ends, so closing the program never closes the user's editor. Returns the xdg-open
// process, which deletes itself once it has ended (nullptr when none was started).
QProcess* OpenInDesktop(const QString& path, QObject* context, TOpenFailed failed);

// The reason for an xdg-open exit code other than 0 (its documented codes 1 to 4, else general).
QString OpenerFailureReason(int exitCode);

// Creates path as an empty file when nothing stands there yet; anything that exists (a file, a
// FIFO, ...) is left as it is, never emptied, and opening never waits. Returns empty on success
// or when something exists, else the file error's text.
QString CreateFileIfMissing(const QString& path);
