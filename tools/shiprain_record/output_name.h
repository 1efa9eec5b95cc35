// What the output's name says: the format (by the extension), standard
// output ("-"), and for PNG a frame-number pattern ("frame-%04d.png").
// The pattern is taken apart here and its names formed without printf:
// nothing in a name given on the command line reaches a format string.
#pragma once

#include <string>

enum class OutputFormat { gif, webp, png, png_sequence, y4m, mp4, webm };

struct OutputName {
    std::string path;  // as given; "-" for standard output
    OutputFormat format = OutputFormat::gif;
    bool to_stdout = false;
    // The folder the file (or every file of a sequence) goes into: "." for
    // a bare name.
    std::string folder;
    // For a sequence, a frame's name is prefix + number + suffix (the
    // prefix holds the folder), the number padded with zeros to `digits`
    // places (0: no padding), as printf would format the pattern.
    std::string prefix;
    std::string suffix;
    int digits = 0;
};

// Reads `path` into `name`. False with `error` (one line) for a name whose
// extension is none of .gif, .webp, .png, .y4m, .mp4, .webm, or a .png name with a '%'
// that is not one frame-number conversion (%d, %0Nd; %% for a percent
// sign).
bool parse_output_name(const std::string& path, OutputName& name, std::string& error);

// The file name of frame `index` of a sequence.
std::string sequence_file_name(const OutputName& name, long index);

// The name of the format, for messages ("GIF").
const char* format_name(OutputFormat format);
