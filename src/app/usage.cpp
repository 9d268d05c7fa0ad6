/*
 * Prints the help text and the four usage-error blocks that the command-line examination chooses
 * among. Each block is a fixed list of lines, written one per console line and closed by an empty
 * line. The error blocks share one frame: a heading, a notice that nothing was done, the reason,
 * and a pointer to the -h option.
 */
#include "app/usage.hpp"

#include <string_view>

#include "text_io/freeform_writer.hpp"
#include "text_io/output_stream.hpp"

namespace vox {

namespace {

// Writes each text as its own console line, then a blank line, so every block is set apart from
// what follows.
void print_lines(OutputStream& con, std::initializer_list<std::string_view> lines) {
  for (std::string_view line : lines) write_texts(con, {line});
  write_texts(con, {});
}

// The reason is the third of the four lines and is the only line that differs between error
// blocks.
void error_block(OutputStream& con, std::string_view reason) {
  print_lines(con, {"::: ERROR :::", "Nothing has been done!", reason,
                    "Please use -h option for more information"});
}

}  // namespace

void help(OutputStream& con) {
  print_lines(con,
              {
                  "::: HELP :::",
                  "This program is to manipulate CHGCAR file(s) created by VASP calculation(s)",
                  "REQUIREMENTS:",
                  " VASP 4.x: POTCAR, PARCHG/CHGCAR file(s) from VASP calculation(s)",
                  " VASP 5.x: PARCHG/CHGCAR file(s) from VASP calculation(s)",
                  "USAGE:",
                  " voxmill -h                    : Display program help",
                  " voxmill -x file               : Split charge into up and down",
                  " voxmill -i file               : Get charge density on a plane",
                  " voxmill -s file               : Get spin density",
                  " voxmill -c file               : Get charge density",
                  " voxmill -ds file file1 file2  : Get spin density difference",
                  " voxmill -dc file file1 file2  : Get charge density difference",
                  "NOTES:",
                  " For charge/spin difference, the first file is CHGCAR of full system and",
                  " only information of this file is printed out.",
                  "EXAMPLES:",
                  " Get spin density from CHGCAR",
                  "   voxmill -s CHGCAR                   -> create SPNDEN.xsf & SPNDEN.vasp",
                  " Get charge density difference",
                  "   voxmill -dc CHGCAR CHGCAR1 CHGCAR2  -> create CHGDIFF.xsf & CHGDIFF.vasp",
                  "PLEASE CONTACT ME IF THERE IS ANY PROBLEM.",
              });
}

// Each of these maps one refusal of the command line to its reason, and the caller decides which
// applies, for example nofile when too few file names follow the option.
void manarg(OutputStream& con) { error_block(con, "Too many input information"); }
void nofile(OutputStream& con) { error_block(con, "No input file(s) specified"); }
void incorarg(OutputStream& con) { error_block(con, "Input argument not supported"); }
void noarg(OutputStream& con) { error_block(con, "No input argument(s) found"); }

}  // namespace vox
