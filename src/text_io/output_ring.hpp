#pragma once
// A record's output chunks formatted on several threads into a ring of
// slots and written to the file in order by one of them.
#include <cstddef>

#include "system/parallelism.hpp"

namespace vox {

class OutputStream;

// The ring: `slots` slots of `slot_bytes` bytes each, one after another at
// `buffer`, through which the chunks 0 to chunks - 1 of a record pass.
struct OutputRing {
  char* buffer;
  std::size_t slots;
  std::size_t slot_bytes;
  std::size_t chunks;
};

// Formats chunk k into `slot` and returns the end of its bytes, at most
// slot_bytes past `slot`; every chunk but the last fills its slot. May
// throw: the chunk then cannot be formatted.
using ChunkFormat = FunctionRef<char*(std::size_t k, char* slot)>;

// Writes the ring's chunks to `out` in order, formatted on up to `workers`
// threads, and returns how many were written: every chunk, or those before
// the first one that could not be formatted (none after it is written). A
// write that the system refuses is rethrown here, after every thread has
// left the ring, with nothing written after it.
//
// One job: its item 0 is the writer, the others are formatters. What they
// share is under one mutex, and these hold:
//  - chunks are taken in order, and a formatter takes chunk k only when
//    k < written + slots, so the slot of a chunk still to be written is
//    never reused;
//  - the writer writes chunk `written` once its slot is formatted (with
//    the formatted chunks that follow it in the ring, in one write), and
//    formats it itself when nobody has taken it: the record is written
//    whatever number of threads the job gets;
//  - a formatter waits only for a free slot, which the writer's next write
//    gives it; the writer waits only for a chunk that a formatter has
//    taken, which that formatter formats without waiting;
//  - a chunk that cannot be formatted ends the writing in order: the
//    writer stops before it;
//  - every exit of the writer, however it leaves, stops the formatters
//    and wakes the ones waiting.
std::size_t write_ring(OutputStream& out, const OutputRing& ring, unsigned workers,
                       ChunkFormat format);

}  // namespace vox
