// Writes the page icon: an SVG of 512 x 512 units holding the application's
// icon as one embedded 512 x 512 PNG. Run it after changing the drawing:
//   build/tools/write_favicon web/src/assets/favicon.svg
#include <cstdio>
#include <fstream>
#include <string>

#include "common/base64.hpp"
#include "common/images/app_icon.hpp"
#include "common/images/encode.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.svg\n", argv[0]);
        return 2;
    }
    auto png = brivanta::images::encode_png(brivanta::images::draw_app_icon(512));
    if (!png) {
        std::fprintf(stderr, "cannot encode the icon: %s\n", png.error().message().c_str());
        return 1;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"512\" height=\"512\" viewBox=\"0 0 512 512\">"
        << "<image width=\"512\" height=\"512\" href=\"data:image/png;base64," << brivanta::base64::encode(*png)
        << "\"/></svg>\n";
    return out.good() ? 0 : 1;
}
