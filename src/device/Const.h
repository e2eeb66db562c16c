#pragma once
// Build constants of the program.

// DebugMode: the diagnostic trace in the log, a few status line texts and the About box caption.
// Off in release builds; the CMake option VORN_DEBUG_MODE turns it on.
#ifndef VORN_DEBUG_MODE
#define VORN_DEBUG_MODE 0
#endif
inline constexpr bool DebugMode = VORN_DEBUG_MODE != 0;

// Sizes of the receive and transmit queues the serial port is asked for. On Linux the driver's
// queues are fixed; the transmit size still bounds one write (WriteStr).
inline constexpr int InQueueSize = 1024;
inline constexpr int OutQueueSize = 1024;

// The program's identity texts.
inline constexpr char ProgramVersionText[] = "Vorn meter Version0.05";
