/*
 * Passes the command line to runTellwick; its return value is the exit status.
 */
#include "app/qt/AppMain.h"

int main(int argc, char** argv) {
    return tellwick::runTellwick(argc, argv);
}
