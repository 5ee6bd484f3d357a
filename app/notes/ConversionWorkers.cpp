#include "ConversionWorkers.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace conversions {

namespace {

TWorkerGroup &Group()
{
    static TWorkerGroup group;
    return group;
}

} // namespace

bool Start(TWorkerGroup::TWork AWork)
{
    return Group().Start(std::move(AWork));
}

int Running()
{
    return Group().Running();
}

bool WaitIdle(std::chrono::milliseconds ABound)
{
    const auto until = std::chrono::steady_clock::now() + ABound;
    while (Running() > 0) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void EndProcessIfRunning(int AStatus)
{
    if (Running() == 0)
        return;
    std::fflush(nullptr);
    std::_Exit(AStatus);
}

} // namespace conversions
