// File names outside ASCII, end to end through korvan, korvan-dump and
// korvan-lint: each name reaches its own file and no other (not a
// look-alike that a code page would map it onto), messages show it, and an
// output that is the source under such a name is refused. On Windows the
// names travel as the wide command line, as typed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/reference_compiler.h"
#include "tests/source_generator.h"
#include "tests/test_support.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace korvan::test {
namespace {

struct NameRow {
  const char* name;  // UTF-8
  // A plain name that a best-fit conversion turns `name` into, present
  // beside it; "" for none.
  const char* decoy;
  // How messages show the name on a Windows console of code page 437: '?'
  // for each character the code page lacks.
  const char* shown_437;
};

const std::vector<NameRow>& name_rows() {
  static const std::vector<NameRow> rows = {
      {"plain", "", "plain"},
      {"\u20ACuro", "", "?uro"},  // in code page 1252, not in 437
      {"\u201Equote\u201C", "", "?quote?"},
      {"\u00C4rger\u2014x", "", "\x8Erger?x"},
      {"\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC", "", "????????"},
      {"\u5E2E\u52A9", "", "??"},
      {"\U0001F600hilfe", "", "?hilfe"},
      // Full-width letters, which best fit turns into "hilfe".
      {"\uFF48\uFF49\uFF4C\uFF46\uFF45", "hilfe", "?????"},
      // A division slash, which best fit turns into a folder's slash.
      {"sub\u2215x", "sub/x", "sub?x"},
  };
  return rows;
}

fs::path path_of(const TempDir& dir, const std::string& utf8_name) {
  return dir.path() / fs::u8path(utf8_name);
}

// The name as the tools show it in messages, or "" where that depends on a
// code page the rows do not cover.
std::string shown(const NameRow& row) {
#ifdef _WIN32
  UINT code_page = GetConsoleOutputCP();
  if (code_page == 0) code_page = GetOEMCP();
  return code_page == 437 ? row.shown_437 : "";
#else
  return row.name;
#endif
}

// Checks a message that names the file: exactly, where the shown form is
// known, else everything around the name.
void expect_message(const std::string& actual, const std::string& before,
                    const std::string& shown_name, const std::string& after) {
  if (!shown_name.empty()) {
    EXPECT_EQ(actual, console(before + shown_name + after));
    return;
  }
  const std::string head = console(before);
  const std::string tail = console(after);
  EXPECT_EQ(actual.substr(0, head.size()), head);
  ASSERT_GE(actual.size(), tail.size());
  EXPECT_EQ(actual.substr(actual.size() - tail.size()), tail);
}

// The source gives korvan-lint a warning in line 3, and help text 1 is
// "B"; the decoy is clean, and its help text 1 is "DECOY".
const char kSource[] = ".1\nA\n.1\nB\n";
const char kDecoySource[] = ".1\nDECOY\n";
const char kAgain[] =
    ":3:1: Warnung: Hilfstextnummer 1 schon in Zeile 1 vergeben; der Text ab "
    "dort geht fuer Nummer 1 verloren\n";

TEST(FileNames, EachNameReachesItsOwnFileOrNone) {
  const std::string compiled = reference_compile(kSource).file;
  const std::string decoy_compiled = reference_compile(kDecoySource).file;
  for (const NameRow& row : name_rows()) {
    SCOPED_TRACE(row.name);
    const std::string name = row.name;
    const std::string decoy = row.decoy;
    const std::string shown_name = shown(row);
    TempDir dir;
    if (!decoy.empty()) {
      fs::create_directories(path_of(dir, decoy).parent_path());
      write_file(path_of(dir, decoy + ".txt"), kDecoySource);
      write_file(path_of(dir, decoy + ".hlp"), decoy_compiled);
    }

    // The name's own files.
    write_file(path_of(dir, name + ".txt"), kSource);
    ProcessResult run = run_korvan(dir.path(), {name});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "");
    const bool made = fs::exists(path_of(dir, name + ".hlp"));
    EXPECT_TRUE(made);
    if (made) {
      EXPECT_EQ(read_file(path_of(dir, name + ".hlp")), compiled);
    }

    run = run_korvan_dump(dir.path(), {name + ".hlp", "1"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "B\n");

    run = run_korvan_lint(dir.path(), {name + ".txt"});
    EXPECT_EQ(run.status, 1);
    // The finding, then the counts, each under the name.
    if (!shown_name.empty()) {
      EXPECT_EQ(run.out, console(shown_name + ".txt" + kAgain + shown_name +
                                 ".txt: 0 Fehler, 1 Warnung, 0 Hinweise\n"));
    } else {
      EXPECT_NE(run.out.find(console(std::string(".txt") + kAgain)),
                std::string::npos)
          << run.out;
    }

    // Without them, nothing is found, whatever stands beside.
    fs::remove(path_of(dir, name + ".txt"));
    fs::remove(path_of(dir, name + ".hlp"));
    run = run_korvan(dir.path(), {name});
    EXPECT_EQ(run.status, 1);
    expect_message(run.out, "Datei ", shown_name,
                   ".txt kann nicht zum Lesen geoeffnet werden\n");
    EXPECT_FALSE(fs::exists(path_of(dir, name + ".hlp")));

    run = run_korvan_dump(dir.path(), {name + ".hlp", "1"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    expect_message(run.err, "Datei ", shown_name,
                   ".hlp kann nicht zum Lesen geoeffnet werden\n");

    run = run_korvan_lint(dir.path(), {name + ".txt"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    expect_message(run.err, "korvan-lint: Datei ", shown_name,
                   ".txt kann nicht zum Lesen geoeffnet werden\n");

    if (!decoy.empty()) {
      EXPECT_EQ(read_file(path_of(dir, decoy + ".txt")), kDecoySource);
      EXPECT_EQ(read_file(path_of(dir, decoy + ".hlp")), decoy_compiled);
    }
  }
}

TEST(FileNames, OutputThatIsTheSourceIsRefused) {
  const std::string source = source_of_several_blocks();
  for (const NameRow& row : name_rows()) {
    for (const bool symbolic : {false, true}) {
      const std::string name = row.name;
      SCOPED_TRACE(name + (symbolic ? " (symbolic link)" : " (hard link)"));
      TempDir dir;
      fs::create_directories(path_of(dir, name).parent_path());
      write_file(path_of(dir, name + ".txt"), source);
      std::error_code error;
      if (symbolic) {
        fs::create_symlink(fs::u8path(name + ".txt").filename(),
                           path_of(dir, name + ".hlp"), error);
      } else {
        fs::create_hard_link(path_of(dir, name + ".txt"),
                             path_of(dir, name + ".hlp"), error);
      }
      if (error) {
        std::printf("skipped \"%s\": no such links here\n",
                    symbolic ? "symbolic link" : "hard link");
        continue;
      }
      const ProcessResult run = run_korvan(dir.path(), {name});
      EXPECT_EQ(run.status, 1);
      expect_message(run.out, "Datei ", shown(row),
                     ".hlp kann nicht zum Schreiben geoeffnet werden\n");
      EXPECT_EQ(run.err, "");
      EXPECT_TRUE(read_file(path_of(dir, name + ".txt")) == source);
      EXPECT_TRUE(fs::exists(fs::symlink_status(path_of(dir, name + ".hlp"))));
    }
  }
}

}  // namespace
}  // namespace korvan::test
