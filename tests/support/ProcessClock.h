#pragma once
// CPU clocks for tests and benchmarks that check a wait does not spin: compare the CPU time used
// over a stretch with the wall-clock time it took. And a process's memory figures.

#include <QByteArray>
#include <QString>

// CPU time (user + system, all threads) used by this process so far, in seconds.
double ProcessCpuSeconds();
// CPU time used by the calling thread so far, in seconds.
double ThreadCpuSeconds();
// The monotonic clock in seconds (no wall-clock jumps), for the wall time of a stretch.
double WallSeconds();
// A number from a /proc status file (a process's, or one thread's /proc/PID/task/TID/status);
// -1 when the file or the field is missing.
long StatusField(const QString& statusFile, const QByteArray& field);
// A memory figure of a process in KiB from /proc/PID/status (VmHWM, RssAnon, ...); -1 when it
// cannot be read. Without a process id: this process.
long StatusKiB(long long pid, const QByteArray& field);
// Peak resident memory (VmHWM).
long PeakKiB(long long pid = 0);
// Private_Clean + Private_Dirty of a process in KiB (/proc/PID/smaps_rollup); -1 when /proc cannot tell.
long PrivateKiB(long long pid);
