/* Stands in for "tarvik-host moduleinfo BUNDLE --version V -o FILE": writes an
   empty document to FILE. */
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (strcmp(argv[i], "-o") == 0) {
      FILE* f = fopen(argv[i + 1], "w");
      if (!f || fputs("{}\n", f) < 0 || fclose(f) != 0) return 1;
      return 0;
    }
  }
  return 2;
}
