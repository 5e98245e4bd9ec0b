// The one-row UPDATE floor (sqlite_floor.hpp) as a program of its own, for
// the window's benchmarks, which cannot reach sqlite3 from the page:
//
//     floor_sqlite_update CATALOG_FILE SERIES_ID RUNS
//
// prints {"ms": [each run], "bytes": the file's size} on one line.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "../sqlite_floor.hpp"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s CATALOG_FILE SERIES_ID RUNS\n", argv[0]);
        return 2;
    }
    const auto times = brivanta::bench::one_row_update_ms(argv[1], argv[2], std::max(1, std::atoi(argv[3])));
    std::printf("{\"ms\": [");
    for (std::size_t i = 0; i < times.size(); ++i) std::printf("%s%.4f", i ? ", " : "", times[i]);
    std::printf("], \"bytes\": %ju}\n", static_cast<std::uintmax_t>(std::filesystem::file_size(argv[1])));
    return 0;
}
