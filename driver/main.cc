#include "driver/run_sequence.h"

int main(int argc, char** argv) { return korvan::run_korvan(argc, argv); }
