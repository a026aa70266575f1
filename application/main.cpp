// The program's entry: the start-up flow of application/mainOSX.

#include "application/mainOSX.h"

int main(int argc, char** argv) { return bootstrapMain(argc, argv); }
