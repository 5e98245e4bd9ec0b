#include "app/application_id.hpp"

#include <system_error>

#include "app/config.hpp"
#include "common/sha256.hpp"

namespace brivanta {

namespace {

// One spelling per folder: absolute, links of the existing part resolved, no
// "." or ".." steps and no trailing separator.
std::string real_spelling(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(folder, error);
    if (error) absolute = folder;
    std::filesystem::path real = std::filesystem::weakly_canonical(absolute, error);
    if (error) real = absolute;
    std::string text = real.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace

std::string application_id_for_root(const std::filesystem::path& root, const std::filesystem::path& usual_root) {
    std::string real_root = real_spelling(root);
    std::string id(config::identifier);
    if (real_root == real_spelling(usual_root)) return id;
    // An element of a bus name may not begin with a digit.
    return id + ".r" + sha256_hex(real_root).substr(0, 16);
}

}  // namespace brivanta
