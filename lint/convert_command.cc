/*
 * Each file is converted in two passes over one open stream: the checker's pass learns the
 * source's form and collects lines about characters, then the stream is rewound and convert_source
 * writes the target. The callbacks of both passes reach the same ConvertRun through their void
 * pointer. Between the passes stand the refusals, so a refused file creates nothing and prints
 * none of its collected lines. Reports go to standard output, refusals and failures to standard
 * error.
 */
#include "lint/convert_command.h"

#include <cstdio>
#include <string>

#include "companion/control_escapes.h"
#include "formats/file_seek.h"
#include "formats/source_reader.h"
#include "lint/checker.h"
#include "lint/findings.h"
#include "lint/source_conversion.h"
#include "platform/file_names.h"

namespace korvan {
namespace {

// Ordered by severity, since convert_files keeps the largest: files ending in 0, 1 and 0 give 1
// for the whole call.
constexpr int kStatusDone = 0;
constexpr int kStatusRefused = 1;
constexpr int kStatusTrouble = 2;

// What the conversion of one file keeps: the source's name as the system
// shows it and as it is printed, its form, and the checker's lines for the
// characters it replaces (a few hundred at most: the checker keeps that
// many places).
struct ConvertRun {
  std::string file_name;
  std::string label;
  // Set by take_form alone; until then `form` holds only its defaults and must not steer a
  // conversion.
  bool form_known = false;
  SourceForm form;
  // Filled during the checker's pass, but printed only once the target has been accepted.
  std::string named;
  // Scratch text for report_lengthened, overwritten for each line it reports.
  std::string line;
  bool output_failed = false;
};

// A short write is only remembered: the conversion goes on, and convert_files turns the flag into
// status 2 at the end.
void write_out(ConvertRun& run, const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
    run.output_failed = true;
  }
}

// Flushes standard output first, so that a message follows the lines already written when both
// streams go to the same place.
void message(const std::string& text) {
  (void)std::fflush(stdout);
  (void)std::fputs(("korvan-lint: " + text + "\n").c_str(), stderr);
}

std::string label_of(const std::string& name) {
  std::string label;
  append_file_name(shown_name(name), label);
  return label;
}

// Turns a finding into text at once, because its quote is valid only during the call. Other kinds
// are dropped.
void take_finding(void* context, const SourceFinding& finding) {
  ConvertRun& run = *static_cast<ConvertRun*>(context);
  if (finding.kind != SourceFindingKind::kNoCodePage437Byte &&
      finding.kind != SourceFindingKind::kNoCodePage437Again) {
    return;
  }
  run.named += run.label;
  append_finding_behind_name(finding, run.file_name, run.named, true);
}

void take_form(void* context, const SourceForm& form) {
  ConvertRun& run = *static_cast<ConvertRun*>(context);
  run.form_known = true;
  run.form = form;
}

// Called while convert_source runs. It dresses the line as a SourceFinding so that the checker's
// own wording is used, and its output therefore follows the lines of `named`.
void report_lengthened(void* context, const LengthenedLine& lengthened) {
  ConvertRun& run = *static_cast<ConvertRun*>(context);
  SourceFinding finding;
  finding.kind = SourceFindingKind::kLineLengthened;
  finding.line = lengthened.line;
  finding.column = lengthened.column;
  finding.length = lengthened.bytes;
  run.line = run.label;
  append_finding_behind_name(finding, run.file_name, run.line, true);
  write_out(run, run.line);
}

// The form of the whole source, by the checker's pass; false (said) if it
// cannot be read.
bool learn_form(ConvertRun& run, std::FILE* source) {
  CheckOptions options;
  options.whole_input = true;
  FindingSink sink;
  sink.report = take_finding;
  sink.form = take_form;
  sink.context = &run;
  switch (check_source(source, sink, kReadBufferSize, CheckWay(), options)) {
    case CheckStatus::kCannotRead:
      message("Datei " + run.label + " kann nicht zum Lesen geoeffnet werden");
      return false;
    case CheckStatus::kReadFailed:
      message("Datei " + run.label + " kann nicht gelesen werden");
      return false;
    // Too many findings is no failure here; whether the form arrived decides below.
    case CheckStatus::kChecked:
    case CheckStatus::kTooManyFindings:
      break;
  }
  if (!run.form_known) {
    message("Datei " + run.label + " kann nicht gelesen werden");
    return false;
  }
  return true;
}

int convert_open_file(ConvertRun& run, std::FILE* source, const char* name,
                      const ConvertCall& call) {
  if (!learn_form(run, source)) return kStatusTrouble;
  // Decided before the target is looked at, so such a file ends with 0 even if -o names an
  // existing file.
  if (needs_no_conversion(run.form)) {
    write_out(run, run.label +
                       ": braucht keine Umwandlung, korvan liest die Datei "
                       "so, wie sie ist\n");
    return kStatusDone;
  }
  const std::string target = call.output != nullptr
                                 ? std::string(call.output)
                                 : converted_name(name, run.form);
  const std::string target_label = label_of(target);
  // Must precede the existence test, which would also refuse the source but with a less exact
  // message.
  if (same_file(source, name, target)) {
    message("Datei " + target_label +
            " ist die Quelle selbst; nichts umgewandelt");
    return kStatusRefused;
  }
  // Anything but not_found refuses, a directory too. This also runs under -n, so a dry run meets
  // the same refusal.
  if (type_of_file(target) != std::filesystem::file_type::not_found) {
    message("Datei " + target_label +
            " gibt es schon; nichts umgewandelt, sie bleibt, wie sie ist");
    return kStatusRefused;
  }
  // The checker's pass has moved the stream. Rewinding before the target is created means that a
  // failure here leaves no empty file behind.
  if (!seek_to(source, 0)) {
    message("Datei " + run.label + " kann nicht gelesen werden");
    return kStatusTrouble;
  }
  // Stays null under -n; convert_source still runs then, so that lengthened lines are reported.
  std::FILE* output = nullptr;
  if (!call.dry_run) {
    output = create_new_file(target);
    if (output == nullptr) {
      // The target may have appeared since the test above; looking again makes that a refusal (1)
      // instead of trouble (2).
      if (type_of_file(target) != std::filesystem::file_type::not_found) {
        message("Datei " + target_label +
                " gibt es schon; nichts umgewandelt, sie bleibt, wie sie ist");
        return kStatusRefused;
      }
      message("Datei " + target_label +
              " kann nicht zum Schreiben geoeffnet werden");
      return kStatusTrouble;
    }
  }
  write_out(run, run.named);
  ConvertStatus status = convert_source(
      source, output, run.form, LengthenedLineSink{report_lengthened, &run});
  // Buffered bytes may fail to reach the file only at the close. The close comes first in the
  // condition, so it happens whatever the status, but it replaces only a success: an earlier read
  // failure keeps its own message.
  if (output != nullptr && std::fclose(output) != 0 &&
      status == ConvertStatus::kConverted) {
    status = ConvertStatus::kWriteFailed;
  }
  switch (status) {
    case ConvertStatus::kConverted:
      break;
    case ConvertStatus::kReadFailed:
      // Under -n no target was created, so there is nothing to remove.
      if (output != nullptr) (void)remove_file(target);
      message("Datei " + run.label + " kann nicht gelesen werden; " +
              target_label + " nicht geschrieben");
      return kStatusTrouble;
    case ConvertStatus::kWriteFailed:
      (void)remove_file(target);
      message("Datei " + target_label + " kann nicht geschrieben werden");
      return kStatusTrouble;
  }
  write_out(
      run,
      run.label +
          (call.dry_run ? ": wuerde umgewandelt in " : ": umgewandelt in ") +
          target_label + (call.dry_run ? " (-n: nichts geschrieben)\n" : "\n"));
  return kStatusDone;
}

int convert_file(const char* name, const ConvertCall& call,
                 bool& output_failed) {
  ConvertRun run;
  run.file_name = shown_name(name);
  append_file_name(run.file_name, run.label);
  // A stream (a pipe, a device, standard input by another name) cannot be
  // read twice, and a converted file cannot stand beside it.
  if (type_of_file(name) != std::filesystem::file_type::regular) {
    message("Datei " + run.label +
            (type_of_file(name) == std::filesystem::file_type::not_found
                 ? " kann nicht zum Lesen geoeffnet werden"
                 : " ist keine gewoehnliche Datei; nichts umgewandelt"));
    return kStatusTrouble;
  }
  std::FILE* const source = open_file(name, "rb");
  if (source == nullptr) {
    message("Datei " + run.label + " kann nicht zum Lesen geoeffnet werden");
    return kStatusTrouble;
  }
  // The reader and the conversion read in large blocks of their own.
  (void)std::setvbuf(source, nullptr, _IONBF, 0);
  const int status = convert_open_file(run, source, name, call);
  // The source was only read: its close cannot lose anything.
  (void)std::fclose(source);
  // Only ever set, never cleared, so a failure during one file survives the files after it.
  if (run.output_failed) output_failed = true;
  return status;
}

}  // namespace

int convert_files(const ConvertCall& call) {
  int status = kStatusDone;
  bool output_failed = false;
  // A refused or failed file does not stop the ones behind it.
  for (const char* name : call.files) {
    const int file_status = convert_file(name, call, output_failed);
    if (file_status > status) status = file_status;
  }
  // Text still in the buffer can fail here for the first time, after every fwrite has succeeded.
  if (std::fflush(stdout) != 0) output_failed = true;
  if (output_failed) {
    message("Standardausgabe kann nicht geschrieben werden");
    return kStatusTrouble;
  }
  return status;
}

}  // namespace korvan
