#pragma once
// Tests of a cross build (arm64 on an amd64 machine) run under an emulator, qemu-aarch64: CTest
// starts each test program through it, and the build names it (VORN_TEST_EMULATOR) so that the
// tests start the built programs (vornmeter, vorn-sim, vornmeter-ports) the same way. Emulated
// code runs several times slower: the build's VORN_TEST_TIME_SCALE (a whole number, 1 natively)
// stretches the time-outs of the tests that wait for a program or the simulated instrument.
// Environment variables of the same names override both.

#include <chrono>
#include <string>
#include <vector>

// The command line that starts `program` with `arguments` here: the emulator's words first
// (VORN_TEST_EMULATOR split at spaces) in a cross build, else the program alone.
std::vector<std::string> BuiltProgramCommand(const std::string& program, const std::vector<std::string>& arguments);

// VORN_TEST_TIME_SCALE: 1 natively; more under emulation. A value in the environment that is not a
// whole number >= 1 counts as 1.
int TestTimeScale();

// A time-out for a wait on a built program or the simulator, stretched by TestTimeScale().
std::chrono::milliseconds Scaled(std::chrono::milliseconds timeout);
int ScaledMs(int timeoutMs);
