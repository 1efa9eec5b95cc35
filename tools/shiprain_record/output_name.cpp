// The output's name taken apart: its format, its folder, and a PNG
// frame-number pattern. Nothing here touches a file.
#include "output_name.h"

#include <cctype>
#include <filesystem>

#include "util/printable_text.h"

namespace {

// A lone "-" as the whole argument names standard output, which is then recorded as YUV4MPEG2
// whatever else the options say.
constexpr const char* STDOUT_NAME = "-";
constexpr char PATTERN_MARK = '%';
// The widest zero padding a %0Nd pattern may ask for.
constexpr int MAX_PATTERN_DIGITS = 9;

struct Extension {
    const char* text;
    OutputFormat format;
};
// Matched against the lowercased extension, so "CLIP.GIF" is a GIF; a .png name with a '%' later
// becomes a sequence.
constexpr Extension EXTENSIONS[] = {{".gif", OutputFormat::gif}, {".webp", OutputFormat::webp},
                                    {".png", OutputFormat::png}, {".y4m", OutputFormat::y4m},
                                    {".mp4", OutputFormat::mp4}, {".webm", OutputFormat::webm}};

std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string shown(const std::string& text) {
    return "'" + printable(text) + "'";
}

// Takes the file name's one conversion apart; false when the name holds
// anything else printf would read ("%s", "%5d", "%n", a second "%d", a
// lone '%').
bool parse_pattern(const std::string& folder_part, const std::string& file_name, OutputName& name) {
    // The folder part opens the literal so the prefix carries the whole directory: "out/f%03d.png"
    // gives prefix "out/f", digits 3 and suffix ".png".
    std::string literal = folder_part;
    bool converted = false;
    for (std::size_t i = 0; i < file_name.size(); ++i) {
        if (file_name[i] != PATTERN_MARK) {
            literal += file_name[i];
            continue;
        }
        // "%%" is kept as one percent sign, as printf would print it.
        if (i + 1 < file_name.size() && file_name[i + 1] == PATTERN_MARK) {
            literal += PATTERN_MARK;
            ++i;
            continue;
        }
        // %d, or %0Nd with N from 1 to 9.
        std::size_t j = i + 1;
        int digits = 0;
        // The form takes '0', a nonzero digit and 'd': "%03d" sets digits to 3 and leaves j on the
        // 'd'. "%00d" and "%010d" skip this branch, and the 'd' check below then refuses them.
        if (j + 2 < file_name.size() && file_name[j] == '0' &&
            std::isdigit(static_cast<unsigned char>(file_name[j + 1])) != 0 &&
            file_name[j + 1] != '0' && file_name[j + 2] == 'd') {
            digits = file_name[j + 1] - '0';
            j += 2;
        }
        // A second conversion, or any character other than 'd' where the conversion should end,
        // refuses the whole name.
        if (converted || j >= file_name.size() || file_name[j] != 'd' ||
            digits > MAX_PATTERN_DIGITS) {
            return false;
        }
        converted = true;
        // The text gathered so far becomes the prefix, and the literal starts again to collect the
        // suffix.
        name.prefix = literal;
        name.digits = digits;
        literal.clear();
        i = j;
    }
    name.suffix = literal;
    // A name whose only percent signs were "%%" has no conversion and is refused.
    return converted;
}

}  // namespace

bool parse_output_name(const std::string& path, OutputName& name, std::string& error) {
    name = OutputName{};
    name.path = path;
    if (path == STDOUT_NAME) {
        name.format = OutputFormat::y4m;
        name.to_stdout = true;
        return true;
    }
    const std::filesystem::path as_path(path);
    const std::string extension = lower(as_path.extension().string());
    bool known = false;
    for (const Extension& entry : EXTENSIONS) {
        if (extension == entry.text) {
            name.format = entry.format;
            known = true;
        }
    }
    // A name with no stem before the extension is refused as well as an unknown extension.
    if (!known || as_path.stem().empty()) {
        error = "cannot tell the format of " + shown(path) +
                ": the name ends in .gif, .webp, .png, .y4m, .mp4 or .webm (or is - for "
                "standard output)";
        return false;
    }
    const std::string folder = as_path.parent_path().string();
    // A bare file name is written into the current folder.
    name.folder = folder.empty() ? "." : folder;

    const std::string file_name = as_path.filename().string();
    if (name.format == OutputFormat::png && file_name.find(PATTERN_MARK) != std::string::npos) {
        // Only the file name is parsed; a '%' in the folder part is copied unchanged into the
        // prefix.
        const std::string folder_part = path.substr(0, path.size() - file_name.size());
        if (!parse_pattern(folder_part, file_name, name)) {
            error = "the name " + shown(path) +
                    " is no frame-number pattern: one %d or %0Nd (N from 1 to 9) is wanted, "
                    "and %% for a percent sign";
            return false;
        }
        name.format = OutputFormat::png_sequence;
    }
    return true;
}

std::string sequence_file_name(const OutputName& name, long index) {
    std::string number = std::to_string(index);
    // Padding only adds zeros: index 7 with digits 3 gives "007", while 1234 stays "1234".
    if (static_cast<int>(number.size()) < name.digits)
        number.insert(0, static_cast<std::size_t>(name.digits) - number.size(), '0');
    return name.prefix + number + name.suffix;
}

const char* format_name(OutputFormat format) {
    switch (format) {
        case OutputFormat::gif:
            return "GIF";
        case OutputFormat::webp:
            return "WebP";
        case OutputFormat::png:
        case OutputFormat::png_sequence:
            return "PNG";
        case OutputFormat::y4m:
            return "YUV4MPEG2";
        case OutputFormat::mp4:
            return "MP4";
        case OutputFormat::webm:
            return "WebM";
    }
    // Reached only by a value outside the listed enumerators.
    return "";
}
