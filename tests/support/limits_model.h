// A model exactly at the reader's limits (100000 vertices, 100000 faces),
// written to a temporary file, for the programs that time loading it.
#pragma once

#include <string>

#include "support/test_files.h"

// A ribbon wound into a helix: vertex i lies on rail i % 2 at step i / 2,
// and face k joins vertices k, k + 1 and k + 2 (wrapping round at the end),
// wound alternately so that all face one way. Every vertex belongs to
// three faces, and the normals turn with the helix. Written on
// construction, removed with the object; the path is empty if it could not
// be written.
class AtLimitsFile {
  public:
    AtLimitsFile();
    AtLimitsFile(const AtLimitsFile&) = delete;
    AtLimitsFile& operator=(const AtLimitsFile&) = delete;

    const std::string& path() const { return path_; }

  private:
    TempDir folder_;
    std::string path_;
};
