#include "StartUp.h"

#include "platform/MemoryReuse.h"

int main(int argc, char **argv)
{
    platform::KeepFreedMemoryForReuse();
    return startup::RunSorvanel(argc, argv);
}
