#pragma once
// What the steps of one run share, created by the program for the run and
// handed down by reference.
#include "input/potcar_reader.hpp"
#include "system/allocation.hpp"
#include "system/parallelism.hpp"
#include "text_io/output_stream.hpp"

namespace vox {

struct RunContext {
  OutputStream& console;   // every console line of the run
  PotcarWords potcar;      // the POTCAR reader's scratch words, kept for the whole run
  ThreadSettings threads;  // how the run's work is shared among threads
  ScratchPages scratch;    // the pages its threaded steps work in (threads.scratch)
};

}  // namespace vox
