#pragma once
// The threaded reading of a grid block's plain values, in rounds of pieces of
// whole lines read and converted on the pool's threads.
#include <cstddef>

#include "system/parallelism.hpp"

namespace vox {

class InputStream;

// The plain values of a grid block, in rounds of pieces of whole lines
// (LinePieces). A round has three steps, and no piece waits for another:
//  1. on the threads, each piece is read and its plain values converted
//     into storage of the piece's own, up to the first value that is not
//     plain;
//  2. on the calling thread, the pieces' counts are added up in order:
//     piece i's values go right after those of the pieces before it, and
//     the round's values end at the first piece that ends the block's
//     plain values (the block is full, a value is not plain, the piece
//     stops short or its storage is full) or fails;
//  3. on the threads, each piece copies its values to their place.
// Every value comes from the same conversion as on one thread and lands
// at the same index, so the block is the same bit for bit. Returns, with
// the stream after the last value taken, once fewer than
// parallel_values values are left; and, for the rest of the read, the
// calling thread takes over where a value is not plain, a round gets
// nowhere (a line longer than a piece's search for its end), or a piece
// failed (it meets the failure, if it is one of the file's, as a run on
// one thread meets it).
// `parallel` becomes false when the rest of the read goes on one thread.
std::size_t parallel_plain_reals(InputStream& in, const ThreadSettings& threads, bool& parallel,
                                 double* out, std::size_t n);

}  // namespace vox
