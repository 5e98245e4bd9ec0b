/*
 * Draws the program's icon at any size from shapes given in fractions of its side. For each pixel,
 * draw_app_icon calls shade at sixteen points; shade tests which shapes contain the point and
 * paints their colours over one another. The samples are averaged with their colours premultiplied
 * by alpha, and the result is divided by alpha again before it is stored as bytes.
 */
#include "common/images/app_icon.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace brivanta::images {

namespace {

// Colours as linear 0..1 components; alpha separately.
struct Colour {
    float r, g, b;
};

constexpr Colour sky{56 / 255.0f, 189 / 255.0f, 248 / 255.0f};
constexpr Colour violet{168 / 255.0f, 85 / 255.0f, 247 / 255.0f};
constexpr Colour white{1.0f, 1.0f, 1.0f};
constexpr Colour play_blue{37 / 255.0f, 99 / 255.0f, 235 / 255.0f};

// A premultiplied sample that shapes are painted over, front to back in call order.
struct Sample {
    float r = 0, g = 0, b = 0, a = 0;

    // Lays the new colour over what is already there, so later calls end up on top. White at 0.42
    // over a red of 0.22 gives 0.42 + 0.22 * 0.58, about 0.55.
    void paint(Colour c, float alpha) {
        r = c.r * alpha + r * (1 - alpha);
        g = c.g * alpha + g * (1 - alpha);
        b = c.b * alpha + b * (1 - alpha);
        a = alpha + a * (1 - alpha);
    }
};

// A rounded rectangle given by its centre, half extents and corner radius, in
// units of the icon's side.
struct RoundRect {
    float cx, cy, half_w, half_h, radius;

    // Measures how far the point lies beyond the inner box left after taking the radius off each
    // side. For the tile that box reaches 0.24 from the centre: the corner (0.94, 0.94) has dx =
    // dy = 0.2, and 0.08 exceeds 0.2 squared, 0.04, so it is cut off. The radius must not exceed
    // either half extent.
    bool contains(float x, float y) const {
        float dx = std::max(std::abs(x - cx) - (half_w - radius), 0.0f);
        float dy = std::max(std::abs(y - cy) - (half_h - radius), 0.0f);
        return dx * dx + dy * dy <= radius * radius;
    }
};

struct Triangle {
    float ax, ay, bx, by, cx, cy;

    bool contains(float x, float y) const {
        // The sign tells on which side of the line from p to q the point lies.
        auto side = [](float px, float py, float qx, float qy, float x, float y) {
            return (qx - px) * (y - py) - (qy - py) * (x - px);
        };
        float d1 = side(ax, ay, bx, by, x, y);
        float d2 = side(bx, by, cx, cy, x, y);
        float d3 = side(cx, cy, ax, ay, x, y);
        bool negative = d1 < 0 || d2 < 0 || d3 < 0;
        bool positive = d1 > 0 || d2 > 0 || d3 > 0;
        // Inside means no two signs differ, whichever way round the corners are listed. A zero, on
        // an edge, counts as inside.
        return !(negative && positive);
    }
};

// Spans 0.06 to 0.94, which leaves a transparent margin all round.
constexpr RoundRect tile{0.5f, 0.5f, 0.44f, 0.44f, 0.2f};
// Cards of 16:9: the back one up and to the right, the front one lower left.
constexpr RoundRect back_card{0.575f, 0.395f, 0.27f, 0.152f, 0.05f};
constexpr RoundRect front_card{0.455f, 0.575f, 0.3f, 0.169f, 0.055f};
constexpr Triangle play{0.415f, 0.5f, 0.415f, 0.65f, 0.545f, 0.575f};

Sample shade(float x, float y) {
    Sample s;
    // Nothing is drawn off the tile, so the sample stays fully transparent.
    if (!tile.contains(x, y)) return s;
    // Runs along the diagonal from sky at the top left to violet at the bottom right; the centre
    // gets t = 0.5, an even mix.
    float t = std::clamp((x + y) / 2.0f, 0.0f, 1.0f);
    s.paint({sky.r + (violet.r - sky.r) * t, sky.g + (violet.g - sky.g) * t, sky.b + (violet.b - sky.b) * t}, 1.0f);
    if (back_card.contains(x, y)) s.paint(white, 0.42f);
    if (front_card.contains(x, y)) s.paint(white, 0.96f);
    if (play.contains(x, y)) s.paint(play_blue, 1.0f);
    return s;
}

std::uint8_t to_byte(float value) {
    // Clamped first, because rounding errors in the division by alpha can push a value just past
    // 1.
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

}  // namespace

Image draw_app_icon(std::uint32_t side) {
    Image icon = make_image({side, side}, 4);
    // Each pixel averages a 4 x 4 grid of samples, which smooths every edge.
    constexpr int grid = 4;
    const float unit = 1.0f / static_cast<float>(side);
    for (std::uint32_t py = 0; py < side; ++py) {
        std::uint8_t* out = icon.row(py);
        for (std::uint32_t px = 0; px < side; ++px) {
            Sample sum;
            for (int sy = 0; sy < grid; ++sy) {
                for (int sx = 0; sx < grid; ++sx) {
                    // Samples sit at 0.125, 0.375, 0.625 and 0.875 of the pixel, evenly spread
                    // about its centre.
                    float x = (static_cast<float>(px) + (sx + 0.5f) / grid) * unit;
                    float y = (static_cast<float>(py) + (sy + 0.5f) / grid) * unit;
                    Sample s = shade(x, y);
                    sum.r += s.r;
                    sum.g += s.g;
                    sum.b += s.b;
                    sum.a += s.a;
                }
            }
            const float n = grid * grid;
            float a = sum.a / n;
            // Undoes the premultiplying so that edge pixels keep their full colour: with 8 of 16
            // samples at red 1, 0.5 / 0.5 stores 255 beside an alpha of 128. The test avoids
            // dividing zero by zero.
            out[px * 4 + 0] = a > 0 ? to_byte(sum.r / n / a) : 0;
            out[px * 4 + 1] = a > 0 ? to_byte(sum.g / n / a) : 0;
            out[px * 4 + 2] = a > 0 ? to_byte(sum.b / n / a) : 0;
            out[px * 4 + 3] = to_byte(a);
        }
    }
    return icon;
}

}  // namespace brivanta::images
