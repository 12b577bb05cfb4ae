// vuq_test_planted_probe.exe NAME...: loads each library by its bare name, the
// standard search that starts in the program's own folder, as the wizards once did.
// The planted-library test runs it beside the planted copies to show that a load by
// name takes them (and that they then leave their mark). Exit status: how many
// could not be loaded.
#include <windows.h>

int main(int argc, char** argv)
{
    int nFailed = 0;
    for (int i = 1; i < argc; ++i)
    {
        if (LoadLibraryA(argv[i]) == nullptr)
            ++nFailed;
    }
    return nFailed;
}
