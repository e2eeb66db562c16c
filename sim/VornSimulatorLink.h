// A simulated USB serial adapter behind one fixed link path, for tests: the link stands for a
// by-id name (/dev/serial/by-id/usb-...), which disappears when the adapter is pulled out and comes
// back, pointing at a new terminal, when it is plugged in again.
//
// Unplug hangs the line up (the simulator vanishes, see VornSimulator.h) and removes the link;
// PlugIn starts a new simulated instrument, of the same or another model, and makes the link point
// at its terminal. The link is replaced atomically, so a reader never sees a half-made path.
#pragma once

#include "VornSimulator.h"

#include <memory>
#include <string>

class TVornSimulatorLink {
public:
    // Plugs an instrument with these options in at once. Throws std::system_error when the link or
    // the pseudo-terminal cannot be made.
    TVornSimulatorLink(std::string linkPath, TSimOptions options = {});
    // Removes the link (when it is still ours) and hangs the line up.
    ~TVornSimulatorLink();
    TVornSimulatorLink(const TVornSimulatorLink&) = delete;
    TVornSimulatorLink& operator=(const TVornSimulatorLink&) = delete;

    // The adapter is pulled out: the line hangs up, then the link disappears. Nothing when out.
    void Unplug();
    // The adapter is plugged in again: a new instrument (the options of the last one, or these),
    // and the link points at its terminal. An adapter still in is pulled out first.
    void PlugIn();
    void PlugIn(TSimOptions options);
    // The link points at a path that does not exist (a dangling by-id name); the line hangs up.
    void PointAtNothing();

    bool PluggedIn() const noexcept { return FPluggedIn; }
    const std::string& LinkPath() const noexcept { return FLinkPath; }
    // The instrument plugged in last (still there after Unplug, for its record of the wire).
    TVornSimulator& Sim() const { return *FSim; }

private:
    void PointLinkAt(const std::string& target);

    std::string FLinkPath;
    TSimOptions FOptions;
    std::unique_ptr<TVornSimulator> FSim;
    bool FPluggedIn = false;
};
