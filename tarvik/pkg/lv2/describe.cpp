// Writes the Turtle of a bundle from the classes its start-up unit registers
// (linked in beside this file):
//
//   <describe> DIR BINARY
//
// DIR is the bundle directory, BINARY the file name of its shared object.

#include <cstdio>

#include "tarvik/pkg/lv2/lv2.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s BUNDLE_DIR BINARY\n", argv[0]);
    return 2;
  }
  if (base::Error err = tarvik::lv2::WriteBundle(argv[1], argv[2])) {
    std::fprintf(stderr, "%s: %s\n", argv[0], err.Text().c_str());
    return 1;
  }
  return 0;
}
