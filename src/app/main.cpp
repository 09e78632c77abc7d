// Tarnwick: calibrates the six fisheye cameras of a vehicle surround-view monitor.
// The program reads no option of its own; the arguments go to Qt.
#include "startup.h"

int main(int argc, char* argv[]) { return SV_RunApplication(argc, argv); }
