// Results of slotpack-bench as markdown tables and as tab-separated rows for scripts.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "measure.h"

namespace slotpack_bench {

enum class outcome { ok, failed, skipped };

// One codec on one input (or, for an aggregate, on all inputs) at one block size.
struct result {
    std::string input;           // input name, or "all" for an aggregate
    std::size_t block_size = 0;  // 0: each input is one block
    std::string codec;           // short name
    std::string label;           // library and version
    std::size_t original = 0;    // bytes
    std::size_t compressed = 0;  // bytes, all blocks together
    timing compress;             // seconds per pass over the whole input
    timing decompress;
    outcome status = outcome::ok;
    std::string note;  // why a codec failed or was skipped
};

std::string block_size_name(std::size_t block_size);

// Sums, per codec, the bytes and the times of every input at `block_size`: the aggregate speed
// is total bytes over total time. A codec that failed or was skipped on any input gets that
// status.
std::vector<result> aggregate(const std::vector<result>& results, std::size_t block_size);

// A markdown table of `rows` under a heading.
void print_table(std::ostream& out, const std::string& heading, const std::vector<result>& rows);

void print_tsv_header(std::ostream& out);
void print_tsv_rows(std::ostream& out, const char* kind, const std::vector<result>& rows);

}  // namespace slotpack_bench
