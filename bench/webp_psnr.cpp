// How close a lossy animated WebP is to a lossless one of the same frames:
// both decoded by libwebp's animation decoder, the peak signal-to-noise
// ratio of each frame over R, G and B; prints the mean and the lowest.
//   webp_psnr LOSSLESS.webp LOSSY.webp
// (scripts/record_clips.sh uses it to choose the lossy default.)
#include <webp/demux.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Every frame of the animation, RGBA, whole; empty when it cannot be read.
std::vector<std::vector<std::uint8_t>> frames_of(const char* path) {
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    WebPData data{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_RGBA;
    std::vector<std::vector<std::uint8_t>> frames;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (decoder == nullptr)
        return frames;
    WebPAnimInfo info;
    WebPAnimDecoderGetInfo(decoder, &info);
    const std::size_t size = static_cast<std::size_t>(info.canvas_width) * info.canvas_height * 4;
    while (WebPAnimDecoderHasMoreFrames(decoder)) {
        std::uint8_t* rgba = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(decoder, &rgba, &timestamp))
            break;
        frames.emplace_back(rgba, rgba + size);
    }
    WebPAnimDecoderDelete(decoder);
    return frames;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s LOSSLESS.webp LOSSY.webp\n", argv[0]);
        return 2;
    }
    const auto reference = frames_of(argv[1]);
    const auto lossy = frames_of(argv[2]);
    if (reference.empty() || reference.size() != lossy.size()) {
        std::fprintf(stderr, "%s: the animations differ in their frames\n", argv[0]);
        return 1;
    }
    double sum = 0, lowest = HUGE_VAL;
    for (std::size_t k = 0; k < reference.size(); ++k) {
        double squared = 0;
        std::size_t samples = 0;
        for (std::size_t i = 0; i < reference[k].size(); ++i) {
            if (i % 4 == 3)
                continue;  // alpha: opaque in both
            const double d = static_cast<double>(reference[k][i]) - lossy[k][i];
            squared += d * d;
            ++samples;
        }
        const double mse = squared / static_cast<double>(samples);
        const double psnr = mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
        sum += psnr;
        lowest = std::min(lowest, psnr);
    }
    std::printf("%.2f %.2f\n", sum / static_cast<double>(reference.size()), lowest);
    return 0;
}
