// pictavo-convert: the window's conversion without a window. Loads one picture and writes
// it by the output's extension: .ico (the icon of "Save as icon"), .cur (that icon as a
// cursor), .icns (the macOS icon of its own sizes), .bmp (the working
// bitmap at its own pixel format), .tif/.tiff (the working bitmap through the TIFF
// writer, a picture with alpha as RGBA, compressed as --compression says).
//
// With --output-dir it converts many pictures in one run, on several threads, each into
// DIR/<its name>.<--format>; a picture that fails is reported and the others go on.
//
// Exit status: 0 success, 1 the input cannot be loaded, 2 usage error, 3 the output cannot
// be written (in a batch: the largest of the pictures' statuses).
// Every failure prints one line on standard error.

#include "cli/batch.h"
#include "cli/bundle.h"
#include "cli/container_options.h"
#include "cli/entry_pictures.h"
#include "cli/icon_inputs.h"
#include "cli/icon_inspection.h"
#include "cli/icon_mending.h"
#include "core/conversion.h"
#include "core/cursor_conversion.h"
#include "core/icns_conversion.h"
#include "icons/icns_file.h"
#include "core/image_loading.h"
#include "core/streamed_conversion.h"
#include "env/lang_utils.h"
#include "icons/icon_results.h"
#include "icons/png_encoder.h"
#include "pictures/picture_decoders.h"
#include "pictures/picture_kind.h"
#include "pictures/render_server.h"
#include "platform/exception.h"
#include "platform/file_writer.h"
#include "platform/system_error.h"
#include "raster/alpha_bitmap.h"
#include "raster/bitmap.h"
#include "raster/resample.h"
#include "tiff/tiff_image.h"

#include <CLI/CLI.hpp>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#ifndef PICTAVO_VERSION
#define PICTAVO_VERSION "unknown"
#endif

namespace pictavo {
namespace {

constexpr const char* kProgram = "pictavo-convert";

enum ExitCode { exOk = 0, exLoadFailed = 1, exUsage = 2, exWriteFailed = 3 };

// More threads than this gain nothing and only cost memory.
constexpr int kMaxJobs = 1024;

struct Options {
    std::string input;
    std::string output;
    // The defaults make a modern icon: every size, alpha, sharp scaling, proportions kept.
    std::string size = "all";
    bool sizeGiven = false;
    std::string colors = "32";
    std::string transparency = "alpha";
    std::string fit = "pad";
    std::string compression = "lzw:2";
    std::string scale = "lanczos";
    std::string png = "auto";
    std::string light = "linear";
    std::string palette = "adaptive";
    std::string dither = "none";
    bool overwrite = false;
    bool keepEntries = false;
    std::string entries;  // "all": every entry of each input as a PNG file (a batch of --format png)
    // The positional arguments: INPUT OUTPUT, or with outputDir the inputs of a batch.
    std::vector<std::string> files;
    std::string outputDir;
    std::string format = "ico";
    std::string hotSpot;  // X,Y of a cursor; empty: 0,0
    int jobs = 0;  // 0: one per processor
    int memoryMiB = 0;  // 0: a quarter of the machine's memory
    // With --output: the inputs after the first, each serving the sides it fits best.
    std::vector<std::string> moreInputs;
    bool listSources = false;
    TBundleRequest bundle;
};

void Fail(const std::string& message) { ReportLine(std::string(kProgram) + ": " + message); }

std::string CheckTransparency(const std::string& text) {
    TColor color;
    if (text == "off" || text == "auto" || text == "alpha" || ParseHexColor(text, color)) return {};
    return "must be off, auto, alpha or a colour RRGGBB or #RRGGBB (hexadecimal), not '" + text + "'";
}

std::string CheckCompression(const std::string& text) {
    if (text == "none" || text == "lzw" || text == "lzw:2") return {};
    if (text.size() == 8 && text.compare(0, 7, "smooth:") == 0 && text[7] >= '0' && text[7] <= '4')
        return {};
    return "must be none, lzw, lzw:2 or smooth:N with N from 0 to 4, not '" + text + "'";
}

// The sides of --size: original, all (the window's seven sides), or a list of sides from 1
// to 256, each once. Empty when the text is none of these; problem says why.
std::vector<int> SidesOf(const std::string& size, std::string* problem = nullptr) {
    if (size == "original") return {0};
    if (size == "all") return {std::begin(kAllIconSides), std::end(kAllIconSides)};
    if (size == "windows") return {std::begin(kWindowsIconSides), std::end(kWindowsIconSides)};
    std::vector<int> sides;
    std::size_t start = 0;
    while (start <= size.size()) {
        const std::size_t end = std::min(size.find(',', start), size.size());
        const std::string item = size.substr(start, end - start);
        const bool digits = !item.empty() && item.size() <= 3 &&
                            std::all_of(item.begin(), item.end(), [](unsigned char c) { return std::isdigit(c); });
        const int side = digits ? std::stoi(item) : 0;
        if (side < 1 || side > 256) {
            if (problem) *problem = "'" + item + "' is not a side from 1 to 256";
            return {};
        }
        if (std::find(sides.begin(), sides.end(), side) != sides.end()) {
            if (problem) *problem = std::to_string(side) + " is listed twice";
            return {};
        }
        sides.push_back(side);
        start = end + 1;
    }
    return sides;
}

std::string CheckSize(const std::string& text) {
    std::string problem;
    if (!SidesOf(text, &problem).empty()) return {};
    return "must be original, all, windows, a side N from 1 to 256 or a list N,N,... of sides" +
           (problem.empty() ? std::string() : " (" + problem + ")") + ", not '" + text + "'";
}

TColorFormat ColorFormatOf(const std::string& colors) {
    if (colors == "16") return cf16Colors;
    if (colors == "24") return cf24Bit;
    if (colors == "32") return cf32Bit;
    return cf256Colors;
}

TScaling ScalingOf(const std::string& scale) {
    if (scale == "box") return scBox;
    if (scale == "lanczos") return scLanczos;
    return scNearest;
}

TPngEntries PngEntriesOf(const std::string& png) {
    if (png == "never") return peNever;
    if (png == "always") return peAlways;
    return peAuto;
}

// A PNG file holds one picture: without --size, the picture at its own size.
std::string PictureSize(const Options& options) {
    if (!options.sizeGiven && LowerExtension(options.output) == ".png") return "original";
    return options.size;
}

TIconOptions IconOptionsOf(const Options& options, TTransparencyChoice choice) {
    return {SidesOf(PictureSize(options)), ColorFormatOf(options.colors), ScalingOf(options.scale),
            PngEntriesOf(options.png), choice, options.fit == "stretch" ? fiStretch : fiPad,
            options.light == "srgb" ? liSrgb : liLinear, options.palette == "fixed" ? paFixed : paAdaptive,
            options.dither == "diffusion" ? diDiffusion : diNone};
}

// The exit status of a container's result, with the line that says why it failed.
int IconWritten(std::int32_t result, const Options& options) {
    if (result > 0) return exOk;
    const int osError = errno;
    std::string message = "cannot write " + options.output + ": " + IconResultText(result);
    if (result == icoCreateFailed || result == icoWriteFailed) message += " (" + SystemErrorText(osError) + ")";
    Fail(message);
    return exWriteFailed;
}

// The .ico, .cur and .icns outputs; an icon of several sources takes each entry from the best.
int WriteIcon(std::span<const TIconSource> sources, const Options& options, const TIconOptions& icon) {
    const TBitmap& image = sources.front().Image;
    const TPictureExtras& extras = sources.front().Extras;
    const std::string ext = LowerExtension(options.output);
    TPicturePoint hotSpot;
    if (!options.hotSpot.empty()) ParseHotSpot(options.hotSpot, hotSpot);
    if (ext == ".cur" && !IsInsidePicture(image, hotSpot)) {
        Fail("cannot write " + options.output + ": the hot spot " + options.hotSpot + " lies outside " + options.input +
             " (" + std::to_string(image.Width()) + " x " + std::to_string(image.Height()) + " pixels)");
        return exUsage;
    }
    // No entry is larger than an icon's directory can name.
    if (const TSize own = OversizedEntry(image, extras, icon); own.Width > 0 && ext != ".icns") {
        Fail("cannot write " + options.output + ": " + options.input + " is " + std::to_string(own.Width) + " x " +
             std::to_string(own.Height) + " pixels, larger than an icon entry (" + std::to_string(kLargestIconSide) +
             " x " + std::to_string(kLargestIconSide) + "); give --size all or sides up to " +
             std::to_string(kLargestIconSide));
        return exUsage;
    }
    if (options.listSources) PrintSourceChoices(sources, ext == ".icns" ? std::span<const int>(kIcnsSides) : icon.Sides);
    const QString name = QFile::decodeName(QByteArray::fromStdString(options.output));
    const std::int32_t result = ext == ".cur"    ? ConvertToCursorFile(image, extras, name, icon, hotSpot)
                                : ext == ".icns" ? ConvertToIcnsFile(sources, name, icon)
                                                 : ConvertToIconFile(sources, name, icon);
    return IconWritten(result, options);
}

// Writes blocks like the icon: an existing file is replaced only by a complete new one.
int WriteBlocks(std::span<const std::span<const std::uint8_t>> blocks, const Options& options) {
    const TWriteResult result = WriteFileReplacing(options.output, blocks);
    if (result.Status == wsWritten) return exOk;
    Fail("cannot write " + options.output + ": " +
         (result.Status == wsCreateFailed ? "the file cannot be created" : "writing the file failed") + " (" +
         SystemErrorText(result.Error) + ")");
    return exWriteFailed;
}

int WriteBytes(std::span<const std::uint8_t> bytes, const Options& options) {
    const std::span<const std::uint8_t> blocks[] = {bytes};
    return WriteBlocks(blocks, options);
}

// The icon's 32-bit picture of one side as a PNG file: the pixels and alpha the 32-bit entry
// of that side holds.
int WritePng(const TBitmap& image, const TPictureExtras& extras, const Options& options, TIconOptions icon) {
    icon.Format = cf32Bit;
    const TBitmap entry = MakeIconEntryBitmap(image, extras, icon.Sides.front(), icon);
    const std::vector<std::uint8_t> png = EncodePng(StraightRgbaOfBitmap(entry));
    if (png.empty()) {
        Fail("cannot write " + options.output + ": the picture cannot be encoded as PNG");
        return exWriteFailed;
    }
    return WriteBytes(png, options);
}

int WriteBitmap(const TBitmap& image, const Options& options) {
    const TBitmapFile file(image);
    return WriteBlocks(file.Blocks(), options);
}

// The TIFF file is made in memory and then written like the others, or, smoothed, by the
// TIFF writer itself through the same replacing writer, so that a failure keeps the file
// that was there. A picture with alpha is written from its straight pixels, as RGBA.
int WriteTiff(const TBitmap& image, const TPictureExtras& extras, const Options& options) {
    TTiffImage tiff;
    tiff.Assign(image);
    tiff.SetStraightPixels(extras.Straight);
    tiff.SetPrediction(options.compression == "lzw:2");
    if (options.compression.rfind("smooth:", 0) == 0) {
        tiff.SaveToTifFileSLZW(options.output, options.compression[7] - '0');
        return exOk;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    tiff.SaveTiffToStream(&buffer, options.compression != "none");
    return WriteBytes({reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())}, options);
}

// A slip of the command line that would lose a picture: the output is the input itself
// (by its name or a link), or a PNG output would replace a picture that --overwrite does
// not give away. Empty when there is none.
std::string CheckOutputSlip(const Options& options) {
    if (IsSameFile(options.input, options.output)) return "that is the input itself";
    if (options.overwrite || LowerExtension(options.output) != ".png") return {};
    const TPictureKind kind = PictureKindOf(ReadFilePrefix(options.output).Bytes);
    switch (kind) {
    case TPictureKind::Png:
    case TPictureKind::Jpeg:
    case TPictureKind::Gif:
    case TPictureKind::Webp:
    case TPictureKind::Svg:
        return "it is a " + std::string(PictureKindName(kind)) + " picture already (give --overwrite to replace it)";
    default: return {};
    }
}

// Why the options cannot make an output of extension ext, before any picture is loaded;
// empty when they can.
std::string CheckOutputOptions(const Options& options, const std::string& ext) {
    if (ext == ".png" && options.sizeGiven && SidesOf(options.size).size() != 1)
        return "a PNG file holds one size (--size original or one side)";
    return CheckContainerOptions(ext, options.sizeGiven, options.colors, !options.hotSpot.empty());
}

int Run(const Options& options) {
    if (options.input.empty()) {
        Fail("no input file given (see --help)");
        return exUsage;
    }
    const std::string ext = LowerExtension(options.output);
    const bool tiff = ext == ".tif" || ext == ".tiff";
    const bool icon = ext == ".ico" || ext == ".cur" || ext == ".icns";
    if (!icon && ext != ".png" && ext != ".bmp" && !tiff) {
        Fail("cannot write " + options.output +
             ": unknown output format (use .ico, .cur, .icns, .png, .bmp, .tif or .tiff)");
        return exUsage;
    }
    if (const std::string problem = CheckOutputOptions(options, ext); !problem.empty()) {
        Fail("cannot write " + options.output + ": " + problem);
        return exUsage;
    }

    if (const std::string slip = CheckOutputSlip(options); !slip.empty()) {
        Fail("cannot write " + options.output + ": " + slip);
        return exUsage;
    }

    if (!options.moreInputs.empty() && options.keepEntries) {
        Fail("cannot write " + options.output + ": --keep-entries mends one icon (give one input)");
        return exUsage;
    }
    if (!options.moreInputs.empty() && ext != ".ico" && ext != ".icns") {
        Fail("cannot write " + options.output + ": several inputs make an icon (.ico or .icns)");
        return exUsage;
    }
    for (const std::string& input : options.moreInputs)
        if (IsSameFile(input, options.output)) {
            Fail("cannot write " + options.output + ": that is the input " + input);
            return exUsage;
        }

    TColor color = clNone;
    const TTransparencyChoice choice = TransparencyChoiceOf(options.transparency, color);
    std::vector<std::string> inputs{options.input};
    inputs.insert(inputs.end(), options.moreInputs.begin(), options.moreInputs.end());
    // An icon of one picture is made from its rows as they are decoded where the picture allows it.
    if ((ext == ".ico" || ext == ".icns") && options.moreInputs.empty() && !options.keepEntries &&
        !options.listSources) {
        try {
            std::int32_t streamed = 0;
            const auto convert = ext == ".ico" ? ConvertStreamedToIconFile : ConvertStreamedToIcnsFile;
            if (convert(QFile::decodeName(QByteArray::fromStdString(options.input)),
                        QFile::decodeName(QByteArray::fromStdString(options.output)), IconOptionsOf(options, choice),
                        color, streamed))
                return IconWritten(streamed, options);
        } catch (const std::exception& e) {
            // The decoder's own message, as loading the picture gives it.
            const std::string message = e.what();
            Fail(message.find(options.input) != std::string::npos ? message : options.input + ": " + message);
            return exLoadFailed;
        }
    }
    std::vector<TIconSource> sources;
    if (const std::string problem = LoadIconSources(inputs, choice, color, sources); !problem.empty()) {
        Fail(problem);
        return exLoadFailed;
    }
    const TBitmap& image = sources.front().Image;
    const TPictureExtras& extras = sources.front().Extras;

    if (options.keepEntries)
        return WriteMendedIcon(image, extras, options.input, options.output, IconOptionsOf(options, choice));
    if (icon) return WriteIcon(sources, options, IconOptionsOf(options, choice));
    if (ext == ".png") return WritePng(image, extras, options, IconOptionsOf(options, choice));
    if (ext == ".bmp") return WriteBitmap(image, options);
    return WriteTiff(image, extras, options);
}

// Every path of one picture, also an unexpected error while writing, ends in an exit
// status: a batch runs this on several threads at once.
int ConvertPicture(const Options& options) {
    try {
        return Run(options);
    } catch (const std::exception& e) {
        Fail("cannot write " + options.output + ": " + e.what());
        return exWriteFailed;
    }
}

// Which form the command line has, from the positional arguments and the batch options.
// Fills input and output for the one-picture form. An empty text when the form is sound.
std::string CheckForm(Options& options, bool batch, bool formatGiven, bool jobsGiven, bool memoryGiven) {
    if (!batch) {
        if (formatGiven) return "--format needs --output-dir (see --help)";
        if (jobsGiven) return "--jobs needs --output-dir (see --help)";
        if (memoryGiven) return "--memory needs --output-dir (see --help)";
        if (options.files.empty()) return "no input file given (see --help)";
        if (options.files.size() == 1) return "no output file given for " + options.files[0] + " (see --help)";
        if (options.files.size() > 2) return "several pictures need --output-dir DIR instead of an output file (see --help)";
        options.input = options.files[0];
        options.output = options.files[1];
        return {};
    }
    if (options.outputDir.empty()) return "--output-dir needs the name of a folder";
    if (options.files.empty()) return "no input file given (see --help)";
    return {};
}

// The forms of --output FILE and --bundle DIR, each with its inputs as the positional
// arguments. Fills the inputs; an empty text when the form is sound.
std::string CheckInputsForm(Options& options, bool batch, bool bundle, bool output, bool otherGiven) {
    if (batch) return std::string(bundle ? "--bundle" : "--output") + " and --output-dir are two forms (see --help)";
    if (bundle && output) return "--bundle writes its own files: give no --output (see --help)";
    if (otherGiven) return "--format and --jobs need --output-dir (see --help)";
    if (options.files.empty()) return "no input file given (see --help)";
    if (bundle) {
        options.bundle.Inputs = options.files;
        return {};
    }
    options.input = options.files.front();
    options.moreInputs.assign(options.files.begin() + 1, options.files.end());
    return {};
}

int RunBatch(Options options) {
    if (const std::string problem = CheckOutputOptions(options, "." + options.format); !problem.empty()) {
        Fail("cannot write ." + options.format + " files: " + problem);
        return exUsage;
    }
    std::vector<TBatchJob> jobs;
    const std::vector<std::string> problems = PlanBatchJobs(options.files, options.outputDir, options.format, jobs);
    if (!problems.empty()) {
        for (const std::string& problem : problems) Fail(problem);
        return exUsage;
    }
    if (const std::string error = MakeOutputFolder(options.outputDir); !error.empty()) {
        Fail(error);
        return exWriteFailed;
    }
    options.files.clear();  // each job takes a copy of the rest
    const int cores = AvailableCores();
    const int threads = options.jobs > 0 ? options.jobs : cores;
    // The pictures converted at once share the processors with the scaling of each.
    SetResampleThreadLimit(cores / std::max(1, std::min(threads, int(jobs.size()))));
    // Each picture's need, from its header, keeps the pictures converted at once within memory.
    TColor chosen = clNone;
    TIconOptions icon = IconOptionsOf(options, TransparencyChoiceOf(options.transparency, chosen));
    const bool icns = options.format == "icns";
    if (options.format != "ico" && !icns) icon.Sides = {0};  // the whole picture
    const TBatchMemory memory{options.memoryMiB > 0 ? std::uint64_t(options.memoryMiB) << 20 : DefaultBatchMemory(),
                              [&icon, chosen, icns](const TBatchJob& job) {
                                  return IconConversionBytes(QFile::decodeName(QByteArray::fromStdString(job.Input)),
                                                             icon, chosen, icns);
                              }};
    const TBatchResult result =
        RunBatchJobs(jobs, threads, [&options](const TBatchJob& job) {
            Options one = options;
            one.input = job.Input;
            one.output = job.Output;
            if (!options.entries.empty())
                return WriteEntryPictures(job.Input, job.Output.substr(0, job.Output.size() - 4), options.overwrite);
            return ConvertPicture(one);
        }, memory);
    if (result.StopSignal != 0) {
        Fail("interrupted: " + std::to_string(result.NotDone) + " of " + std::to_string(jobs.size()) +
             " pictures not converted");
        EndBySignal(result.StopSignal);
    }
    return result.Status;
}

}  // namespace
}  // namespace pictavo

int main(int argc, char** argv) {
    using namespace pictavo;
    StartRenderServer();  // while this process has one thread
    PrepareFileWrites();
    // The decoders' messages come in the user's language, from the window's catalogs.
    InitTranslation(QStringLiteral("Ostrevo-Soft"), QString(), StandardTranslationDomains());
    Options options;
    CLI::App app{"Turns one picture (BMP, GIF, JPEG, PNG, TIFF, WebP, SVG/SVGZ, or an icon: ICO, CUR, ICNS,\n"
                 "the icons of an EXE/DLL) into a Windows icon file.\n"
                 "The output's extension decides what is written: .ico the icon, .cur the icon as a cursor\n"
                 "(its hot spot at --hotspot), .icns a macOS icon (16 to 1024 pixels), .png the icon's\n"
                 "32-bit picture of one size, .bmp the picture as a Windows bitmap at its own\n"
                 "pixel format, .tif/.tiff a TIFF file (with alpha when the picture has it). The input's\n"
                 "format comes from its extension, or from its first bytes when the extension is missing,\n"
                 "unknown or another format's.\n"
                 "--size, --colors, --transparency, --scale, --light, --palette, --dither, --fit and --png\n"
                 "shape the icon and its PNG picture; --compression the TIFF file.\n"
                 "With --output-dir it converts every INPUT into DIR/<INPUT's name without extension>.<format>,\n"
                 "each with the same options, on N threads at once.",
                 kProgram};
    app.add_option("FILES", options.files,
                   "INPUT OUTPUT: the picture to convert and the file to write (.ico, .cur, .icns, .png, .bmp,\n"
                   ".tif, .tiff);\n"
                   "with --output-dir: the pictures to convert (INPUT...)");
    CLI::Option* const sizeOption =
        app.add_option("--size", options.size,
                       "Icon side in pixels: all (16, 24, 32, 48, 64, 128 and 256 in one file; a .png output\n"
                       "is the picture's own size unless --size is given); windows (256, 96, 72, 64, 60, 48,\n"
                       "40, 36, 32, 30, 24, 20 and 16, the sizes Windows shows); original keeps the picture's\n"
                       "size (at most 256 x 256 for an icon); N from 1 to 256; or a list N,N,... (each 1\n"
                       "to 256, once), one entry per side")
            ->check(CLI::Validator(CheckSize, "original|all|windows|N[,N...]"))
            ->capture_default_str();
    app.add_option("--colors", options.colors, "Icon colours: 32 (24-bit with alpha), 24 (24-bit colour), 256 or 16")
        ->check(CLI::IsMember({"16", "256", "24", "32"}))
        ->capture_default_str();
    app.add_option("--scale", options.scale,
                   "Scaling to the icon's sides: lanczos (Lanczos-3), box (area average) or nearest (pixels)")
        ->check(CLI::IsMember({"nearest", "box", "lanczos"}))
        ->capture_default_str();
    app.add_option("--light", options.light,
                   "What box, lanczos and the drawing of an SVG average: linear (light itself; exact, but thin dark lines fade at\n"
                   "small sizes) or srgb (the stored values, as most programs scale; lines keep their weight)")
        ->check(CLI::IsMember({"linear", "srgb"}))
        ->capture_default_str();
    app.add_option("--palette", options.palette,
                   "Colour table of 16 and 256-colour icons: adaptive (chosen for each entry's own colours)\n"
                   "or fixed (the standard table of the depth, as the window writes)")
        ->check(CLI::IsMember({"adaptive", "fixed"}))
        ->capture_default_str();
    app.add_option("--dither", options.dither,
                   "16 and 256-colour icons: none (each pixel its nearest colour; flat areas stay flat) or\n"
                   "diffusion (Floyd-Steinberg error diffusion: smoother gradients, with grain)")
        ->check(CLI::IsMember({"none", "diffusion"}))
        ->capture_default_str();
    app.add_option("--png", options.png,
                   "PNG-compressed 32-bit entries: auto (those of 256 pixels), never or always")
        ->check(CLI::IsMember({"auto", "never", "always"}))
        ->capture_default_str();
    app.add_option("--transparency", options.transparency,
                   "alpha (the picture's own: its alpha channel or its one transparent colour; an opaque\n"
                   "picture stays opaque), auto (the picture's own, else the colour of its bottom-left\n"
                   "pixel), off, or RRGGBB / #RRGGBB (that colour)")
        ->check(CLI::Validator(CheckTransparency, "alpha|auto|off|RRGGBB"))
        ->capture_default_str();
    app.add_option("--fit", options.fit,
                   "A picture that is not square: pad (centred at its proportions, the margin transparent,\n"
                   "white with --transparency off) or stretch (to the square)")
        ->check(CLI::IsMember({"pad", "stretch"}))
        ->capture_default_str();
    app.add_flag("--keep-entries", options.keepEntries,
                 "With an icon or cursor INPUT and an .ico OUTPUT: keep every sound entry byte for byte\n"
                 "under a rebuilt directory and add the sides of --size it lacks, made from its best entry");
    app.add_option("--hotspot", options.hotSpot,
                   "X,Y: a cursor's hot spot, in the picture's pixels from its top-left corner, scaled into\n"
                   "each entry (default 0,0)")
        ->check(CLI::Validator(CheckHotSpot, "X,Y"));
    app.add_flag("--overwrite", options.overwrite, "Replace an existing PNG, JPEG, GIF, WebP or SVG picture with a .png output");
    app.add_option("--compression", options.compression,
                   "TIFF compression: none, lzw, lzw:2 (LZW with horizontal differencing of 8-bit\n"
                   "samples, as tiffcp -c lzw:2 writes) or smooth:N (lossy LZW, N 0 to 4)")
        ->check(CLI::Validator(CheckCompression, "none|lzw|lzw:2|smooth:N"))
        ->capture_default_str();
    CLI::Option* const outputOption = app.add_option(
        "--output", options.output,
        "The icon to write of every INPUT: each entry from the input of exactly its side, else a\n"
        "drawing, else the smallest larger picture, else the largest");
    app.add_flag("--list-sources", options.listSources, "Print which input makes each entry");
    CLI::Option* const bundleOption = app.add_option(
        "--bundle", options.bundle.Folder,
        "Write every platform's icons of the INPUTs into the folder DIR, complete or not at all\n"
        "(an existing folder with files in it only with --overwrite, then replaced as a whole)");
    CLI::Option* const bundleExtras[] = {
        app.add_option("--name", options.bundle.Name, "Base name of the bundle's files (default: the first INPUT's)"),
        app.add_option("--only", options.bundle.Only, "The bundle's parts: windows, macos, linux, web, comma-separated")
            ->check(CLI::Validator(CheckBundleParts, "windows,macos,linux,web")),
        app.add_option("--background", options.bundle.Background,
                       "Colour RRGGBB under the bundle's opaque pictures (apple-touch-icon, maskable)")
            ->check(CLI::Validator(
                [](const std::string& text) {
                    TColor color;
                    return ParseHexColor(text, color) ? std::string()
                                                       : "must be a colour RRGGBB or #RRGGBB, not '" + text + "'";
                },
                "RRGGBB"))
            ->capture_default_str(),
        app.add_option("--inset", options.bundle.InsetPercent,
                       "Margin in percent of the side on each edge of the macOS and maskable pictures")
            ->check(CLI::Range(0, kLargestInsetPercent)),
    };
    CLI::Option* const outputDirOption =
        app.add_option("--output-dir", options.outputDir, "Folder for the outputs of several INPUTs; created when missing");
    CLI::Option* const formatOption =
        app.add_option("--format", options.format,
                           "What each output of --output-dir is: ico, cur, icns, png (one size), bmp or tif")
            ->check(CLI::IsMember({"ico", "cur", "icns", "png", "bmp", "tif"}))
            ->capture_default_str();
    CLI::Option* const jobsOption =
        app.add_option("--jobs", options.jobs, "Pictures converted at once with --output-dir (default: one per processor)")
            ->check(CLI::Range(1, kMaxJobs));
    CLI::Option* const memoryOption =
        app.add_option("--memory", options.memoryMiB,
                       "MiB the pictures converted at once with --output-dir may take together (default: a quarter "
                       "of the machine's memory)")
            ->check(CLI::Range(1, 1 << 24));
    CLI::Option* const entriesOption =
        app.add_option("--entries", options.entries,
                       "all: with --output-dir and --format png, every entry of each icon, cursor, ICNS file or\n"
                       "program INPUT as DIR/<INPUT's name>-WxH-BITS.png")
            ->check(CLI::IsMember({"all"}));
    bool list = false, check = false, json = false;
    app.add_flag("--list", list, "List the entries of each icon or cursor FILE (no output is written)");
    app.add_flag("--check", check, "Report what is wrong with each icon or cursor FILE (exit status 4 when anything is)");
    app.add_flag("--json", json, "With --list or --check: one JSON document on standard output");
    app.footer("Exit status: 0 written, 1 the input cannot be loaded, 2 usage error (also an output that\n"
               "would replace the input or, without --overwrite, a picture, and a picture too large for\n"
               "--size original), 3 the output cannot be written. With --output-dir: 3 when some output\n"
               "could not be written, else 2 when some picture was too large, else 1 when some input\n"
               "could not be loaded. --list and --check: 1 when some file could not be read, else\n"
               "--check 4 when it found anything, else 0.");
    app.set_version_flag("--version", std::string(kProgram) + " " + PICTAVO_VERSION);
    // CLI11's own usage line knows one form only: the help opens with one usage block of
    // both, then the description, the options and the exit statuses.
    app.formatter_fn([layout = CLI::Formatter()](const CLI::App* self, const std::string&, CLI::AppFormatMode) {
        const std::string name(kProgram);
        return "Usage: " + name + " [OPTIONS] INPUT OUTPUT\n" + "       " + name +
               " [OPTIONS] INPUT... --output FILE [--list-sources]\n" + "       " + name +
               " [OPTIONS] INPUT... --bundle DIR [--name NAME] [--only PARTS] [--inset PERCENT]\n" + "       " + name +
               " [OPTIONS] INPUT... --output-dir DIR [--format ico|cur|icns|png|bmp|tif] [--jobs N] [--memory MIB]\n" + "       " + name +
               " --list|--check [--json] FILE...\n\n" +
               layout.make_description(self) + layout.make_positionals(self) +
               layout.make_groups(self, CLI::AppFormatMode::Normal) + "\n" + layout.make_footer(self);
    });

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return exOk;
    } catch (const CLI::CallForVersion& e) {
        std::printf("%s\n", e.what());
        return exOk;
    } catch (const CLI::ParseError& e) {
        Fail(std::string(e.what()) + " (see --help)");
        return exUsage;
    }

    if (list || check || json) {
        if (list == check) {
            Fail(list ? "--list and --check go one at a time (see --help)" : "--json needs --list or --check (see --help)");
            return exUsage;
        }
        if (options.files.empty()) {
            Fail("no input file given (see --help)");
            return exUsage;
        }
        return list ? ListIcons(options.files, json) : CheckIcons(options.files, json);
    }
    options.sizeGiven = sizeOption->count() > 0;
    const bool batch = outputDirOption->count() > 0;
    const bool bundle = bundleOption->count() > 0;
    for (CLI::Option* const extra : bundleExtras)
        if (!bundle && extra->count() > 0) {
            Fail(extra->get_name() + " needs --bundle DIR (see --help)");
            return exUsage;
        }
    if (batch && options.listSources) {
        Fail("--list-sources needs an icon output or --bundle (see --help)");
        return exUsage;
    }
    if (bundle || outputOption->count() > 0) {
        if (const std::string error = CheckInputsForm(options, batch, bundle, outputOption->count() > 0,
                                                      formatOption->count() > 0 || jobsOption->count() > 0 ||
                                                          memoryOption->count() > 0);
            !error.empty()) {
            Fail(error);
            return exUsage;
        }
        if (!bundle) return ConvertPicture(options);
        // The bundle's sizes and formats are each platform's own.
        for (const char* name : {"--size", "--colors", "--png", "--hotspot", "--compression"})
            if (app.get_option(name)->count() > 0) {
                Fail(std::string(name) + " does not apply to --bundle: its files hold each platform's sizes as 32-bit "
                     "pictures (see --help)");
                return exUsage;
            }
        options.bundle.Replace = options.overwrite;
        options.bundle.ListSources = options.listSources;
        options.bundle.Transparency = options.transparency;
        options.bundle.Icon = IconOptionsOf(options, tcAlpha);
        return RunBundle(options.bundle);
    }
    if (const std::string error = CheckForm(options, batch, formatOption->count() > 0, jobsOption->count() > 0,
                                            memoryOption->count() > 0);
        !error.empty()) {
        Fail(error);
        return exUsage;
    }
    if (entriesOption->count() > 0 && (!batch || options.format != "png")) {
        Fail("--entries all needs --output-dir DIR and --format png (see --help)");
        return exUsage;
    }
    return batch ? RunBatch(std::move(options)) : ConvertPicture(options);
}
