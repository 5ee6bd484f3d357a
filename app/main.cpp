#include "StartUp.h"

int main(int argc, char **argv)
{
    return startup::RunSorvanel(argc, argv);
}
