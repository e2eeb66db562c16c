#pragma once
// CPU clocks for tests and benchmarks that check a wait does not spin: compare the CPU time used
// over a stretch with the wall-clock time it took.

// CPU time (user + system, all threads) used by this process so far, in seconds.
double ProcessCpuSeconds();
// CPU time used by the calling thread so far, in seconds.
double ThreadCpuSeconds();
