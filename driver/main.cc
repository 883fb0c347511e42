#include "driver/run_sequence.h"

int main(int argc, char** argv) { return korvan::korvan_main(argc, argv); }
