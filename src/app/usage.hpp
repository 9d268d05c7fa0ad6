#pragma once
// The usage text and the four argument-error blocks, on standard output.

namespace vox {

void help();      // the usage text of -h
void manarg();    // "Too many input information"
void nofile();    // "No input file(s) specified"
void incorarg();  // "Input argument not supported"
void noarg();     // "No input argument(s) found"

}  // namespace vox
