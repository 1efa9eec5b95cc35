// An output file that appears whole or not at all: written to a temporary
// file in the same folder, then renamed over the final name.
#pragma once

#include <cstdio>
#include <string>

class PendingOutput {
  public:
    PendingOutput() = default;
    ~PendingOutput();  // removes the temporary file unless it was committed
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    // Creates the temporary file beside `final_path`. While it exists an
    // interrupt, hang-up or termination signal removes it before the
    // process ends, and a file-size limit makes writes fail rather than
    // end the process. False with the reason when it cannot be created.
    bool open(const std::string& final_path, std::string& reason);
    std::FILE* stream() const { return stream_; }
    // Closes the file and gives it the final name; without `overwrite` an
    // existing file of that name is kept and this fails. False with the
    // reason when the file could not be completed; it is removed then.
    bool commit(bool overwrite, std::string& reason);

  private:
    void discard();

    std::string final_path_;
    std::string temp_path_;
    std::FILE* stream_ = nullptr;
};

// The reason given when the output exists and may not be replaced.
extern const char* const OUTPUT_EXISTS_REASON;

// Whether `final_path` may be written: it names no folder, and holds
// nothing yet or (with `overwrite`) a regular file. A device, a FIFO, a
// symbolic link or a folder there is never replaced. False with the reason.
bool output_may_be_written(const std::string& final_path, bool overwrite, std::string& reason);
