#include "support/SlowResolver.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <netdb.h>
#include <thread>

namespace {

std::atomic<int> SlowMs{0};
std::atomic<int> Ended{0};

} // namespace

void SetSlowLookUpMs(int ms)
{
    SlowMs = ms;
}

int EndedSlowLookUps()
{
    return Ended;
}

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result)
{
    using TSystemLookUp = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const auto systemLookUp = reinterpret_cast<TSystemLookUp>(dlsym(RTLD_NEXT, "getaddrinfo"));
    if (!systemLookUp)
        return EAI_SYSTEM;
    if (node && std::strcmp(node, SlowHostName) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(SlowMs.load()));
        const int rc = systemLookUp("127.0.0.1", service, hints, result);
        ++Ended;
        return rc;
    }
    return systemLookUp(node, service, hints, result);
}
