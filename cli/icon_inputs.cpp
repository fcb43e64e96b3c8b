/*
 * Turns the command line's colour and transparency texts into values, loads input files into icon
 * sources with that choice applied, and prints which source serves which side. The loaders report
 * failure as a returned line, empty on success, and turn exceptions thrown while an image is
 * loaded into such a line.
 */
#include "cli/icon_inputs.h"

#include "core/conversion.h"
#include "core/image_loading.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cctype>
#include <cstdio>
#include <exception>

namespace pictavo {

bool ParseHexColor(std::string text, TColor& color) {
    if (!text.empty() && text[0] == '#') text.erase(0, 1);
    if (text.size() != 6) return false;
    unsigned value = 0;
    for (char c : text) {
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                          : (c >= 'a' && c <= 'f')                   ? c - 'a' + 10
                          : (c >= 'A' && c <= 'F')                   ? c - 'A' + 10
                                                                     : -1;
        if (digit < 0) return false;
        value = value * 16 + unsigned(digit);
    }
    // "#ff8000" gives the value 0xff8000: the shift by 16 leaves 255, the shift by 8 leaves
    // 0xff80, which the cast cuts to 128, and the lowest byte is 0. Color is untouched on every
    // failure.
    color = RGB(std::uint8_t(value >> 16), std::uint8_t(value >> 8), std::uint8_t(value));
    return true;
}

TTransparencyChoice TransparencyChoiceOf(const std::string& text, TColor& color) {
    color = clNone;
    if (text == "off") return tcOff;
    if (text == "alpha") return tcAlpha;
    // Any text that is no colour ends as tcAuto, not only "auto", so a misspelt word is not
    // reported here. Color stays clNone unless the result is tcSelect.
    if (ParseHexColor(text, color)) return tcSelect;
    return tcAuto;
}

std::string LoadIconSource(const std::string& file, TTransparencyChoice choice, TColor color, TIconSource& source) {
    source = TIconSource{file, {}, {}};
    try {
        const TImageLoadResult loaded =
            LoadImageInto(QFile::decodeName(QByteArray::fromStdString(file)), source.Image, &source.Extras);
        // The window's two messages, on one line.
        if (!loaded.Loaded()) return QString(loaded.Message).replace(QStringLiteral("\r\n"), QStringLiteral(" ")).toStdString();
    } catch (const std::exception& e) {
        // A decoder's own message for a damaged or unreadable file, named once.
        const std::string message = e.what();
        return message.find(file) != std::string::npos ? message : file + ": " + message;
    }
    ApplyTransparencyChoice(source.Image, choice, color, source.Extras);
    return {};
}

std::string LoadIconSources(std::span<const std::string> files, TTransparencyChoice choice, TColor color,
                            std::vector<TIconSource>& sources) {
    // The vector gets its full size first, so that sources[i] belongs to files[i]. On a failure it
    // is emptied, and no partly loaded set reaches the caller.
    sources.assign(files.size(), {});
    for (std::size_t i = 0; i < files.size(); ++i)
        if (std::string problem = LoadIconSource(files[i], choice, color, sources[i]); !problem.empty()) {
            sources.clear();
            return problem;
        }
    return {};
}

void PrintSourceChoices(std::span<const TIconSource> sources, std::span<const int> sides) {
    for (int side : sides) {
        const std::string how = SourceChoiceText(sources, ChooseIconSource(sources, side));
        if (side == 0) std::printf("own size: %s\n", how.c_str());
        else std::printf("%d x %d: %s\n", side, side, how.c_str());
    }
    // Flushing puts these lines out before later error messages, and keeps them if a signal ends
    // the program.
    std::fflush(stdout);
}

}  // namespace pictavo
