/*
 * Finds the embedded entry for a request path and unpacks it. A lookup gives a pointer into the
 * table, still compressed; decompress_asset then makes a fresh string from that entry on each
 * call.
 */
#include "platform/asset_table.hpp"

#include <brotli/decode.h>

#include "common/percent_encoding.hpp"

namespace brivanta::platform {

const EmbeddedAsset* find_asset(AssetTable table, std::string_view path) {
    for (const EmbeddedAsset& asset : table)
        if (asset.path == path) return &asset;
    return nullptr;
}

const EmbeddedAsset* lookup_page_asset(AssetTable table, std::string_view request_path) {
    // A path with a broken escape cannot name a file of the table; it still
    // gets the page, like any other unknown path.
    std::string path = percent::decode_strict(request_path).value_or(std::string(request_path));
    // Table paths begin with "/", so a request without one gets it before the comparison.
    if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
    while (path.size() > 1 && path.back() == '/') path.pop_back();

    // "/a/" has become "/a" here and is tried as "/a", "/a.html" and "/a/index.html". The root
    // stays "/", whose third candidate is "//index.html", so it normally reaches the page through
    // the fallback below.
    for (const std::string& candidate : {path, path + ".html", path + "/index.html"})
        if (const EmbeddedAsset* asset = find_asset(table, candidate)) return asset;
    return find_asset(table, "/index.html");
}

Result<std::string> decompress_asset(const EmbeddedAsset& asset) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return fail("cannot create the Brotli decoder");

    std::string out;
    size_t available_in = asset.compressed.size();
    const uint8_t* next_in = asset.compressed.data();
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    // The whole input is given at once, so a decoder that asks for more input has met a truncated
    // entry: the loop ends and the check below fails.
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        size_t old_size = out.size();
        out.resize(old_size + 64 * 1024);
        size_t available_out = out.size() - old_size;
        uint8_t* next_out = reinterpret_cast<uint8_t*>(out.data()) + old_size;
        result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
        // Cuts off the unwritten tail, so that the next round appends right after the last decoded
        // byte.
        out.resize(out.size() - available_out);
    }
    BrotliDecoderDestroyInstance(state);
    if (result != BROTLI_DECODER_RESULT_SUCCESS)
        return fail("cannot decompress embedded asset '" + std::string(asset.path) + "'");
    return out;
}

}  // namespace brivanta::platform
