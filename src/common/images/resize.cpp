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

// One source row to `target width` pixels of float samples (premultiplied
// when asked), `channels` floats per pixel; `line` holds the row's pixels
// widened to floats, one register each.
void resample_row(const std::uint8_t* in, std::uint32_t width, std::uint32_t channels, bool premultiply,
                  const Weights& weights, std::uint32_t target_width, Pixel4* line, float* out) {
    if (channels == 4) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t* p = in + x * 4;
            Pixel4 pixel = {float(p[0]), float(p[1]), float(p[2]), float(p[3])};
            if (premultiply) {
                const float a = p[3] * (1.0f / 255.0f);
                pixel *= Pixel4{a, a, a, 1.0f};
            }
            line[x] = pixel;
        }
    } else {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t* p = in + x * 3;
            line[x] = Pixel4{float(p[0]), float(p[1]), float(p[2]), 0.0f};
        }
    }
    const float* w = weights.values.data();
    for (std::uint32_t i = 0; i < target_width; ++i, w += weights.taps) {
        const Pixel4* source = line + weights.start[i];
        Pixel4 sum = {0, 0, 0, 0};
        for (std::uint32_t k = 0; k < weights.taps; ++k) sum += source[k] * w[k];
        for (std::uint32_t c = 0; c < channels; ++c) out[i * channels + c] = sum[c];
    }
}

std::uint8_t to_sample(float value) { return static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f) + 0.5f); }

// One output row as the weighted sum of the rows the filter spans
// (`sources[k]` for weight k, each a row of the row pass), which runs down
// memory in order, eight floats at a time; `sum` has room for one padded row.
void resample_column(const float* const* sources, const float* w, std::uint32_t taps, std::uint32_t channels,
                     bool premultiplied, std::uint32_t width, Floats8* sum, std::uint8_t* row) {
    const std::size_t samples = std::size_t{width} * channels;
    const std::size_t blocks = padded_stride(samples) / 8;
    for (std::size_t j = 0; j < blocks; ++j) sum[j] = Floats8{};
    for (std::uint32_t k = 0; k < taps; ++k) {
        const float weight = w[k];
        if (weight == 0.0f) continue;
        const auto* source = reinterpret_cast<const Floats8*>(sources[k]);
        for (std::size_t j = 0; j < blocks; ++j) sum[j] += weight * source[j];
    }
    const auto* sums = reinterpret_cast<const float*>(sum);
    if (!premultiplied) {
        for (std::size_t j = 0; j < samples; ++j) row[j] = to_sample(sums[j]);
        return;
    }
    for (std::uint32_t x = 0; x < width; ++x) {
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

// Rows first, every source row into one padded row of floats; then columns.
// Both passes share their rows out among threads.
void resample_rows(const Image& image, const Weights& weights, std::uint32_t target_width, bool premultiply,
                   std::vector<float>& out) {
    const std::size_t out_stride = padded_stride(std::size_t{target_width} * image.channels);
    out.assign(out_stride * image.height, 0.0f);
    parallel_for(image.height, rows_per_part(std::size_t{target_width} * weights.taps),
                 [&](std::size_t begin, std::size_t end) {
                     std::vector<Pixel4> line(image.width);
                     for (auto y = static_cast<std::uint32_t>(begin); y < end; ++y)
                         resample_row(image.row(y), image.width, image.channels, premultiply, weights, target_width,
                                      line.data(), out.data() + out_stride * y);
                 });
}

void resample_columns(const std::vector<float>& rows, const Weights& weights, bool premultiplied, Image& out) {
    const std::size_t stride = padded_stride(out.stride());
    parallel_for(out.height, rows_per_part(stride / 8 * weights.taps), [&](std::size_t begin, std::size_t end) {
        std::vector<float> sum(stride);
        std::vector<const float*> sources(weights.taps);
        for (auto y = static_cast<std::uint32_t>(begin); y < end; ++y) {
            for (std::uint32_t k = 0; k < weights.taps; ++k) sources[k] = rows.data() + (weights.start[y] + k) * stride;
            resample_column(sources.data(), weights.values.data() + std::size_t{y} * weights.taps, weights.taps,
                            out.channels, premultiplied, out.width, reinterpret_cast<Floats8*>(sum.data()), out.row(y));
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
    resample_columns(rows, down, premultiply, out);
    return out;
}

struct RowResampler::State {
    Size source;
    std::uint32_t channels;
    Weights across;
    Weights down;
    std::size_t stride = 0;  // floats in a padded row of the row pass
    // The last `down.taps` rows of the row pass, row y in slot y % taps:
    // every output row needs at most that many consecutive ones.
    std::vector<float> ring;
    std::vector<Pixel4> line;
    std::vector<float> sum;
    std::vector<const float*> sources;
    std::uint32_t pushed = 0;
    std::uint32_t emitted = 0;
    Image out;
};

RowResampler::RowResampler(Size source, Size target, std::uint32_t channels) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.source = source;
    s.channels = channels;
    s.out = make_image(target, channels);
    if (source == target || source.width == 0 || source.height == 0 || target.width == 0 || target.height == 0) return;
    s.across = compute_weights(source.width, target.width);
    s.down = compute_weights(source.height, target.height);
    s.stride = padded_stride(std::size_t{target.width} * channels);
    s.ring.assign(s.stride * s.down.taps, 0.0f);
    s.line.resize(source.width);
    s.sum.resize(s.stride);
    s.sources.resize(s.down.taps);
}

RowResampler::~RowResampler() = default;

void RowResampler::push(const std::uint8_t* row) {
    State& s = *state_;
    if (s.pushed >= s.source.height) return;
    const std::uint32_t y = s.pushed++;
    if (s.stride == 0) {
        // Same size: the rows are the picture.
        if (s.out.size() == s.source) std::copy_n(row, s.out.stride(), s.out.row(y));
        return;
    }
    const std::uint32_t taps = s.down.taps;
    resample_row(row, s.source.width, s.channels, false, s.across, s.out.width, s.line.data(),
                 s.ring.data() + (y % taps) * s.stride);
    // Every output row whose last source row has now arrived.
    while (s.emitted < s.out.height && s.down.start[s.emitted] + taps - 1 <= y) {
        const std::uint32_t first = s.down.start[s.emitted];
        for (std::uint32_t k = 0; k < taps; ++k) s.sources[k] = s.ring.data() + ((first + k) % taps) * s.stride;
        resample_column(s.sources.data(), s.down.values.data() + std::size_t{s.emitted} * taps, taps, s.channels, false,
                        s.out.width, reinterpret_cast<Floats8*>(s.sum.data()), s.out.row(s.emitted));
        ++s.emitted;
    }
}

Image RowResampler::take() { return std::move(state_->out); }

}  // namespace brivanta::images
