#pragma once
// A name look-up that takes its time, for the tests of what a slow resolver does to the logger:
// a program that uses this has its own getaddrinfo, and when it exports its symbols (CMake's
// ENABLE_EXPORTS) libmosquitto, loaded at run time, calls this one. A look-up of SlowHostName is held for the time set, then
// answered as 127.0.0.1; every other name goes to the system's resolver.

inline constexpr char SlowHostName[] = "slow-broker.invalid";

void SetSlowLookUpMs(int ms);
// How many look-ups of SlowHostName have ended so far.
int EndedSlowLookUps();
