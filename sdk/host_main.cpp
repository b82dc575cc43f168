// The C main: runs the engine's entry as the console's main thread.

#include "sdk/host.h"

int consoleMain(int argc, char** argv);

int main(int argc, char** argv) {
    host::checkArguments(argc, argv);
    host::checkSettings(true);
    host::runConsoleMain(consoleMain, argc, argv);
}
