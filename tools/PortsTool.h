#pragma once
// vornmeter-ports: the decisions of the serial port set-up tool, as small functions without
// side effects beyond the files they are told to read or write.
//
// The program opens the port names COM1 to COM9; on Linux each name stands for a device file,
// chosen in the settings file's section "Ports" (COM1=/dev/serial/by-id/usb-FTDI_...), by default
// /dev/ttyS0 to /dev/ttyS8. This tool shows which serial devices are present and writes those
// mappings, so that nobody edits the settings file by hand; it also switches the log-in autostart
// entry on and off.
//
// The tool's pieces, each with its own file:
//   SerialDevices     the serial devices present (/dev, /sys), port names and their mappings
//   AutostartEntry    the desktop entry that starts the program at log-in
//   PortsCommandLine  the arguments, the --help text and the run of one command
//   SudoNote          what it tells a user who runs it through sudo (SudoNote.h, not included here)

#include "AutostartEntry.h"
#include "PortsCommandLine.h"
#include "SerialDevices.h"
