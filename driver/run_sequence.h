// The run from command line to exit status.
#ifndef KORVAN_DRIVER_RUN_SEQUENCE_H_
#define KORVAN_DRIVER_RUN_SEQUENCE_H_

namespace korvan {

// Compiles the source named by the one argument and returns the exit status:
// 0 for a complete help file on disk. Every failure prints its message,
// closes what is open, deletes a created output and ends the process with
// status 1 on the spot.
int korvan_main(int argc, char** argv);

}  // namespace korvan

#endif  // KORVAN_DRIVER_RUN_SEQUENCE_H_
