#pragma once
// The usage text and the four argument-error blocks, on the console.

namespace vox {

class OutputStream;

void help(OutputStream& con);      // the usage text of -h
void manarg(OutputStream& con);    // "Too many input information"
void nofile(OutputStream& con);    // "No input file(s) specified"
void incorarg(OutputStream& con);  // "Input argument not supported"
void noarg(OutputStream& con);     // "No input argument(s) found"

}  // namespace vox
