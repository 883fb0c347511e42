// The tool's messages: fixed German texts, printed on standard output.
#ifndef KORVAN_DRIVER_MESSAGES_H_
#define KORVAN_DRIVER_MESSAGES_H_

#include <cstdint>
#include <string>

namespace korvan {

enum class RunFailure {
  kSourceOpen,         // the source cannot be opened or read at all
  kOutputOpen,         // the output cannot be created
  kBadHelpTextNumber,  // a marker line's number is not 1 to 256
  kReadError,          // the source failed while it was being read
  kWriteError,         // the output refused a write, the seek or the close
  kTooLarge,           // the output would pass 2^32 bytes
};

void print_usage();

void print_failure(RunFailure failure, const std::string& source_name,
                   const std::string& output_name, std::uint64_t line_number);

}  // namespace korvan

#endif  // KORVAN_DRIVER_MESSAGES_H_
