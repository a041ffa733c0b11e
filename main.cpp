/*
 * Passes the command line to ejecutar_programa, whose result becomes the exit status.
 */
#include "program_control/programa.h"

int main(int argc, char** argv) { return quorvane::ejecutar_programa(argc, argv); }
