#include "console/console_app.h"

// The exit status is the result as the platform reduces it (its low 8 bits).
int main(int argc, char** argv) { return RunConsole(argc, argv); }
