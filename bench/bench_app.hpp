#pragma once

// The application as the benchmarks need it: nothing but a handle for the
// commands; the data root comes from APPDATA, which each benchmark sets.

#include <filesystem>
#include <string>

#include "app/app.hpp"

namespace brivanta::bench {

class BenchApp : public App {
public:
    Status emit_raw(std::string_view, std::string) override { return {}; }
    void listen(std::string_view, Listener) override {}
    Result<std::filesystem::path> app_config_dir() const override { return fail("none"); }
    Result<std::filesystem::path> app_data_dir() const override { return fail("none"); }
    Result<std::filesystem::path> app_local_data_dir() const override { return fail("none"); }
    Status open_url(std::string_view) override { return {}; }
    Status open_folder(const std::filesystem::path&) override { return {}; }
    std::string version() const override { return "0.1.0"; }
};

}  // namespace brivanta::bench
