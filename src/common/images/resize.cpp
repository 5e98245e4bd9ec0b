#include "common/images/resize.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/parallel_for.hpp"

namespace brivanta::images {
namespace {

// Four floats processed as one SSE register: one pixel's channels.
typedef float Pixel4 __attribute__((vector_size(16)));
// Eight floats of a row, loaded without any alignment assumption.
typedef float Floats8 __attribute__((vector_size(32), aligned(4)));

// Intermediate rows are padded to whole Floats8 so the column pass needs no
// tail loop.
std::size_t padded_stride(std::size_t floats) { return (floats + 7) / 8 * 8; }

double lanczos3(double x) {
    x = std::abs(x);
    if (x < 1e-9) return 1.0;
    if (x >= 3.0) return 0.0;
    const double px = std::numbers::pi * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// The filter weights of one direction, computed once per resize: output
// position i reads `taps` source positions from start[i] on, with the weights
// values[i * taps ...]. Rows of weights are padded with zeros to the same
// length so that the inner loops have a fixed trip count.
struct Weights {
    std::uint32_t taps = 0;
    std::vector<std::uint32_t> start;
    std::vector<float> values;
};

Weights compute_weights(std::uint32_t source, std::uint32_t target) {
    const double scale = static_cast<double>(target) / source;
    const double filter_scale = std::max(1.0, 1.0 / scale);  // widened when shrinking
    const double support = 3.0 * filter_scale;

    std::vector<std::uint32_t> first(target), count(target);
    std::vector<std::vector<double>> rows(target);
    std::uint32_t taps = 1;
    for (std::uint32_t i = 0; i < target; ++i) {
        // Pixel centres sit at half-integers in both grids.
        const double centre = (i + 0.5) / scale;
        const auto left = static_cast<std::int64_t>(std::max(0.0, std::floor(centre - support)));
        const auto right = static_cast<std::int64_t>(std::min<double>(source, std::ceil(centre + support)));
        std::vector<double>& row = rows[i];
        double sum = 0;
        for (std::int64_t j = left; j < right; ++j) {
            const double weight = lanczos3((j + 0.5 - centre) / filter_scale);
            row.push_back(weight);
            sum += weight;
        }
        // Past the picture's edges the kernel is cut off and the rest
        // renormalized, so a constant colour stays exactly constant.
        std::size_t lead = 0, end = row.size();
        while (lead < end && std::abs(row[lead]) < 1e-9) ++lead;
        while (end > lead && std::abs(row[end - 1]) < 1e-9) --end;
        if (lead == end || sum == 0) {
            // Cannot happen for a non-empty source; kept for safety.
            row.assign(1, 1.0);
            first[i] = static_cast<std::uint32_t>(std::clamp<double>(std::floor(centre), 0, source - 1));
            count[i] = 1;
            continue;
        }
        row = std::vector<double>(row.begin() + static_cast<std::ptrdiff_t>(lead),
                                  row.begin() + static_cast<std::ptrdiff_t>(end));
        for (double& weight : row) weight /= sum;
        first[i] = static_cast<std::uint32_t>(left + static_cast<std::int64_t>(lead));
        count[i] = static_cast<std::uint32_t>(row.size());
        taps = std::max(taps, count[i]);
    }

    Weights weights;
    weights.taps = taps;
    weights.start.resize(target);
    weights.values.assign(std::size_t{target} * taps, 0.0f);
    for (std::uint32_t i = 0; i < target; ++i) {
        // Near the far edge the padded window would run past the picture;
        // it is moved left and the weights shifted with it.
        const std::uint32_t start = std::min(first[i], source - taps);
        weights.start[i] = start;
        float* out = &weights.values[std::size_t{i} * taps + (first[i] - start)];
        for (std::uint32_t k = 0; k < count[i]; ++k) out[k] = static_cast<float>(rows[i][k]);
    }
    return weights;
}

// Rows are shared out among threads in parts of at least about a million
// multiply-adds, below which starting a thread costs more than it saves.
std::size_t rows_per_part(std::size_t operations_per_row) {
    return std::max<std::size_t>(1, (1u << 20) / std::max<std::size_t>(operations_per_row, 1));
}

// Rows first: every source row becomes a row of `target width` pixels of
// float samples (premultiplied when asked), `channels` floats per pixel.
void resample_rows(const Image& image, const Weights& weights, std::uint32_t target_width, bool premultiply,
                   std::vector<float>& out) {
    const std::uint32_t channels = image.channels;
    const std::size_t out_stride = padded_stride(std::size_t{target_width} * channels);
    out.assign(out_stride * image.height, 0.0f);
    parallel_for(image.height, rows_per_part(std::size_t{target_width} * weights.taps),
                 [&](std::size_t begin, std::size_t end) {
                     std::vector<Pixel4> line(image.width);
                     for (auto y = static_cast<std::uint32_t>(begin); y < end; ++y) {
                         const std::uint8_t* in = image.row(y);
                         if (channels == 4) {
                             for (std::uint32_t x = 0; x < image.width; ++x) {
                                 const std::uint8_t* p = in + x * 4;
                                 Pixel4 pixel = {float(p[0]), float(p[1]), float(p[2]), float(p[3])};
                                 if (premultiply) {
                                     const float a = p[3] * (1.0f / 255.0f);
                                     pixel *= Pixel4{a, a, a, 1.0f};
                                 }
                                 line[x] = pixel;
                             }
                         } else {
                             for (std::uint32_t x = 0; x < image.width; ++x) {
                                 const std::uint8_t* p = in + x * 3;
                                 line[x] = Pixel4{float(p[0]), float(p[1]), float(p[2]), 0.0f};
                             }
                         }
                         float* row_out = out.data() + out_stride * y;
                         const float* w = weights.values.data();
                         for (std::uint32_t i = 0; i < target_width; ++i, w += weights.taps) {
                             const Pixel4* source = line.data() + weights.start[i];
                             Pixel4 sum = {0, 0, 0, 0};
                             for (std::uint32_t k = 0; k < weights.taps; ++k) sum += source[k] * w[k];
                             for (std::uint32_t c = 0; c < channels; ++c) row_out[i * channels + c] = sum[c];
                         }
                     }
                 });
}

std::uint8_t to_sample(float value) { return static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f) + 0.5f); }

// Then columns: every output row is a weighted sum of whole intermediate
// rows, which runs down memory in order, eight floats at a time.
void resample_columns(const std::vector<float>& rows, const Weights& weights, std::uint32_t channels,
                      bool premultiplied, Image& out) {
    const std::size_t stride = padded_stride(out.stride());
    const std::size_t blocks = stride / 8;
    parallel_for(out.height, rows_per_part(blocks * weights.taps), [&](std::size_t begin, std::size_t end) {
        std::vector<float> sum_storage(stride);
        auto* sum = reinterpret_cast<Floats8*>(sum_storage.data());
        for (auto y = static_cast<std::uint32_t>(begin); y < end; ++y) {
            for (std::size_t j = 0; j < blocks; ++j) sum[j] = Floats8{};
            const float* w = weights.values.data() + std::size_t{y} * weights.taps;
            for (std::uint32_t k = 0; k < weights.taps; ++k) {
                const float weight = w[k];
                if (weight == 0.0f) continue;
                const auto* source = reinterpret_cast<const Floats8*>(rows.data() + (weights.start[y] + k) * stride);
                for (std::size_t j = 0; j < blocks; ++j) sum[j] += weight * source[j];
            }
            const float* sums = sum_storage.data();
            std::uint8_t* row = out.row(y);
            if (!premultiplied) {
                for (std::size_t j = 0; j < out.stride(); ++j) row[j] = to_sample(sums[j]);
                continue;
            }
            for (std::uint32_t x = 0; x < out.width; ++x) {
                const float* p = sums + x * channels;
                const float alpha = std::clamp(p[3], 0.0f, 255.0f);
                const float unscale = alpha > 0.0f ? 255.0f / alpha : 0.0f;
                std::uint8_t* q = row + x * channels;
                q[0] = to_sample(p[0] * unscale);
                q[1] = to_sample(p[1] * unscale);
                q[2] = to_sample(p[2] * unscale);
                q[3] = to_sample(alpha);
            }
        }
    });
}

}  // namespace

Image resize_lanczos3(const Image& image, Size size) {
    if (image.size() == size) return image;
    Image out = make_image(size, image.channels);
    if (image.width == 0 || image.height == 0 || size.width == 0 || size.height == 0) return out;

    const bool premultiply = has_translucent_pixel(image);
    const Weights across = compute_weights(image.width, size.width);
    const Weights down = compute_weights(image.height, size.height);
    std::vector<float> rows;
    resample_rows(image, across, size.width, premultiply, rows);
    resample_columns(rows, down, image.channels, premultiply, out);
    return out;
}

}  // namespace brivanta::images
