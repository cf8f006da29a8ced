#include "simtry.h"

int main(int argc, char** argv) { return simtry::RunSimTry(argc, argv); }
