/*
 * Turns measured results into text, and sums them per codec for the totals. Results hold raw bytes
 * and seconds; ratios and speeds are worked out only while printing, so a total goes through the
 * same print functions as a single input. The markdown table shows a note in place of figures for
 * a codec that did not succeed, whereas the tab-separated rows keep every column and end in a
 * status word.
 */
#include "report.h"

#include <cstdio>
#include <string>

namespace slotpack_bench {

namespace {

// MB/s with MB = 10^6 bytes, as compressor benchmarks count.
double megabytes_per_second(std::size_t bytes, double seconds) {
    // A timing that never completed holds 0 seconds and prints as speed 0 instead of dividing by
    // zero.
    return seconds > 0 ? static_cast<double>(bytes) / seconds / 1e6 : 0;
}

double ratio_percent(const result& r) {
    // Compressed size as a share of the original, so smaller is better: 25 bytes from 100 give
    // 25%.
    return r.original ? 100.0 * static_cast<double>(r.compressed) / static_cast<double>(r.original)
                      : 0;
}

std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

std::string speed(std::size_t bytes, double seconds) {
    return format("%.0f", megabytes_per_second(bytes, seconds));
}

}  // namespace

std::string block_size_name(std::size_t block_size) {
    // Zero is divisible by everything and would otherwise come out as "0M".
    if (block_size == 0) return "whole";
    // The larger unit is tried first: 1048576 gives "1M", 1572864 gives "1536K", and 1000 stays
    // "1000".
    if (block_size % (1024 * 1024) == 0) return std::to_string(block_size / (1024 * 1024)) + "M";
    if (block_size % 1024 == 0) return std::to_string(block_size / 1024) + "K";
    return std::to_string(block_size);
}

std::vector<result> aggregate(const std::vector<result>& results, std::size_t block_size) {
    std::vector<result> totals;
    for (const result& r : results) {
        if (r.block_size != block_size) continue;
        // Looked up afresh for each result, since emplace_back may move the totals and leave an
        // older pointer dangling.
        result* total = nullptr;
        for (result& t : totals) {
            if (t.codec == r.codec) total = &t;
        }
        if (total == nullptr) {
            total = &totals.emplace_back();
            total->input = "all";
            total->block_size = block_size;
            total->codec = r.codec;
            total->label = r.label;
        }
        if (r.status != outcome::ok) {
            // Failed outranks skipped, whichever comes first, and a later success does not clear
            // either. The note kept is the first one, with the input it came from.
            if (total->status != outcome::failed) total->status = r.status;
            if (total->note.empty()) total->note = r.note + " (" + r.input + ")";
            continue;
        }
        // Bytes and seconds are added together, so large inputs weigh more: 100 MB in 1 s and 100
        // MB in 3 s make 50 MB/s, not the mean of the two speeds.
        total->original += r.original;
        total->compressed += r.compressed;
        total->compress.best += r.compress.best;
        total->compress.median += r.compress.median;
        total->decompress.best += r.decompress.best;
        total->decompress.median += r.decompress.median;
    }
    return totals;
}

void print_table(std::ostream& out, const std::string& heading, const std::vector<result>& rows) {
    out << heading << "\n\n"
        << "| Codec | Ratio | Compression MB/s best | median | Decompression MB/s best | median |\n"
        << "|:--|--:|--:|--:|--:|--:|\n";
    for (const result& r : rows) {
        out << "| " << r.label << " | ";
        if (r.status == outcome::ok) {
            out << format("%.2f%%", ratio_percent(r)) << " | " << speed(r.original, r.compress.best)
                << " | " << speed(r.original, r.compress.median) << " | "
                << speed(r.original, r.decompress.best) << " | "
                << speed(r.original, r.decompress.median) << " |\n";
        } else {
            out << (r.status == outcome::failed ? "FAILED" : "skipped") << ": " << r.note
                << " | | | | |\n";
        }
    }
    out << "\n";
}

void print_tsv_header(std::ostream& out) {
    out << "kind\tblock_size\tinput\tcodec\tlabel\toriginal_bytes\tcompressed_bytes\tratio_percent"
           "\tcompress_best_mbs\tcompress_median_mbs\tdecompress_best_mbs\tdecompress_median_mbs"
           "\tstatus\n";
}

void print_tsv_rows(std::ostream& out, const char* kind, const std::vector<result>& rows) {
    for (const result& r : rows) {
        const bool ok = r.status == outcome::ok;
        // The columns have to stay in the order of print_tsv_header.
        out << kind << '\t' << block_size_name(r.block_size) << '\t' << r.input << '\t' << r.codec
            << '\t' << r.label << '\t' << r.original << '\t' << r.compressed << '\t'
            << format("%.3f", ok ? ratio_percent(r) : 0) << '\t'
            << format("%.1f", megabytes_per_second(r.original, r.compress.best)) << '\t'
            << format("%.1f", megabytes_per_second(r.original, r.compress.median)) << '\t'
            << format("%.1f", megabytes_per_second(r.original, r.decompress.best)) << '\t'
            << format("%.1f", megabytes_per_second(r.original, r.decompress.median)) << '\t'
            << (ok                            ? "ok"
                : r.status == outcome::failed ? "failed"
                                              : "skipped")
            << '\n';
    }
}

}  // namespace slotpack_bench
