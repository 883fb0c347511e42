/*
 * Passes korvan_main to run_with_arguments, whose result becomes the exit status.
 */
#include "driver/run_sequence.h"
#include "platform/arguments.h"

int main(int argc, char** argv) {
  return korvan::run_with_arguments(argc, argv, korvan::korvan_main);
}
