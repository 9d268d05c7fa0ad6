// voxmill: post-processing of VASP charge-density files.
#include "app/program.hpp"

int main(int argc, char** argv) { return vox::program_main(argc, argv); }
