#pragma once
// Who owns a file the program creates. Root running the program in a user's folder (sudo
// vornmeter-ports in a portable folder, the logger started by root from a user's folder) must not
// leave files there that only root may write: the user's own runs would then fail to store a
// setting, or silently lose every line of that day's log.

#include <QString>

// Gives a file just created (open as fd) to the owner and group of the folder it was created in,
// when this process runs as root and the folder belongs to another user. Anybody else creates
// files as themselves, and a file in root's own folder stays root's: nothing is done then.
// Returns 0, or the errno of the chown that failed (the file then stays root's).
int GiveNewFileToFolderOwner(int fd, const QString& folder);
