/*
 * Hands the process to PlovermantleApp::main() and returns its result as exit code.
 */
#include "app/PlovermantleApp.h"

int main(int argc, char **argv) {
    return PlovermantleApp::main(argc, argv);
}
