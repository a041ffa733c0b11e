// quorvane-evaluar: the walk-forward evaluation of the program's calls (walk_forward/).
#include "walk_forward/linea_ordenes.h"

int main(int argc, char** argv) { return quorvane::ejecutar_evaluador(argc, argv); }
