/*
 * Turns pictures into the files of an icon bundle, returned as paths with their bytes. The sides
 * that the chosen parts need are gathered first, without repeats, and TBundlePictures holds one
 * picture for each. The files are then encoded from these shared pictures on several threads,
 * which only read them. BundlePictureSides ties the two halves together: a file can use only a
 * side listed there, so a new file may need a new side too. The other way in takes pictures
 * already made, or one already reduced, and joins the same path.
 */
#include "core/icon_bundle.h"

#include "core/conversion.h"
#include "icons/icns_file.h"
#include "icons/ico_file.h"
#include "icons/icon_entries.h"
#include "icons/png_encoder.h"
#include "platform/exception.h"
#include "raster/alpha_bitmap.h"
#include "raster/resample.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <functional>
#include <thread>

namespace pictavo {

namespace {

constexpr int kAppleTouchSide = 180;
constexpr int kFaviconPngSide = 96;
constexpr int kManifestSides[] = {192, 512};
constexpr int kMaskableSide = 512;
// More threads gain nothing for the bundle's twenty-odd files.
constexpr unsigned kMostFileThreads = 8;

// The side of the picture inside a margin of percent on each edge.
int InnerSide(int side, int percent) {
    // Rounded to the nearest pixel and taken from both edges alike: 512 at 10 percent has a margin
    // of 51 and leaves 410. From 50 percent on nothing would be left, so one pixel is kept.
    const int margin = (side * percent + 50) / 100;
    return std::max(1, side - 2 * margin);
}

// inner centred in a transparent side x side square.
TRgbaImage Framed(const TRgbaImage& inner, int side) {
    return inner.Width == side && inner.Height == side ? inner : CentredInSquare(inner, side);
}

// The picture composited over an opaque colour.
TRgbaImage OnBackground(TRgbaImage image, TColor background) {
    const unsigned under[3] = {GetRValue(background), GetGValue(background), GetBValue(background)};
    for (std::size_t i = 0; i < image.Pixels.size(); i += 4) {
        const unsigned alpha = image.Pixels[i + 3];
        for (int c = 0; c < 3; ++c)
            image.Pixels[i + c] = std::uint8_t((image.Pixels[i + c] * alpha + under[c] * (255u - alpha) + 127u) / 255u);
        image.Pixels[i + 3] = 255;
    }
    return image;
}

std::vector<std::uint8_t> PngOf(const TRgbaImage& image) {
    std::vector<std::uint8_t> png = EncodePng(image);
    // An empty result means that encoding failed; thrown here, it cannot become an empty file in
    // the bundle.
    if (png.empty()) throw Exception("a " + std::to_string(image.Width) + " pixel picture cannot be encoded as PNG");
    return png;
}

std::vector<std::uint8_t> BytesOf(const QByteArray& bytes) { return {bytes.begin(), bytes.end()}; }
std::vector<std::uint8_t> BytesOf(const std::string& text) { return {text.begin(), text.end()}; }

std::string ColorText(TColor color) {
    // Room for '#', six hexadecimal digits and the closing NUL.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", GetRValue(color), GetGValue(color), GetBValue(color));
    return text;
}

std::string SizeText(int side) { return std::to_string(side) + "x" + std::to_string(side); }

// The largest side the bundle's pictures are scaled from: twice its largest picture's.
int ReducingBound(std::span<const int> sides) { return 2 * *std::max_element(sides.begin(), sides.end()); }

// The size a photo of this size is scaled to first: its longer side at twice the largest
// picture's.
TSize ReducedBundlePictureSize(TSize picture, std::span<const int> sides) {
    // Each side is scaled by bound / longer and rounded to nearest, in 64 bits so that the
    // products fit. With a bound of 1024, 6000 x 4000 becomes 1024 x 683. The longer side comes
    // out as exactly the bound, and a very thin picture keeps at least one pixel across.
    const std::int64_t bound = ReducingBound(sides);
    const std::int64_t width = picture.Width, height = picture.Height, longer = std::max(width, height);
    return {int(std::max<std::int64_t>(1, (2 * width * bound + longer) / (2 * longer))),
            int(std::max<std::int64_t>(1, (2 * height * bound + longer) / (2 * longer)))};
}

TIconSource ReducedBundleSource(TIconSource source, std::shared_ptr<const TRgbaImage> pixels) {
    // The bitmap is made before the pointer is moved away. Image and Extras.Straight then describe
    // the same pixels, so that size checks and scaling agree.
    source.Image = BitmapFromStraightRgba(*pixels);
    source.Extras.Straight = std::move(pixels);
    return source;
}

// The pictures of the bundle's sides, made together so that each source is scaled once.
class TBundlePictures {
public:
    // sides_ is set before the body runs, as Reduced takes its bound from it. A failed or empty
    // result throws here, so a finished object has one picture for each side.
    TBundlePictures(std::span<const TIconSource> sources, const TBundleOptions& options)
        : sides_(BundlePictureSides(options)) {
        const std::vector<TIconSource> reduced = Reduced(sources, options.Icon);
        pictures_ = MakeStraightEntryPictures(reduced, sides_, options.Icon);
        if (pictures_.size() != sides_.size()) throw Exception("the pictures cannot be made");
    }
    // Pictures already made, one of each of BundlePictureSides(options).
    TBundlePictures(std::vector<TRgbaImage>&& pictures, const TBundleOptions& options)
        : sides_(BundlePictureSides(options)), pictures_(std::move(pictures)) {
        // Only the count can be checked; the pictures must also come in the order of
        // BundlePictureSides, since Of finds them by position.
        if (pictures_.size() != sides_.size()) throw Exception("the pictures cannot be made");
    }
    // side must be one of BundlePictureSides for the same options: its position among the sides is
    // the index of its picture.
    const TRgbaImage& Of(int side) const {
        return pictures_[std::size_t(std::find(sides_.begin(), sides_.end(), side) - sides_.begin())];
    }

private:
    // A photo of more than four times the largest side is scaled to twice that side first,
    // so that the twenty-odd sides are scaled from a fraction of its pixels: twice an entry's
    // side holds all that the entry can show. Only where nothing else changes with it: a raster picture
    // without a colour key, filtered rather than sampled, the only one that large (so that
    // the choice among the sources stays).
    std::vector<TIconSource> Reduced(std::span<const TIconSource> sources, const TIconOptions& options) const {
        std::vector<TIconSource> result(sources.begin(), sources.end());
        const int bound = ReducingBound(sides_);
        const auto edge = [](const TIconSource& source) { return std::max(source.Image.Width(), source.Image.Height()); };
        // Below four times the largest side the one pass over the photo costs less.
        const auto large = [&](const TIconSource& source) { return edge(source) > 2 * bound; };
        // With a largest side of 512 the bound is 1024 and a photo counts as large above 2048. The
        // large source is itself one of those reaching the bound, so a count of one means that the
        // others are all smaller than 1024. Reduced to 1024, it is still the largest source.
        const auto reaching = [&](const TIconSource& source) { return edge(source) >= bound; };
        if (options.Scaling == scNearest || std::count_if(result.begin(), result.end(), large) != 1 ||
            std::count_if(result.begin(), result.end(), reaching) != 1)
            return result;
        TIconSource& source = *std::find_if(result.begin(), result.end(), large);
        // Filtering would mix a key colour into its neighbours, which would then no longer match
        // the key. A drawing is rendered at each side, so reducing its bitmap gains nothing.
        if (source.Extras.Drawing || source.Image.Transparent() || source.Extras.OwnTransparentColor != clNone)
            return result;
        const TSize reduced = ReducedBundlePictureSize({source.Image.Width(), source.Image.Height()}, sides_);
        // Straight pixels are preferred where the source has them, as they carry its alpha.
        // Otherwise the bitmap is sampled without a key, which the test above has ruled out.
        auto pixels = std::make_shared<const TRgbaImage>(
            source.Extras.Straight
                ? ResampleRgba(*source.Extras.Straight, reduced.Width, reduced.Height, options.Scaling, options.Light)
                : ResampleBitmap(source.Image, clNone, reduced.Width, reduced.Height, options.Scaling, options.Light));
        source = ReducedBundleSource(std::move(source), std::move(pixels));
        return result;
    }

    // Parallel lists: pictures_[i] has the side sides_[i]. The file threads read both without a
    // lock, so neither may change after construction.
    std::vector<int> sides_;
    std::vector<TRgbaImage> pictures_;
};

// An .ico file of the sides, 32-bit entries, PNG-compressed from 256 pixels on.
std::vector<std::uint8_t> IconFileOf(const TBundlePictures& pictures, std::span<const int> sides) {
    // Each side must be among those made for the bundle. The first entry that cannot be made gives
    // up the whole file, so an icon never lacks one of its sides.
    std::vector<TIconEntry> entries(sides.size());
    for (std::size_t i = 0; i < sides.size(); ++i)
        if (MakeStraightIconEntry(pictures.Of(sides[i]), sides[i] >= kLargestIconSide, entries[i]) != 0)
            throw Exception("the " + std::to_string(sides[i]) + " pixel entry cannot be made");
    std::vector<std::uint8_t> file = EncodeIconEntries(entries);
    if (file.empty()) throw Exception("the icon cannot be laid out");
    return file;
}

// The first drawing that has a text to copy.
const TScalableDrawing* FirstDrawing(std::span<const TIconSource> sources) {
    // The pointer is not owned: the sources must outlive its use. Drawings with an empty text are
    // passed over, and null means that the bundle gets neither an SVG file nor a mention of one.
    for (const TIconSource& source : sources)
        if (source.Extras.Drawing && !source.Extras.Drawing->Text().empty()) return source.Extras.Drawing.get();
    return nullptr;
}

// The src names repeat the file names that BundleFiles gives under web/ and must be changed
// together with them. They are relative, so they are resolved against the manifest's own place.
std::vector<std::uint8_t> ManifestOf(const TBundleOptions& options, bool drawing) {
    QJsonArray icons;
    const auto add = [&icons](const std::string& src, const std::string& sizes, const char* type, const char* purpose) {
        icons.append(QJsonObject{{"src", QString::fromStdString(src)},
                                 {"sizes", QString::fromStdString(sizes)},
                                 {"type", QString::fromLatin1(type)},
                                 {"purpose", QString::fromLatin1(purpose)}});
    };
    for (int side : kManifestSides)
        add("web-app-manifest-" + SizeText(side) + ".png", SizeText(side), "image/png", "any");
    add("web-app-manifest-maskable-" + SizeText(kMaskableSide) + ".png", SizeText(kMaskableSide), "image/png",
        "maskable");
    // A drawing scales freely, so its size is given as "any" instead of pixels.
    if (drawing) add("favicon.svg", "any", "image/svg+xml", "any");
    const QString name = QString::fromStdString(options.Name);
    const QString color = QString::fromStdString(ColorText(options.Background));
    const QJsonObject manifest{{"name", name},          {"short_name", name},
                               {"icons", icons},        {"theme_color", color},
                               {"background_color", color}, {"display", "standalone"}};
    return BytesOf(QJsonDocument(manifest).toJson(QJsonDocument::Indented));
}

// The links start with '/', so they hold when the contents of web/ lie at the root of the site. As
// in the manifest, the names must match those of BundleFiles.
std::vector<std::uint8_t> HeadOf(bool drawing) {
    std::string html = "<link rel=\"icon\" type=\"image/png\" href=\"/favicon-" + SizeText(kFaviconPngSide) +
                       ".png\" sizes=\"" + SizeText(kFaviconPngSide) + "\">\n";
    if (drawing) html += "<link rel=\"icon\" type=\"image/svg+xml\" href=\"/favicon.svg\">\n";
    html += "<link rel=\"shortcut icon\" href=\"/favicon.ico\">\n"
            "<link rel=\"apple-touch-icon\" sizes=\"" + SizeText(kAppleTouchSide) + "\" href=\"/apple-touch-icon.png\">\n"
            "<link rel=\"manifest\" href=\"/site.webmanifest\">\n";
    return BytesOf(html);
}

}  // namespace

// Returns the problem as text, or an empty string for a usable name. The name becomes part of
// paths such as name + ".ico", where a '/' would add a folder.
std::string CheckBundleName(const std::string& name) {
    if (name.empty()) return "the name is empty";
    if (name == "." || name == "..") return "'" + name + "' names a folder";
    if (name.find('/') != std::string::npos) return "'" + name + "' holds a '/'";
    if (name.find('\0') != std::string::npos) return "the name holds a NUL character";
    return {};
}

namespace {

// The larger of the two margins wins, so a small inset cannot push the picture into the maskable
// margin. Both BundlePictureSides and BundleFiles take the side from here, so the one made is the
// one looked up.
int MaskableInnerSide(const TBundleOptions& options) {
    return InnerSide(kMaskableSide, std::max(options.InsetPercent, kMaskableMarginPercent));
}

}  // namespace

// The order is that of first need, and pictures handed in ready-made must follow it. A side used
// by several parts is listed once and its picture shared.
std::vector<int> BundlePictureSides(const TBundleOptions& options) {
    std::vector<int> sides;
    const auto need = [&sides](int side) {
        if (std::find(sides.begin(), sides.end(), side) == sides.end()) sides.push_back(side);
    };
    if (options.Parts & bpWindows)
        for (int side : kWindowsIconSides) need(side);
    // The macOS pictures are made at their inset side and framed later: at 10 percent, 512 asks
    // for 410. Without an inset these are the plain sides, often shared with other parts.
    if (options.Parts & bpMacos)
        for (int side : kIcnsSides) need(InnerSide(side, options.InsetPercent));
    if (options.Parts & bpLinux)
        for (int side : kThemeIconSides) need(side);
    if (options.Parts & bpWeb) {
        for (int side : kFaviconSides) need(side);
        // The manifest sides are named one by one here, while other code loops over
        // kManifestSides; a further one must be added here as well.
        for (int side : {kFaviconPngSide, kAppleTouchSide, kManifestSides[0], kManifestSides[1]}) need(side);
        need(MaskableInnerSide(options));
    }
    return sides;
}

namespace {

// One file of the bundle: its path and how its bytes are made.
struct TFileJob {
    std::string Path;
    // May run on any of the threads, so whatever it refers to must live until RunFileJobs returns
    // and must not be changed meanwhile.
    std::function<std::vector<std::uint8_t>()> Make;
};

// Makes the files on several threads (the PNG files are compressed one by one otherwise),
// in the order of the jobs; the first job's exception is thrown again.
std::vector<TFolderFile> RunFileJobs(std::vector<TFileJob>& jobs) {
    // Both lists have their full size before a thread starts. Each job writes only its own slots,
    // so no lock is needed and the files keep the order of the jobs.
    std::vector<TFolderFile> files(jobs.size());
    std::vector<std::exception_ptr> failures(jobs.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        // The atomic counter hands each index to one thread only. A thread stops at the first
        // index past the end.
        for (std::size_t i = next++; i < jobs.size(); i = next++) {
            try {
                files[i] = {std::move(jobs[i].Path), jobs[i].Make()};
            } catch (...) {
                // An exception leaving a thread's function would end the program, so it is kept
                // for the caller. The remaining jobs still run.
                failures[i] = std::current_exception();
            }
        }
    };
    {
        // hardware_concurrency may return 0 when the number is unknown; the clamp then gives one
        // thread.
        const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, kMostFileThreads);
        std::vector<std::jthread> pool;
        // Counting starts at 1 because the calling thread works too: three jobs on eight threads
        // start two more. The closing brace joins them, so files and failures are complete before
        // they are read.
        for (unsigned t = 1; t < std::min<std::size_t>(threads, jobs.size()); ++t) pool.emplace_back(work);
        work();
    }
    // Searched in job order, so the same failure is reported whichever thread met its own first.
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
    return files;
}

}  // namespace

namespace {

// Lists one job per file and runs them. The jobs hold pointers and references to pictures, drawing
// and options, which is sound because RunFileJobs joins its threads before it returns.
std::vector<TFolderFile> BundleFiles(const TBundlePictures& pictures, const TScalableDrawing* drawing,
                                     const TBundleOptions& options) {
    const int maskableInner = MaskableInnerSide(options);
    const TBundlePictures* const made = &pictures;
    // Called at once with a side, this gives the job that encodes it later; the side is captured
    // by value, as the loop variable is gone by then.
    const auto png = [made](int side) { return [made, side] { return PngOf(made->Of(side)); }; };
    // Used only where drawing is not null. The text is copied byte for byte, not rendered.
    const auto copy = [drawing] {
        return [drawing] {
            const auto text = drawing->Text();
            return std::vector<std::uint8_t>(text.begin(), text.end());
        };
    };

    std::vector<TFileJob> jobs;
    const std::string& name = options.Name;
    if (options.Parts & bpWindows)
        jobs.push_back({name + ".ico", [made] { return IconFileOf(*made, kWindowsIconSides); }});
    if (options.Parts & bpMacos)
        jobs.push_back({name + ".icns", [made, inset = options.InsetPercent] {
                            std::vector<TRgbaImage> framed;
                            // Looked up by its inset side, then framed back to the full one: at 10
                            // percent, the 410 pixel picture is centred in 512.
                            for (int side : kIcnsSides) framed.push_back(Framed(made->Of(InnerSide(side, inset)), side));
                            std::vector<std::uint8_t> icns = EncodeIcnsFile(framed);
                            if (icns.empty()) throw Exception("the macOS icon cannot be made");
                            return icns;
                        }});
    if (options.Parts & bpLinux) {
        for (int side : kThemeIconSides) jobs.push_back({"hicolor/" + SizeText(side) + "/apps/" + name + ".png", png(side)});
        if (drawing) jobs.push_back({"hicolor/scalable/apps/" + name + ".svg", copy()});
    }
    if (options.Parts & bpWeb) {
        const TColor background = options.Background;
        jobs.push_back({"web/favicon.ico", [made] { return IconFileOf(*made, kFaviconSides); }});
        if (drawing) jobs.push_back({"web/favicon.svg", copy()});
        jobs.push_back({"web/favicon-" + SizeText(kFaviconPngSide) + ".png", png(kFaviconPngSide)});
        jobs.push_back({"web/apple-touch-icon.png",
                        [made, background] { return PngOf(OnBackground(made->Of(kAppleTouchSide), background)); }});
        for (int side : kManifestSides) jobs.push_back({"web/web-app-manifest-" + SizeText(side) + ".png", png(side)});
        jobs.push_back({"web/web-app-manifest-maskable-" + SizeText(kMaskableSide) + ".png",
                        [made, background, maskableInner] {
                            // Framed first, then put on the background, so that the transparent
                            // margin is filled too and the whole square is opaque.
                            return PngOf(OnBackground(Framed(made->Of(maskableInner), kMaskableSide), background));
                        }});
        jobs.push_back({"web/site.webmanifest",
                        [&options, drawing] { return ManifestOf(options, drawing != nullptr); }});
        jobs.push_back({"web/head.html", [drawing] { return HeadOf(drawing != nullptr); }});
    }
    return RunFileJobs(jobs);
}

}  // namespace

std::vector<TFolderFile> MakeIconBundle(std::span<const TIconSource> sources, const TBundleOptions& options) {
    if (sources.empty()) throw Exception("no picture given");
    // Checked before any picture is scaled, so a bad name costs no work.
    if (const std::string problem = CheckBundleName(options.Name); !problem.empty()) throw Exception(problem);
    // The drawing is sought in the sources as given, and the temporary pictures live until
    // BundleFiles has returned.
    return BundleFiles(TBundlePictures(sources, options), FirstDrawing(sources), options);
}

std::vector<TFolderFile> MakeIconBundle(TBundlePictureSet&& made, const TBundleOptions& options) {
    // A reduced picture goes back through the overload above, which checks the name and makes all
    // sides from it. If its longer side is at the bound, it is not reduced a second time.
    if (made.Reduced) {
        const TIconSource source[] = {ReducedBundleSource({}, std::move(made.Reduced))};
        return MakeIconBundle(source, options);
    }
    if (const std::string problem = CheckBundleName(options.Name); !problem.empty()) throw Exception(problem);
    // Ready-made pictures bring no drawing, so the bundle has no SVG files and its manifest and
    // head name none.
    return BundleFiles(TBundlePictures(std::move(made.Pictures), options), nullptr, options);
}

// Gives the size to reduce a photo to, or 0 x 0 when it should stay as it is. The threshold is
// that of Reduced: with a largest side of 512, a longer side of 2048 stays and 2049 becomes 1024.
// Only size and scaling are looked at; a drawing, a colour key or further sources are not known
// here.
TSize ReducedBundlePicture(TSize picture, const TBundleOptions& options) {
    const std::vector<int> sides = BundlePictureSides(options);
    if (options.Icon.Scaling == scNearest || std::max(picture.Width, picture.Height) <= 2 * ReducingBound(sides))
        return {0, 0};
    return ReducedBundlePictureSize(picture, sides);
}

}  // namespace pictavo
