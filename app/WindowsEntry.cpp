// The entry of the library that holds the program's windows; the program file loads it
// only for a first start (see main.cpp).
#include "StartUp.h"
#include "WindowsEntry.h"

extern "C" __attribute__((visibility("default"))) int SorvanelRunFirstInstance(int argc, char **argv,
                                                                               TMutexCheck *AGuard)
{
    return startup::RunFirstInstance(argc, argv, *AGuard);
}
