#include "pictures/supersampling.h"

#include <algorithm>
#include <cstdint>

#include "platform/exception.h"
#include "platform/translation.h"

namespace pictavo {

namespace {

// The side an entry is rendered at, at least: seams between abutting shapes close at about
// four times 16 pixels and twice 48 on detailed logos; this leaves a margin. Each size's
// rendering depends on that size alone, so that an entry is the same whichever others are
// made with it (the window's preview shows the icon's own pixels), and sizes whose
// renderings agree share one: 16, 32 and 64 come from 128, 24 and 48 from 144. Above
// kLargestSupersampledSide a seam is one faint line among a million pixels, and a rendering
// of twice the side would cost four times as much, so those sides are rendered as they are.
constexpr std::int64_t kSupersampledSide = 128;
constexpr std::int64_t kMinFactor = 2;
constexpr std::int64_t kLargestSupersampledSide = 256;
constexpr std::int64_t kMaxFactor = 32;

TSize RenderingOf(const TSize& size) {
    const std::int64_t longer = std::max(size.Width, size.Height);
    if (longer > kLargestSupersampledSide) return size;
    // At most 512 x 512: twice the largest supersampled side.
    const std::int64_t factor = std::clamp((kSupersampledSide + longer - 1) / longer, kMinFactor, kMaxFactor);
    return {int(factor * size.Width), int(factor * size.Height)};
}

}  // namespace

std::vector<TSupersampledRendering> PlanSupersampling(const std::vector<TSize>& sizes) {
    std::vector<TSupersampledRendering> plan;
    for (std::size_t index = 0; index < sizes.size(); ++index) {
        const TSize rendering = RenderingOf(sizes[index]);
        const auto shared = std::find_if(plan.begin(), plan.end(), [&](const TSupersampledRendering& made) {
            return made.Size.Width == rendering.Width && made.Size.Height == rendering.Height;
        });
        if (shared != plan.end()) shared->Targets.push_back(index);
        else plan.push_back({rendering, {index}});
    }
    // The largest first: renderings made side by side finish soonest when the slowest starts first.
    std::stable_sort(plan.begin(), plan.end(), [](const TSupersampledRendering& a, const TSupersampledRendering& b) {
        return std::int64_t(a.Size.Width) * a.Size.Height > std::int64_t(b.Size.Width) * b.Size.Height;
    });
    return plan;
}

std::vector<TRgbaImage> RenderSupersampled(const std::vector<TSize>& sizes, TLight light, const TRenderSizes& render) {
    const std::vector<TSupersampledRendering> plan = PlanSupersampling(sizes);
    std::vector<TSize> renderings;
    for (const TSupersampledRendering& rendering : plan) renderings.push_back(rendering.Size);
    std::vector<TRgbaImage> images(sizes.size());
    std::size_t next = 0;
    render(renderings, [&](TRgbaImage&& image) {
        if (next >= plan.size() || image.Width != plan[next].Size.Width || image.Height != plan[next].Size.Height)
            throw Exception(Tr("the renderer stopped unexpectedly"));
        const std::vector<std::size_t>& targets = plan[next++].Targets;
        std::vector<std::size_t> smaller;
        std::vector<TSize> averaged;
        for (const std::size_t target : targets) {
            if (sizes[target].Width == image.Width && sizes[target].Height == image.Height) {
                images[target] = image;  // too large to be rendered larger: the rendering itself
            } else {
                smaller.push_back(target);
                averaged.push_back(sizes[target]);
            }
        }
        if (averaged.empty()) return;
        std::vector<TRgbaImage> made = ResampleRgbaSizes(image, averaged, scBox, light);
        for (std::size_t i = 0; i < smaller.size(); ++i) images[smaller[i]] = std::move(made[i]);
    });
    if (next != plan.size()) throw Exception(Tr("the renderer stopped unexpectedly"));
    return images;
}

}  // namespace pictavo
