// The command line and run sequence, end to end: the built korvan runs in a
// temporary folder, and each test checks the exact bytes on standard output,
// the exit status and which files exist afterwards with which bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/reference_compiler.h"
#include "tests/source_generator.h"
#include "tests/test_support.h"

namespace korvan::test {
namespace {

// The text is held in DOS bytes: 0x81 is the u-umlaut of code pages 437 and 850, and the escape
// ends there because r is no hex digit. Comparisons pass it through console() first, so an edit
// here must keep the DOS byte.
const char kUsageAfterBanner[] =
    "Hilfsprogramm zum Uebersetzen von Hilfstextdateien f\x81r das "
    "Menuesystem PELDOR\n\n"
    "Aufruf: KORVAN datei\n\n"
    "Der Name der zu uebersetzenden Datei muss das Suffix .txt enthalten, "
    "welcher\n"
    "in der Kommandozeile jedoch nicht mit anzugeben ist. Die uebersetzte "
    "Datei\n"
    "erhaelt das Suffix .hlp\n";

// The output of a source without marker or text lines: an empty index and
// the closing terminator.
std::string empty_help_file() { return std::string(1024, '\0') + "\xFF"; }

// A usable help.txt lies in the folder on purpose: with "help" as the first of two or three
// arguments, a program that ignored the extra ones would compile it and leave a help.hlp, which
// the folder listing would show.
TEST(CommandLine, WrongArgumentCountPrintsUsageAndTouchesNothing) {
  const std::vector<std::vector<std::string>> rows = {
      {}, {"help", "extra"}, {"help", "two", "three"}};
  for (const auto& args : rows) {
    SCOPED_TRACE(std::to_string(args.size()) + " arguments");
    TempDir dir;
    write_file(dir / "help.txt", ".1\nText\n");
    const ProcessResult run = run_korvan(dir.path(), args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "");
    const std::size_t banner_end = run.out.find('\n');
    // Has to be an ASSERT: with npos the later banner_end + 1 would wrap to 0 and the whole output
    // would be compared as usage text.
    ASSERT_NE(banner_end, std::string::npos);
    const std::string banner = run.out.substr(0, banner_end);
    // Just the start of the banner is fixed; what follows the version may change as long as it
    // stays on one line and within 7-bit ASCII.
    EXPECT_EQ(banner.rfind("KORVAN V1.00", 0), 0u) << banner;
    for (char c : banner) {
      EXPECT_LT(static_cast<unsigned char>(c), 0x80) << banner;
    }
    EXPECT_EQ(run.out.substr(banner_end + 1), console(kUsageAfterBanner));
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"help.txt"});
  }
}

TEST(CommandLine, EmptyOrCommentOnlySourceGivesEmptyIndexAndOneTerminator) {
  // The third source ends without a line break. In the last one 0x1A ends the source, as in DOS
  // text files, so the marker and text behind it must leave no trace in the output.
  const std::vector<std::string> sources = {
      "", "; nur ein Kommentar\r\n", ";eins\n;zwei\n;drei", "\x1A.1\nText\n"};
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    EXPECT_EQ(compile_with_korvan(source), empty_help_file());
  }
}

TEST(CommandLine, SuccessPrintsNothingAndRewritesAnExistingOutput) {
  TempDir dir;
  write_file(dir / "help.txt", "");
  // The old file is longer than the 1025 bytes of the new one, so an output opened without being
  // cut to zero length would keep a tail of x and fail the comparison.
  write_file(dir / "help.hlp", std::string(5000, 'x'));
  const ProcessResult run = run_korvan(dir.path(), {"help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(read_file(dir / "help.hlp"), empty_help_file());
}

TEST(CommandLine, NamesAreTheArgumentWithSuffixAppended) {
  struct Row {
    std::string argument;
    std::string source;  // relative to the folder the files are in
    std::string output;
    // The argument is the absolute path of the folder's files, and the tool
    // runs in another folder, which must stay empty.
    bool absolute = false;
  };
  const std::string long_name(200, 'n');
  // The suffix is appended, never swapped in: "help.txt" reads help.txt.txt. The 200-byte name
  // grows to 204 with its suffix, still under the usual limit of 255 for one name, while the whole
  // path is long and nested.
  const std::vector<Row> rows = {
      {"help", "help.txt", "help.hlp"},
      {"help.txt", "help.txt.txt", "help.txt.hlp"},
      {"Help", "Help.txt", "Help.hlp"},
      {"sub/dir/help", "sub/dir/help.txt", "sub/dir/help.hlp"},
      {"a/b/c/d/e/f/g/h/" + long_name, "a/b/c/d/e/f/g/h/" + long_name + ".txt",
       "a/b/c/d/e/f/g/h/" + long_name + ".hlp"},
      {"help", "help.txt", "help.hlp", /*absolute=*/true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.argument + (row.absolute ? " (absolute)" : ""));
    TempDir dir;
    TempDir elsewhere;
    // For a name without folders the parent is the temporary folder itself, which exists already;
    // create_directories then does nothing and reports no error.
    fs::create_directories((dir / row.source).parent_path());
    write_file(dir / row.source, "");
    const ProcessResult run =
        row.absolute
            ? run_korvan(elsewhere.path(), {(dir / row.argument).string()})
            : run_korvan(dir.path(), {row.argument});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "");
    ASSERT_TRUE(fs::exists(dir / row.output));
    EXPECT_EQ(read_file(dir / row.output), empty_help_file());
    EXPECT_TRUE(list_dir(elsewhere.path()).empty());
  }
}

TEST(CommandLine, SourceThatCannotBeOpenedLeavesOutputAlone) {
  struct Row {
    std::string name;
    std::string argument;
    // Prepares the folder; false where the platform lacks the means.
    bool (*prepare)(const TempDir& dir);
  };
  // With ".txt" it comes to 304 bytes, over the 255 that common file systems allow for one name.
  const std::string too_long(300, 'z');  // longer than a file name may be
  const std::vector<Row> rows = {
      {"missing source", "help", [](const TempDir&) { return true; }},
      {"source is a folder", "help",
       [](const TempDir& dir) {
         // create_directory returns true when it has made the folder, which serves as the row's
         // "prepared" answer.
         return fs::create_directory(dir / "help.txt");
       }},
      {"name refused by the system", too_long,
       [](const TempDir&) { return true; }},
      // Opens, but fails on its first read.
      {"source that cannot be read", "help",
       [](const TempDir& dir) {
#ifdef _WIN32
         return false;
#endif
         if (!fs::exists("/proc/self/mem")) return false;
         // The link is resolved by the korvan process, so it names that process's own memory.
         // Reading starts at address 0, where nothing is mapped, and fails although the open
         // succeeded.
         fs::create_symlink("/proc/self/mem", dir / "help.txt");
         return true;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    if (!row.prepare(dir)) continue;
    // An old help.hlp is only put where the argument would name it. The row with the overlong name
    // starts from an empty folder instead, and must leave it empty.
    const bool keep_output = row.argument == "help";
    if (keep_output) write_file(dir / "help.hlp", "old contents");
    const ProcessResult run = run_korvan(dir.path(), {row.argument});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, console("Datei " + row.argument +
                               ".txt kann nicht zum Lesen geoeffnet werden\n"));
    EXPECT_EQ(run.err, "");
    if (keep_output) {
      EXPECT_EQ(read_file(dir / "help.hlp"), "old contents");
    } else {
      EXPECT_TRUE(list_dir(dir.path()).empty());
    }
  }
}

TEST(CommandLine, BadHelpTextNumberDeletesTheOutput) {
  struct Row {
    std::string source;
    const char* message;
  };
  const std::vector<Row> rows = {
      {";Kopf\r\n.1\r\nText\r\n.0 Null\r\n.2\r\n",
       "Fehlerhafte Hilfstextnummer in Zeile 4\n"},
      {std::string(600, 'x') + "\n.257\n",
       "Fehlerhafte Hilfstextnummer in Zeile 4\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    TempDir dir;
    write_file(dir / "help.txt", row.source);
    write_file(dir / "help.hlp", "old contents");
    const ProcessResult run = run_korvan(dir.path(), {"help"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, console(row.message));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"help.txt"});
  }
}

// Offsets whose bytes are LF, CR and 0x1A, which a file opened in text mode
// would change on DOS and Windows.
TEST(CommandLine, WritesIndexBytesUnchanged) {
  // Each text takes its bytes, a NUL and the closing 0xFF. Text 1 starts at 1024 (0x400); 8 + 2
  // bytes later text 2 starts at 0x40A, 1 + 2 later text 3 at 0x40D, and 11 + 2 later text 4 at
  // 0x41A.
  const std::string source =
      ".1\r\n12345678\r\n.2\r\nA\r\n.3\r\n12345678901\r\n.4\r\nZ\r\n";
  const std::string file = compile_with_korvan(source);
  EXPECT_EQ(file, reference_compile(source).file);
  ASSERT_GE(file.size(), 16u);
  // Entries are four bytes, low byte first, so this skips text 1 and takes texts 2 to 4. The
  // explicit length 12 keeps the NULs, at the first of which the literal would otherwise end.
  EXPECT_EQ(file.substr(4, 12),
            std::string("\x0A\x04\0\0\x0D\x04\0\0\x1A\x04\0\0", 12));
}

TEST(CommandLine, CompilesTheExampleHelpSource) {
  const std::string source =
      read_file(fs::path(KORVAN_SOURCE_DIR) / "examples" / "demo.txt");
  const std::string file = compile_with_korvan(source);
  const ReferenceResult expected = reference_compile(source);
  ASSERT_TRUE(expected.ok);
  EXPECT_EQ(file, expected.file);
  // Guards what follows: decode_index gets a bare pointer without a size, and the substr at 1024
  // would throw on a shorter file.
  ASSERT_GT(file.size(), 1025u);
  const Index index =
      decode_index(reinterpret_cast<const unsigned char*>(file.data()));
  for (std::size_t k = 0; k < kIndexEntries; ++k) {
    // Entry k belongs to help text k + 1, so the example defines the texts 1, 2, 4 and 256. An
    // entry of 0 means undefined, which no real offset can be, as texts start behind the 1024-byte
    // index.
    const bool defined = k == 0 || k == 1 || k == 3 || k == 255;
    SCOPED_TRACE("entry " + std::to_string(k));
    EXPECT_EQ(index[k] != 0, defined);
  }
  EXPECT_EQ(index[0], 1024u);
  EXPECT_EQ(file.substr(1024, 11), std::string("HAUPTMENUE\0", 11));
  EXPECT_EQ(file.back(), '\xFF');
}

TEST(CommandLine, OutputThatCannotBeCreated) {
  TempDir dir;
  write_file(dir / "help.txt", ".1\nText\n");
  fs::create_directory(dir / "help.hlp");
  const ProcessResult run = run_korvan(dir.path(), {"help"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, console("Datei help.hlp kann nicht zum Schreiben "
                             "geoeffnet werden\n"));
  EXPECT_EQ(run.err, "");
  // The folder is empty, and std::remove deletes an empty folder on POSIX systems; a clean-up by
  // name after the failed open would show here.
  EXPECT_TRUE(fs::is_directory(dir / "help.hlp"));
  EXPECT_TRUE(fs::is_empty(dir / "help.hlp"));
  EXPECT_EQ(read_file(dir / "help.txt"), ".1\nText\n");
}

// Runs `body`, which makes links; false where the platform refuses them.
template <typename Body>
bool links_made(Body body) {
  // Only file system errors count as "no links here"; any other exception goes on to fail the
  // test.
  try {
    body();
    return true;
  } catch (const fs::filesystem_error&) {
    return false;
  }
}

TEST(CommandLine, OutputThatIsTheSourceIsRefused) {
  struct Row {
    const char* name;
    // Makes help.txt and help.hlp one file; the bytes are in `file`.
    std::string file;
    void (*link)(const TempDir& dir);
  };
  const std::vector<Row> rows = {
      {"output a symbolic link to the source", "help.txt",
       [](const TempDir& dir) {
         // A relative target is resolved from the folder the link is in, not from the test's
         // working folder.
         fs::create_symlink("help.txt", dir / "help.hlp");
       }},
      {"source a symbolic link to the output", "help.hlp",
       [](const TempDir& dir) {
         fs::create_symlink("help.hlp", dir / "help.txt");
       }},
      {"output a link to a link to the source", "help.txt",
       [](const TempDir& dir) {
         fs::create_symlink("help.txt", dir / "chain");
         fs::create_symlink("chain", dir / "help.hlp");
       }},
      {"output a hard link to the source", "help.txt",
       [](const TempDir& dir) {
         // A hard link has no target to follow: both names are equal entries for one file, so only
         // the file's identity, not its resolved path, gives it away.
         fs::create_hard_link(dir / "help.txt", dir / "help.hlp");
       }},
  };
  const std::string source = source_of_several_blocks();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    write_file(dir / row.file, source);
    if (!links_made([&] { row.link(dir); })) {
      std::printf("skipped \"%s\": no such links here\n", row.name);
      continue;
    }
    // Taken after the links are made, so that it holds them too, "chain" included; the refused run
    // may neither remove a name nor add one.
    const std::vector<std::string> names = list_dir(dir.path());
    const ProcessResult run = run_korvan(dir.path(), {"help"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, console("Datei help.hlp kann nicht zum Schreiben "
                               "geoeffnet werden\n"));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(list_dir(dir.path()), names);
    // Compared inside EXPECT_TRUE so that a failure does not print the whole source twice.
    EXPECT_TRUE(read_file(dir / "help.txt") == source);
    EXPECT_TRUE(read_file(dir / "help.hlp") == source);
  }
}

TEST(CommandLine, OutputThatDoesNotExistYetIsNotTheSource) {
  struct Row {
    const char* name;
    // Prepares the folder beside help.txt; the compiled bytes are expected
    // in `output`.
    void (*prepare)(const TempDir& dir);
    // Empty when the run is expected to be refused instead.
    std::string output;
  };
  const std::vector<Row> rows = {
      {"no output yet", [](const TempDir&) {}, "help.hlp"},
      {"output a link to a file not there yet",
       [](const TempDir& dir) {
         // Opening a dangling link for writing creates the file it points to, so the output
         // appears as new.hlp.
         fs::create_symlink("new.hlp", dir / "help.hlp");
       },
       "new.hlp"},
      {"output a link to a missing folder's file",
       [](const TempDir& dir) {
         // Here the open fails, since it creates a file but never the folder missing on the way to
         // it.
         fs::create_symlink("missing/new.hlp", dir / "help.hlp");
       },
       ""},
  };
  const std::string source = ".1\nText\n";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    write_file(dir / "help.txt", source);
    if (!links_made([&] { row.prepare(dir); })) {
      std::printf("skipped \"%s\": no such links here\n", row.name);
      continue;
    }
    const ProcessResult run = run_korvan(dir.path(), {"help"});
    EXPECT_EQ(read_file(dir / "help.txt"), source);
    if (row.output.empty()) {
      // Not the source either: refused by the open, with the same message.
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, console("Datei help.hlp kann nicht zum Schreiben "
                                 "geoeffnet werden\n"));
      continue;
    }
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(read_file(dir / row.output), reference_compile(source).file);
  }
}

TEST(CommandLine, FullDiskIsAFailureAndLeavesNoOutput) {
#ifdef _WIN32
  GTEST_SKIP() << "no /dev/full here";
#endif
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  TempDir dir;
  write_file(dir / "help.txt", ".1\nText\n");
  // /dev/full opens for writing like any file, but each write fails as on a full disk. That is why
  // the message expected below speaks of writing, not of opening.
  fs::create_symlink("/dev/full", dir / "help.hlp");
  const ProcessResult run = run_korvan(dir.path(), {"help"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, console("Datei help.hlp kann nicht geschrieben werden\n"));
  EXPECT_EQ(run.err, "");
  // The link is removed by name; what it pointed to stays.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "help.hlp")));
  EXPECT_TRUE(fs::exists("/dev/full"));
}

}  // namespace
}  // namespace korvan::test
