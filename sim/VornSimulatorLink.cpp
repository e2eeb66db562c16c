#include "VornSimulatorLink.h"

#include <cerrno>
#include <system_error>
#include <unistd.h>

TVornSimulatorLink::TVornSimulatorLink(std::string linkPath, TSimOptions options)
    : FLinkPath(std::move(linkPath)), FOptions(options)
{
    PlugIn(options);
}

TVornSimulatorLink::~TVornSimulatorLink()
{
    ::unlink(FLinkPath.c_str()); // ours, also when it points at nothing
    FSim.reset();
}

void TVornSimulatorLink::Unplug()
{
    if (!FPluggedIn)
        return;
    FPluggedIn = false;
    // The terminal goes first, as with a real adapter: the driver hangs the line up, then the
    // device manager removes the name.
    FSim->Vanish();
    ::unlink(FLinkPath.c_str());
}

void TVornSimulatorLink::PlugIn()
{
    PlugIn(FOptions);
}

void TVornSimulatorLink::PlugIn(TSimOptions options)
{
    Unplug();
    FOptions = options;
    auto sim = std::make_unique<TVornSimulator>(options);
    PointLinkAt(sim->SlavePath());
    FSim = std::move(sim);
    FPluggedIn = true;
}

void TVornSimulatorLink::PointAtNothing()
{
    Unplug();
    PointLinkAt(FLinkPath + ".nothing-here");
}

void TVornSimulatorLink::PointLinkAt(const std::string& target)
{
    const std::string temporary = FLinkPath + ".plugging";
    ::unlink(temporary.c_str());
    if (::symlink(target.c_str(), temporary.c_str()) != 0)
        throw std::system_error(errno, std::generic_category(), "symlink " + temporary);
    if (::rename(temporary.c_str(), FLinkPath.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throw std::system_error(error, std::generic_category(), "rename to " + FLinkPath);
    }
}
